#pragma once

#include "LocalHttpServer.h"
#include "ObservingTransport.h"
#include "cloud/CloudTokenResponse.h"
#include "cloud/CloudUser.h"
#include "sync/ScriptWire.h"
#include "sync/SettingsWire.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillora::test {

// A fake of the account service on a LocalHttpServer: users with access tokens (which expire on command)
// and rotating refresh tokens, and per account the scripts with their server versions, deletion records,
// synchronised settings and a cursor. It keeps the rules a real service would: a pushed live script is
// accepted when it is new or based on the current version (which then rises and gets a new "updated_at"),
// else it is answered with a conflict carrying the service's record; a pushed deletion is accepted when its
// version matches. Every request is recorded. Further endpoints are added with setRoute().
//
// Sign-in: the browser's start URL answers with a redirect to the callback address carrying a one-time code
// and the client's state; the code is redeemed once, with the PKCE verifier of the remembered challenge.
// Which identity the "browser" signs in with is set per provider; an identity no account holds yet makes a
// new account, and a link attaches it to the account that asked (or, when another account already holds
// it, answers for that account, which the client must refuse).
class FakeAccountService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    struct Account {
        CloudUser user;
        // Live scripts and deletion records, in the order the service first stored them.
        std::vector<ScriptWire> scripts;
        std::optional<SettingsWire> settings;
        // Time of the last change; sent as "cursor" (left out before the first change).
        std::optional<QDateTime> cursor;
    };

    static inline const QByteArray kPullPath = "/api/v1/sync/pull";
    static inline const QByteArray kPushPath = "/api/v1/sync/push";
    static inline const QByteArray kRefreshPath = "/api/v1/auth/refresh";
    static inline const QByteArray kMePath = "/api/v1/auth/me";
    static inline const QByteArray kConnectStartPath = "/api/v1/auth/connect/start";
    static inline const QByteArray kExchangePath = "/api/v1/auth/connect/exchange";
    static inline const QByteArray kLinkStartPath = "/api/v1/auth/connect/link/start";
    static inline const QByteArray kLogoutPath = "/api/v1/auth/logout";
    static inline const QByteArray kAccountPath = "/api/v1/auth/account";

    explicit FakeAccountService(QObject* parent = nullptr);
    ~FakeAccountService() override;

    // Listens on 127.0.0.1 with a free port; false when that fails.
    [[nodiscard]] bool listen();
    [[nodiscard]] QUrl baseURL() const { return m_server.baseURL(); }
    [[nodiscard]] LocalHttpServer& server() { return m_server; }

    // The service's clock (default: the current UTC time); it stamps versions, deletions and the cursor.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    [[nodiscard]] QDateTime now() const { return m_clock(); }

    // Users and tokens.
    CloudUser addUser(const QString& email);
    // A fresh pair for the user, as a sign-in would hand out.
    CloudTokenResponse issueTokens(const QUuid& userID);
    // Every access token issued so far to the user stops working; tokens issued later work.
    void expireAccessTokens(const QUuid& userID);
    // Every refresh token of the user stops working.
    void revokeRefreshTokens(const QUuid& userID);
    // The user a request's bearer token belongs to while that token works.
    [[nodiscard]] std::optional<QUuid> authenticate(const RecordedRequest& request) const;
    [[nodiscard]] bool isRefreshTokenValid(const QString& token) const { return m_refreshTokens.count(token) > 0; }
    [[nodiscard]] bool isAccessTokenValid(const QString& token) const;
    [[nodiscard]] bool hasAccount(const QUuid& userID) const { return m_accounts.count(userID) > 0; }

    // Sign-in identities: a provider's subject held by an account.
    void addIdentity(const QUuid& userID, const QString& provider, const QString& subject);
    [[nodiscard]] std::optional<QUuid> identityOwner(const QString& provider, const QString& subject) const;
    // The identity the browser signs in with for a provider; without one the browser reports "cancelled".
    void setBrowserIdentity(const QString& provider, const QString& subject);
    // What a browser does with a start URL: GET it without following the redirect; the "Location" it was sent
    // to, or the status and body when there was none.
    [[nodiscard]] static QCoro::Task<QString> openInBrowser(QUrl startURL);

    // Server-side data, changed as another device would change it.
    [[nodiscard]] Account& account(const QUuid& userID);
    [[nodiscard]] const Account& account(const QUuid& userID) const;
    // Stores a new script at version 1; a null clientID gets a random one.
    ScriptWire addScript(const QUuid& userID, ScriptWire record);
    ScriptWire addScript(const QUuid& userID, const QString& title, const QString& content);
    // Changes a stored script and raises its version.
    ScriptWire editScript(const QUuid& userID, const QUuid& id, const std::function<void(ScriptWire&)>& change);
    // Turns a stored script into a deletion record at a raised version.
    ScriptWire deleteScript(const QUuid& userID, const QUuid& id);
    void setSettings(const QUuid& userID, JSONValue::Object payload);
    [[nodiscard]] std::optional<ScriptWire> script(const QUuid& userID, const QUuid& id) const;
    [[nodiscard]] std::vector<ScriptWire> liveScripts(const QUuid& userID) const;

    // Faults, each for the next request to a path only (queued per path).
    // Answers with this response instead of the service; nothing is processed.
    void failNext(const QByteArray& path, ScriptedResponse response);
    // Processes the request, then answers only after the delay (a client with a shorter time limit gives up).
    void delayNext(const QByteArray& path, std::chrono::milliseconds delay);
    // Processes the request and answers at once, but the answer is lost on the way back: a client on
    // clientTransport() gets a time-out instead, with no wait.
    void loseReplyNext(const QByteArray& path);
    // Processes the request, then holds the answer until the returned gate opens.
    std::shared_ptr<ResponseGate> holdNext(const QByteArray& path);
    // Leaves the request unprocessed until applyDeferred(), and loses its answer as loseReplyNext() does: a
    // request that reaches the service only after the client gave up on it.
    void deferNext(const QByteArray& path);
    // Processes the deferred requests now, in the order they came; their answers are never sent. Returns how
    // many there were.
    int applyDeferred();
    [[nodiscard]] int deferredCount() const { return static_cast<int>(m_deferred.size()); }
    // Faults queued for a path and not met yet.
    [[nodiscard]] int queuedFaults(const QByteArray& path) const;

    // A client transport to this service over the network, on which the answers lost above never arrive. Lost
    // answers are matched to requests by path, so requests to one path must go one at a time. The service
    // must outlive the transport.
    [[nodiscard]] std::shared_ptr<ObservingTransport>
    clientTransport(std::optional<std::chrono::milliseconds> timeoutCap = std::nullopt);

    // Adds or replaces the endpoint for a method and path.
    void setRoute(const QByteArray& method, const QByteArray& path, Handler handler);

    [[nodiscard]] const QList<RecordedRequest>& requests() const { return m_server.requests(); }
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray& path) const;
    [[nodiscard]] int requestCount(const QByteArray& path) const { return static_cast<int>(requests(path).size()); }
    void clearRequests() { m_server.clearRequests(); }

    // Answers for handlers.
    [[nodiscard]] static ScriptedResponse json(int status, const nlohmann::json& body);
    [[nodiscard]] static ScriptedResponse detail(int status, const QString& text);
    [[nodiscard]] static ScriptedResponse unauthorized() { return detail(401, QStringLiteral("Not authenticated")); }

