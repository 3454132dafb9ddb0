#pragma once

#include "platform/UpdateFeedSource.h"
#include "sync/SingleShotTimer.h"

#include <QNetworkAccessManager>

#include <chrono>

namespace quillora {

// Fetches the feed over HTTPS: no cookies, no cache, no stored credentials, no downgrade on redirect,
// a 30-second limit on a stalled transfer, one deadline for the whole fetch (a server that keeps sending a
// byte now and then never stalls) and a cap on the size of the body.
class NetworkUpdateFeedSource final : public UpdateFeedSource {
public:
    static constexpr qint64 kMaximumFeedBytes = 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 30'000;
    static constexpr std::chrono::milliseconds kDeadline{60'000};

    // timers: the deadline's; tests pass their own.
    explicit NetworkUpdateFeedSource(SingleShotTimer::Factory timers = SingleShotTimer::systemFactory());
    [[nodiscard]] QCoro::Task<QByteArray> fetch(QUrl url) override;

private:
    QNetworkAccessManager m_network;
    SingleShotTimer::Factory m_timers;
};

} // namespace quillora
