#pragma once

#include "UserError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace quillora {

// One request to the account service, as the requester builds it.
struct CloudRequest {
    QUrl url;
    QByteArray method;
    // Header names and values in the order they were set.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout{30000};

    // The value of a header, names compared without regard to case.
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);
};

// What the transport hands back: the body bytes and, when the exchange was HTTP, its status code.
struct CloudResponse {
    QByteArray data;
    std::optional<int> httpStatus;
};

// A failure below HTTP (offline, time-out, TLS, aborted). what() is a sentence for the user; the network layer's
// own text ("Connection refused") stays in networkMessage() for logs.
class CloudTransportError : public UserError {
public:
    static inline const QString kUnreachable =
        QStringLiteral("The account service can't be reached. Your changes are kept on this computer.");
    static inline const QString kTimedOut = QStringLiteral("The request timed out.");

    CloudTransportError(QNetworkReply::NetworkError code, const QString& networkMessage)
        : UserError(userMessage(code).toStdString())
        , m_code(code)
        , m_networkMessage(networkMessage) {}

    // A request that got no answer within its time limit.
    [[nodiscard]] static CloudTransportError timedOut() { return {QNetworkReply::TimeoutError, kTimedOut}; }

    [[nodiscard]] QNetworkReply::NetworkError code() const { return m_code; }
    [[nodiscard]] const QString& networkMessage() const { return m_networkMessage; }

    // What the user reads for a failure of this kind.
    [[nodiscard]] static QString userMessage(QNetworkReply::NetworkError code) {
        return code == QNetworkReply::TimeoutError ? kTimedOut : kUnreachable;
    }

private:
    QNetworkReply::NetworkError m_code;
    QString m_networkMessage;
};

// Sends one request; the only place that touches the network.
class CloudTransporting {
public:
    virtual ~CloudTransporting() = default;
    virtual QCoro::Task<CloudResponse> data(CloudRequest request) = 0;
};

} // namespace quillora
