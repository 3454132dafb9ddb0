#pragma once

#include "cloud/CloudAPIError.h"
#include "cloud/CloudHTTPRequester.h"
#include "cloud/CloudSessionSnapshot.h"
#include "cloud/CloudTokenResponse.h"
#include "cloud/CloudUser.h"
#include "json/CloudJSON.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>

namespace quillora {

struct SyncPullResponseWire;
struct SyncPushRequestWire;
struct SyncPushResponseWire;

// The account service as the rest of the client sees it: the shared HTTP client and, optionally, the
// session every call (except the token refresh) is bound to. Copies are cheap and share the client.
//
// A body is always built into a local std::optional<AnyEncodable> before the co_await that sends it: g++ 12
// destroys a body converted inside the awaited call's arguments twice.
struct AccessAPI {
    static inline const QString kCallbackURL = QStringLiteral("raveririruvivaz://auth/callback");
    static inline const QString kExchangePath = QStringLiteral("/api/v1/auth/connect/exchange");

    // Body of the code exchange that completes a browser sign-in or link.
    struct ExchangeRequest {
        QString code;
        QString codeVerifier;
        QString redirectURI;
        [[nodiscard]] nlohmann::json toJson() const;
    };

    struct LinkStartRequest {
        QString provider;
        QString redirectURI;
        QString codeChallenge;
        QString codeChallengeMethod;
        std::optional<QString> clientState; // written only when present
        [[nodiscard]] nlohmann::json toJson() const;
    };

    struct LinkStartResponse {
        std::optional<QUrl> url;
        QString writtenScheme; // the scheme exactly as the service wrote it (QUrl lower-cases it)
        // An absent or null "url" gives none; a value that is not a URL text fails.
        [[nodiscard]] static LinkStartResponse fromJson(const nlohmann::json& json);
    };

    // Written as {}.
    struct EmptyBody {
        [[nodiscard]] nlohmann::json toJson() const { return nlohmann::json::object(); }
    };

    std::shared_ptr<CloudHTTPRequester> http;
    std::optional<CloudSessionSnapshot> expectedSession;

    // The same client bound to one session.
    [[nodiscard]] AccessAPI bound(CloudSessionSnapshot session) const { return {http, std::move(session)}; }

    // The https or http URL the browser opens to link another sign-in method.
    [[nodiscard]] QCoro::Task<QUrl> linkStartURL(QString provider, QString codeChallenge, QString clientState) const;
    // Never bound to a session and never refreshed on 401.
    [[nodiscard]] QCoro::Task<CloudTokenResponse> refreshTokens(QString refreshToken) const;
    [[nodiscard]] QCoro::Task<CloudUser> currentUser() const;
    [[nodiscard]] QCoro::Task<void> logout() const;
    [[nodiscard]] QCoro::Task<void> deleteAccount() const;

    // The sync endpoints (their bodies are the records in sync/). The pull sends nothing but the call:
    // no body and no stored sync time.
    [[nodiscard]] QCoro::Task<SyncPullResponseWire> pull() const;
    [[nodiscard]] QCoro::Task<SyncPushResponseWire> push(SyncPushRequestWire request) const;

    // The decoding rule of every endpoint: a body that does not decode into T, for whatever reason,
    // becomes status 0 "Malformed server response".
    template <class T> [[nodiscard]] static T decode(const QByteArray& data) {
        try {
            return T::fromJson(CloudJSON::parse(data));
        } catch (const std::exception&) {
            throw CloudAPIError(0, CloudAPIError::kMalformedResponse);
        }
    }
};

} // namespace quillora
