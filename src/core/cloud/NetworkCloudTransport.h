#pragma once

#include "cloud/CloudTransporting.h"

#include <QNetworkAccessManager>

#include <chrono>
#include <optional>

namespace quillora {

// The application's transport over QNetworkAccessManager. It keeps nothing between requests: no cookies
// (none stored, none sent), no cache, no stored credentials. Every request carries the client's
// "User-Agent" and a transfer timeout; status, body and network errors come back unchanged, except that a
// request that runs past its time limit fails with CloudTransportError::timedOut().
class NetworkCloudTransport : public CloudTransporting {
public:
    static inline const QByteArray kUserAgent = QByteArrayLiteral("RaveririRuvivazMac/1.0");

    // timeoutCap, when given, shortens every request's timeout to at most that long (for tests).
    explicit NetworkCloudTransport(std::optional<std::chrono::milliseconds> timeoutCap = std::nullopt);
    ~NetworkCloudTransport() override;

    QCoro::Task<CloudResponse> data(CloudRequest request) override;

private:
    QNetworkAccessManager m_manager;
    std::optional<std::chrono::milliseconds> m_timeoutCap;
};

} // namespace quillora
