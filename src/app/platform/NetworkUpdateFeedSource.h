#pragma once

#include "platform/UpdateFeedSource.h"

#include <QNetworkAccessManager>

namespace quillora {

// Fetches the feed over HTTPS: no cookies, no cache, no stored credentials, no downgrade on redirect,
// a 30-second transfer limit and a cap on the size of the body.
class NetworkUpdateFeedSource final : public UpdateFeedSource {
public:
    static constexpr qint64 kMaximumFeedBytes = 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 30'000;

    NetworkUpdateFeedSource();
    [[nodiscard]] QCoro::Task<QByteArray> fetch(QUrl url) override;

private:
    QNetworkAccessManager m_network;
};

} // namespace quillora
