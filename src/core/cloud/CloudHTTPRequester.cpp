/*
 * Carries one call to the account service from session snapshot to checked response. send() takes
 * the current session, stops if it is not the one the caller expects, and has attempt() build the
 * request and hand it to the transport. A 401 to an authenticated call goes to the owner's hook,
 * whose verdict decides between one repeat, an error and a cancellation. An HTTP status outside
 * 200 to 299 ends as a CloudAPIError, its detail stripped of the tokens collected along the way.
 */
#include "cloud/CloudHTTPRequester.h"

#include "CancellationError.h"
#include "cloud/CloudAPIError.h"
#include "json/CloudJSON.h"
#include "json/JSONValue.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace quillora {

namespace {

constexpr qsizetype kDetailLength = 200;

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// The first `count` user-perceived characters of a text.
QString leadingGraphemes(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    // Each step passes one whole character, so the cut never splits a surrogate pair or parts a
    // letter from its combining accent: with a count of 2, "e", U+0301, "x", "y" gives the first
    // three UTF-16 units.
    while (finder.toNextBoundary() != -1) {
        if (++seen == count) {
            return text.left(finder.position());
        }
    }
    return text;
}

// The detail with the session's tokens cut out before it is shortened, so no part of a token survives.
std::optional<QString> detailOf(const QByteArray& data, const QStringList& secrets) {
    nlohmann::json value;
    try {
        value = CloudJSON::parse(data);
    } catch (const JSONDecodeError&) {
        return std::nullopt; // not JSON, or nested deeper than any body is read
    }
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto it = value.find("detail");
    // A detail of another type, such as a list, counts as none; the error then carries the status
    // without the service's text.
    if (it == value.end() || !it->is_string()) {
        return std::nullopt;
    }
    QString detail = CloudJSON::toQString(*it);
    for (const auto& secret : secrets) {
        // An empty search text would match between all characters and scatter the marker through
        // the detail.
        if (!secret.isEmpty()) {
            detail.replace(secret, QStringLiteral("[redacted]"));
        }
    }
    return leadingGraphemes(detail, kDetailLength);
}

void addSecrets(QStringList& secrets, const CloudSessionSnapshot& session) {
    for (const auto& token : {session.accessToken, session.refreshToken}) {
        if (token && !token->isEmpty()) {
            secrets.append(*token);
        }
    }
}

} // namespace

CloudHTTPRequester::CloudHTTPRequester(QUrl baseURL, std::shared_ptr<CloudTransporting> transport,
                                       std::shared_ptr<TokenProvider> tokens)
    : m_baseURL(std::move(baseURL))
    , m_transport(std::move(transport))
    , m_tokens(std::move(tokens)) {}

QCoro::Task<CloudResponse> CloudHTTPRequester::send(QString path, QByteArray method, std::optional<AnyEncodable> body,
                                                    bool authenticated, CloudQuery query,
                                                    std::optional<CloudSessionSnapshot> expectedSession) {
    // Keeps the requester alive while the call waits, whoever else lets go of it.
    const auto self = shared_from_this();
    // The local copy keeps this provider alive during the wait, even if setTokens() replaces the
    // member.
    const auto tokens = m_tokens;

    const CloudSessionSnapshot session = co_await tokens->currentSnapshot();
    // Tokens are left out of the comparison on purpose: after a refresh within the same
    // generation, a caller holding the older snapshot still matches, where the snapshot's own ==
    // would cancel it.
    if (expectedSession &&
        (session.generation != expectedSession->generation || session.ownerID != expectedSession->ownerID)) {
        throw CancellationError();
    }

    QStringList secrets;
    addSecrets(secrets, session);
    CloudResponse response = co_await attempt(body, path, method, authenticated, query, session);

    // A missing token does not come this way: attempt() throws its 401, so no refresh is asked
    // for.
    if (response.httpStatus == 401 && authenticated && m_onUnauthorized) {
        // The copy keeps the callable and its captures alive while its coroutine is suspended.
        const auto hook = m_onUnauthorized;
        switch (co_await hook(session)) {
        case CloudRefreshResult::refreshed: {
            // The hook returns only a verdict, so the new tokens are read here. The refresh has to
            // leave the generation unchanged, or the repeat is cancelled.
            const CloudSessionSnapshot renewed = co_await m_tokens->currentSnapshot();
            if (renewed.generation != session.generation) {
                throw CancellationError();
            }
            // The list now holds the tokens of both sessions, since the repeat's error body could
            // quote either.
            addSecrets(secrets, renewed);
            // The repeat is never refreshed again: its 401 ends the call below.
            response = co_await attempt(body, path, method, true, query, renewed);
            break;
        }
        // The first response stands, and its 401 is thrown below with the service's detail.
        case CloudRefreshResult::rejected:
            break;
        // Reported as 503, not 401, because the account store's sync signs the user out on a 401.
        case CloudRefreshResult::transientFailure:
            throw CloudAPIError(503, CloudAPIError::kRefreshFailed);
        case CloudRefreshResult::stale:
            throw CancellationError();
        }
    }

    if (response.httpStatus && !isSuccess(*response.httpStatus)) {
        throw CloudAPIError(*response.httpStatus, detailOf(response.data, secrets));
    }
    co_return response;
}

QCoro::Task<CloudResponse> CloudHTTPRequester::attempt(const std::optional<AnyEncodable>& body, const QString& path,
                                                       const QByteArray& method, bool authenticated,
                                                       const CloudQuery& query, const CloudSessionSnapshot& session) {
    const auto url = requestURL(path, query);
    if (!url) {
        throw CloudAPIError(0, CloudAPIError::kBadRequestURL);
    }

    CloudRequest request;
    request.url = *url;
    request.method = method;
    request.timeout = kTimeout;
    request.setHeader("Accept", "application/json");
    if (body) {
        request.setHeader("Content-Type", "application/json");
    }
    if (authenticated) {
        if (!session.accessToken || session.accessToken->isEmpty()) {
            throw CloudAPIError(401, CloudAPIError::kSignInAgain);
        }
        request.setHeader("Authorization", "Bearer " + session.accessToken->toUtf8());
    }
    if (body) {
        // Encoded anew for each attempt; if the encoder throws, nothing has reached the transport.
        request.body = CloudJSON::serialize(body->encode());
    }

    const auto transport = m_transport;
    co_return co_await transport->data(std::move(request));
}

std::optional<QString> CloudHTTPRequester::serverDetail(const QByteArray& data) {
    return detailOf(data, {});
}

std::optional<QUrl> CloudHTTPRequester::requestURL(const QString& path, const CloudQuery& query) const {
    QUrl url = m_baseURL;
    if (!url.isValid() || url.isRelative()) {
        return std::nullopt;
    }
    QString basePath = url.path(QUrl::FullyDecoded);
    // Base path "/api/" with "sync" gives "/api/sync", and "/" with "/sync" gives "/sync".
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    const QString endpoint = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    // Decoded mode takes the path literally, so callers pass it unescaped: "%20" would go out as
    // "%2520".
    url.setPath(basePath + endpoint, QUrl::DecodedMode);

    if (!query.empty()) {
        QByteArrayList items;
        for (const auto& [name, value] : query) {
            // Names and values are escaped before joining, so "a&b" travels as "a%26b" and does
            // not start a new item.
            items.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
        }
        url.setQuery(QString::fromLatin1(items.join('&')), QUrl::StrictMode);
    }
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

} // namespace quillora
