/*
 * Downloads the update feed as one awaited GET request and returns the body. Three limits can end
 * it early: Qt's transfer timeout, the size cap watched through the progress signal, and an
 * overall deadline from an injected timer. Network failures and exceeded limits alike reach the
 * caller as UpdateCheckError::unreachable().
 */
#include "platform/NetworkUpdateFeedSource.h"

#include "platform/UpdateCheckError.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetworkReply>

#include <memory>

namespace quillora {

namespace {

// Deletion waits for the event loop, because the coroutine can resume and drop the reply while the
// reply is still emitting its finished signal.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

NetworkUpdateFeedSource::NetworkUpdateFeedSource(SingleShotTimer::Factory timers)
    : m_timers(std::move(timers)) {
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QCoro::Task<QByteArray> NetworkUpdateFeedSource::fetch(QUrl url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("RaveririRuvivazMac/1.0"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/rss+xml, application/xml"));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kTransferTimeoutMs);

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network.get(request));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [reply = QPointer<QNetworkReply>(reply.get())](qint64 received, qint64 total) {
                         // The total is -1 while the length is unknown, so the received count is
                         // tested too. A declared length of 2 MiB aborts at the first progress
                         // report; exactly 1,048,576 bytes still pass.
                         if (reply && (received > kMaximumFeedBytes || total > kMaximumFeedBytes)) {
                             reply->abort();
                         }
                     });
    // Started with the request: connecting, redirects and the body all count against it. The reply is
    // aborted from the event loop, so the fetch does not end (and drop the timer) inside the timer's call.
    const std::unique_ptr<SingleShotTimer> deadline = m_timers();
    deadline->start(kDeadline, [reply = QPointer<QNetworkReply>(reply.get())] {
        if (reply) {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    co_await reply.get();
    deadline->stop();
    // An abort by the size cap or the deadline also finishes the reply with an error, so it ends
    // up here.
    if (reply->error() != QNetworkReply::NoError) {
        throw UpdateCheckError::unreachable();
    }
    QByteArray body = reply->readAll();
    // Tests the bytes actually read, independent of what the progress reports said.
    if (body.size() > kMaximumFeedBytes) {
        throw UpdateCheckError::unreachable();
    }
    co_return body;
}

} // namespace quillora