private:
    struct AccessToken {
        QUuid userID;
        bool expired = false;
    };
    struct PendingCode {
        QString challenge;
        QString redirectURI;
        QString provider;
        QString subject;
        std::optional<QUuid> linkTo;
    };
    struct Fault {
        std::optional<ScriptedResponse> replacement;
        std::chrono::milliseconds delay{0};
        std::shared_ptr<ResponseGate> gate;
        bool deferred = false;
        bool lost = false;
    };

    ScriptedResponse dispatch(const RecordedRequest& request);
    ScriptedResponse refresh(const RecordedRequest& request);
    ScriptedResponse me(const RecordedRequest& request);
    ScriptedResponse connectStart(const RecordedRequest& request);
    ScriptedResponse exchange(const RecordedRequest& request);
    ScriptedResponse linkStart(const RecordedRequest& request);
    ScriptedResponse logout(const RecordedRequest& request);
    ScriptedResponse removeAccount(const RecordedRequest& request);
    ScriptedResponse pull(const RecordedRequest& request);
    ScriptedResponse push(const RecordedRequest& request);
    ScriptWire* find(Account& account, const QUuid& id);
    void touch(Account& account);

    LocalHttpServer m_server;
    Clock m_clock;
    std::map<QUuid, Account> m_accounts;
    std::map<QString, AccessToken> m_accessTokens;
    std::map<QString, QUuid> m_refreshTokens;
    int m_tokenSerial = 0;
    std::map<std::pair<QString, QString>, QUuid> m_identities;
    std::map<QString, QString> m_browserIdentities;
    std::map<QString, PendingCode> m_codes;
    std::map<QString, QUuid> m_linkRequests;
    int m_codeSerial = 0;
    std::map<std::pair<QByteArray, QByteArray>, Handler> m_routes;
    std::map<QByteArray, std::deque<Fault>> m_faults;
    std::vector<RecordedRequest> m_deferred;
    // Per path, answers sent that the client transport is still to lose.
    std::map<QByteArray, int> m_lostAnswers;
};

} // namespace quillora::test
