/*
 * Each account call here becomes one HTTP exchange: a JSON body is built, sent through the shared
 * requester, and the reply is read through decode(), which turns a failure to parse it into a
 * status 0 error. Calls made for a signed-in user hand the bound session to the requester, while
 * the token refresh hands over none. The coroutines copy the members they need before their first
 * wait, so the AccessAPI value they were called on may be gone when the reply arrives.
 */
#include "cloud/AccessAPI.h"

#include "json/JSONValue.h"

namespace quillora {

namespace {

struct RefreshBody {
    QString refreshToken;
    [[nodiscard]] nlohmann::json toJson() const { return {{"refresh_token", CloudJSON::toJson(refreshToken)}}; }
};

// Reply of sign-out and account deletion: must be an object; its message is dropped.
struct MessageBody {
    std::optional<QString> message;
    [[nodiscard]] static MessageBody fromJson(const nlohmann::json& json) {
        return {CloudJSON::optionalString(json, "message")};
    }
};

} // namespace

nlohmann::json AccessAPI::ExchangeRequest::toJson() const {
    return {{"code", CloudJSON::toJson(code)},
            {"code_verifier", CloudJSON::toJson(codeVerifier)},
            {"redirect_uri", CloudJSON::toJson(redirectURI)}};
}

nlohmann::json AccessAPI::LinkStartRequest::toJson() const {
    nlohmann::json json = {{"provider", CloudJSON::toJson(provider)},
                           {"redirect_uri", CloudJSON::toJson(redirectURI)},
                           {"code_challenge", CloudJSON::toJson(codeChallenge)},
                           {"code_challenge_method", CloudJSON::toJson(codeChallengeMethod)}};
    if (clientState) {
        json["client_state"] = CloudJSON::toJson(*clientState);
    }
    return json;
}

AccessAPI::LinkStartResponse AccessAPI::LinkStartResponse::fromJson(const nlohmann::json& json) {
    const auto text = CloudJSON::optionalString(json, "url");
    if (!text) {
        // Not a decode failure: linkStartURL() answers an absent URL with kLinkUnavailable instead
        // of the malformed-response error.
        return {};
    }
    // Strict mode rejects text that QUrl would otherwise repair. The throw below reaches the
    // caller as decode()'s malformed-response error.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid()) {
        throw JSONDecodeError("Invalid URL \"url\"");
    }
    return {url, text->section(QLatin1Char(':'), 0, 0)};
}

QCoro::Task<QUrl> AccessAPI::linkStartURL(QString provider, QString codeChallenge, QString clientState) const {
    const auto client = http;
    const auto session = expectedSession;
    // The client state is an engaged optional here even when the text is empty, so this call
    // writes "client_state" in every case.
    std::optional<AnyEncodable> body = LinkStartRequest{std::move(provider), kCallbackURL, std::move(codeChallenge),
                                                        QStringLiteral("S256"), std::move(clientState)};
    const auto response = co_await client->send(QStringLiteral("/api/v1/auth/connect/link/start"), "POST",
                                                std::move(body), true, {}, session);
    const auto link = decode<LinkStartResponse>(response.data);
    // The scheme as written, so an upper-case "HTTPS" is refused too.
    if (link.url && (link.writtenScheme == QLatin1String("https") || link.writtenScheme == QLatin1String("http"))) {
        co_return *link.url;
    }
    // Reached both when the reply held no URL and when its scheme was neither of the two accepted
    // spellings.
    throw CloudAPIError(0, CloudAPIError::kLinkUnavailable);
}

QCoro::Task<CloudTokenResponse> AccessAPI::refreshTokens(QString refreshToken) const {
    const auto client = http;
    // A second copy, because the parameter is moved into the body and the catch block still needs
    // the text to cut it out of the error.
    const QString token = refreshToken;
    std::optional<AnyEncodable> body = RefreshBody{std::move(refreshToken)};
    try {
        const auto response = co_await client->send(QStringLiteral("/api/v1/auth/refresh"), "POST", std::move(body),
                                                    false, {}, std::nullopt);
        co_return decode<CloudTokenResponse>(response.data);
    } catch (const CloudAPIError& error) {
        // The token sent may differ from the stored one the client already keeps out of error texts.
        throw error.redacted({token});
    }
}

QCoro::Task<CloudUser> AccessAPI::currentUser() const {
    const auto client = http;
    const auto session = expectedSession;
    std::optional<AnyEncodable> body = EmptyBody{};
    const auto response =
        co_await client->send(QStringLiteral("/api/v1/auth/me"), "GET", std::move(body), true, {}, session);
    co_return decode<CloudUser>(response.data);
}

QCoro::Task<void> AccessAPI::logout() const {
    const auto client = http;
    const auto session = expectedSession;
    std::optional<AnyEncodable> body = EmptyBody{};
    // The reply is decoded only to check its shape: a body that does not decode makes the call
    // fail although the service answered.
    const auto response =
        co_await client->send(QStringLiteral("/api/v1/auth/logout"), "POST", std::move(body), true, {}, session);
    (void)decode<MessageBody>(response.data);
}

QCoro::Task<void> AccessAPI::deleteAccount() const {
    const auto client = http;
    const auto session = expectedSession;
    std::optional<AnyEncodable> body = EmptyBody{};
    const auto response =
        co_await client->send(QStringLiteral("/api/v1/auth/account"), "DELETE", std::move(body), true, {}, session);
    (void)decode<MessageBody>(response.data);
}

} // namespace quillora
