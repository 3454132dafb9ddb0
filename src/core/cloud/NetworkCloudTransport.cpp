#include "cloud/NetworkCloudTransport.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>

namespace quillora {

namespace {

// A jar that neither keeps nor hands out cookies, in case a request ever asks for automatic cookies.
class RefusingCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// Failures below HTTP: the connection, TLS, a proxy, a time-out or a broken exchange. Qt also reports every
// HTTP error status as a reply error; those carry a complete answer whose status and body are the result.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

} // namespace

NetworkCloudTransport::NetworkCloudTransport(std::optional<std::chrono::milliseconds> timeoutCap)
    : m_timeoutCap(timeoutCap) {
    m_manager.setCookieJar(new RefusingCookieJar(&m_manager)); // the manager takes ownership
    m_manager.setCache(nullptr);
    // A bearer token must never follow a redirect to another origin.
    m_manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

NetworkCloudTransport::~NetworkCloudTransport() = default;

QCoro::Task<CloudResponse> NetworkCloudTransport::data(CloudRequest request) {
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setRawHeader("User-Agent", kUserAgent);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    auto timeout = request.timeout;
    if (m_timeoutCap) {
        timeout = std::min(timeout, *m_timeoutCap);
    }
    networkRequest.setTransferTimeout(static_cast<int>(timeout.count()));

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (request.body) {
        reply.reset(m_manager.sendCustomRequest(networkRequest, request.method, *request.body));
    } else {
        reply.reset(m_manager.sendCustomRequest(networkRequest, request.method));
    }
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // Nothing here aborts a reply, so a cancelled one is the transfer timeout firing: Qt ends such a reply as
    // cancelled ("Operation canceled"), which would read as if someone had stopped the request.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        throw CloudTransportError::timedOut();
    }
    if (error != QNetworkReply::NoError && (!status.isValid() || isTransportFailure(error))) {
        throw CloudTransportError(error, reply->errorString());
    }
    CloudResponse response;
    response.data = reply->readAll();
    if (status.isValid()) {
        response.httpStatus = status.toInt();
    }
    co_return response;
}

} // namespace quillora
