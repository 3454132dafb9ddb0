/*
 * Plays the account and sync service for tests, with its state in memory. A request enters
 * dispatch, which takes at most one queued fault for the path, runs the handler registered for
 * method and path, and may add a delay or a gate to the answer. The handlers and the setup methods
 * share the same accounts, tokens, codes and link requests, so what a test changes shows in the
 * next answer. A browser sign-in goes from connectStart, with linkStart before it when linking, to
 * exchange, whose access token then opens the account and sync routes.
 */
#include "FakeAccountService.h"

#include "cloud/AccessAPI.h"
#include "cloud/NativeOAuthProof.h"
#include "cloud/NetworkCloudTransport.h"
#include "sync/SyncPullResponseWire.h"
#include "sync/SyncPushRequestWire.h"
#include "sync/SyncPushResponseWire.h"
#include "json/CloudJSON.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <memory>
#include <stdexcept>
#include <utility>

namespace quillora::test {

namespace {

QDateTime currentTime() {
    // The wire keeps milliseconds; so does the service's clock, so a date survives the round trip.
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
}

// Parses with exceptions turned off, so malformed text gives no value instead of a throw. The text
// null is valid JSON and does give a value, so callers still have to check for an object.
std::optional<nlohmann::json> parseBody(const QByteArray& body) {
    auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
}

// The string members of a JSON object body; none when the body is not an object or a key is missing.
std::optional<std::map<std::string, QString>> stringFields(const QByteArray& body,
                                                           std::initializer_list<const char*> keys) {
    const auto json = parseBody(body);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    std::map<std::string, QString> fields;
    for (const char* key : keys) {
        const auto it = json->find(key);
        // A value of another type counts as missing: {"code":1} fails just like a body without
        // code.
        if (it == json->end() || !it->is_string()) {
            return std::nullopt;
        }
        fields[key] = QString::fromStdString(it->get<std::string>());
    }
    return fields;
}

// Keeps characters such as & and = inside a value from being read as part of the query.
QByteArray encoded(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

// Checked in connectStart. linkStart passes the provider on as it is, so an unknown one is refused
// when the link URL is opened.
const QStringList kProviders{QStringLiteral("apple"), QStringLiteral("google")};

} // namespace

// Registers the built-in handlers by method and path. A test can put its own in place of one
// through setRoute, since a later entry for the same pair wins.
FakeAccountService::FakeAccountService(QObject* parent)
    : QObject(parent)
    , m_clock(currentTime) {
    m_server.setFallback([this](const RecordedRequest& request) { return dispatch(request); });
    setRoute("POST", kRefreshPath, [this](const RecordedRequest& request) { return refresh(request); });
    setRoute("GET", kMePath, [this](const RecordedRequest& request) { return me(request); });
    setRoute("GET", kConnectStartPath, [this](const RecordedRequest& request) { return connectStart(request); });
    setRoute("POST", kExchangePath, [this](const RecordedRequest& request) { return exchange(request); });
    setRoute("POST", kLinkStartPath, [this](const RecordedRequest& request) { return linkStart(request); });
    setRoute("POST", kLogoutPath, [this](const RecordedRequest& request) { return logout(request); });
    setRoute("DELETE", kAccountPath, [this](const RecordedRequest& request) { return removeAccount(request); });
    setRoute("GET", kPullPath, [this](const RecordedRequest& request) { return pull(request); });
    setRoute("POST", kPushPath, [this](const RecordedRequest& request) { return push(request); });
}

FakeAccountService::~FakeAccountService() = default;

bool FakeAccountService::listen() {
    return m_server.listen();
}

// Indexing the map with the new id creates the account, without scripts. The email is not compared
// with those of other accounts.
CloudUser FakeAccountService::addUser(const QString& email) {
    CloudUser user;
    user.id = QUuid::createUuid();
    user.email = email;
    user.isVerified = true;
    m_accounts[user.id].user = user;
    return user;
}

// One serial number serves both tokens, so the third call gives access-3 and refresh-3. Tokens
// issued earlier stay as they are. An unknown user throws before a token is stored.
CloudTokenResponse FakeAccountService::issueTokens(const QUuid& userID) {
    ++m_tokenSerial;
    CloudTokenResponse tokens;
    tokens.accessToken = QStringLiteral("access-%1").arg(m_tokenSerial);
    tokens.refreshToken = QStringLiteral("refresh-%1").arg(m_tokenSerial);
    tokens.tokenType = QStringLiteral("bearer");
    tokens.user = account(userID).user;
    m_accessTokens[tokens.accessToken] = {userID, false};
    m_refreshTokens[tokens.refreshToken] = userID;
    return tokens;
}

void FakeAccountService::expireAccessTokens(const QUuid& userID) {
    for (auto& [token, access] : m_accessTokens) {
        if (access.userID == userID) {
            // Marked and not erased; authenticate and isAccessTokenValid treat an expired token
            // like an unknown one. Tokens issued later start out valid.
            access.expired = true;
        }
    }
}

// A later refresh with one of these tokens gets a 401. Access tokens already issued keep working
// until they are expired or removed.
void FakeAccountService::revokeRefreshTokens(const QUuid& userID) {
    std::erase_if(m_refreshTokens, [&](const auto& entry) { return entry.second == userID; });
}

// Gives the user behind a bearer token, or no value when the header is absent, has another scheme,
// or holds an unknown or expired token. The first 7 characters, "Bearer ", are cut off, so "Bearer
// access-1" looks up access-1.
std::optional<QUuid> FakeAccountService::authenticate(const RecordedRequest& request) const {
    const auto header = request.header("Authorization");
    if (!header || !header->startsWith("Bearer ")) {
        return std::nullopt;
    }
    const auto it = m_accessTokens.find(QString::fromUtf8(header->mid(7)));
    if (it == m_accessTokens.end() || it->second.expired) {
        return std::nullopt;
    }
    return it->second.userID;
}

bool FakeAccountService::isAccessTokenValid(const QString& token) const {
    const auto it = m_accessTokens.find(token);
    return it != m_accessTokens.end() && !it->second.expired;
}

void FakeAccountService::addIdentity(const QUuid& userID, const QString& provider, const QString& subject) {
    m_identities[{provider, subject}] = userID;
}

std::optional<QUuid> FakeAccountService::identityOwner(const QString& provider, const QString& subject) const {
    const auto it = m_identities.find({provider, subject});
    return it == m_identities.end() ? std::nullopt : std::optional(it->second);
}

// Decides who is signed in at the provider when the start URL is opened. For a provider without
// such an entry, connectStart reports a cancelled sign-in.
void FakeAccountService::setBrowserIdentity(const QString& provider, const QString& subject) {
    m_browserIdentities[provider] = subject;
}

// The URL is taken by value because the coroutine uses its own copy for as long as it lives.
QCoro::Task<QString> FakeAccountService::openInBrowser(QUrl startURL) {
    QNetworkAccessManager manager;
    QNetworkRequest request(startURL);
    // The redirect leads to the client's callback address, which is the result wanted here, so it
    // must not be followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Declared after the manager and so destroyed before it, which matters because the manager is
    // the reply's parent.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    co_await qCoro(reply.get()).waitForFinished();
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty()) {
        co_return QString::fromUtf8(location);
    }
    // No redirect means that the service refused. The caller gets the status and the body as text,
    // starting for example with 400.
    co_return QStringLiteral("%1 %2")
        .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
        .arg(QString::fromUtf8(reply->readAll()));
}

// Throws for an unknown id, so that a mistake in a test's setup shows at once. Indexing the map
// would quietly create an empty account instead.
FakeAccountService::Account& FakeAccountService::account(const QUuid& userID) {
    const auto it = m_accounts.find(userID);
    if (it == m_accounts.end()) {
        throw std::logic_error("FakeAccountService: unknown user");
    }
    return it->second;
}

const FakeAccountService::Account& FakeAccountService::account(const QUuid& userID) const {
    const auto it = m_accounts.find(userID);
    if (it == m_accounts.end()) {
        throw std::logic_error("FakeAccountService: unknown user");
    }
    return it->second;
}

// Stores a script as if another device had created it. The version, the date and the absence of a
// deletion are set here, whatever the caller passed in, so the returned record is the one to
// compare with. A null id gets a random one, and an id already stored throws, even when that
// script is deleted.
ScriptWire FakeAccountService::addScript(const QUuid& userID, ScriptWire record) {
    Account& target = account(userID);
    if (record.clientID.isNull()) {
        record.clientID = QUuid::createUuid();
    }
    if (find(target, record.clientID)) {
        throw std::logic_error("FakeAccountService: script already stored");
    }
    record.version = 1;
    record.updatedAt = now();
    record.deletedAt.reset();
    target.scripts.push_back(record);
    touch(target);
    return record;
}

ScriptWire FakeAccountService::addScript(const QUuid& userID, const QString& title, const QString& content) {
    ScriptWire record;
    record.title = title;
    record.content = content;
    return addScript(userID, std::move(record));
}

// Changes a script as another device would. The callback works on the stored record, but the id,
// the version and the date are set after it and override what it wrote. An edit of version 1 gives
// version 2, so a client that then pushes its change based on version 1 gets a conflict.
ScriptWire FakeAccountService::editScript(const QUuid& userID, const QUuid& id,
                                          const std::function<void(ScriptWire&)>& change) {
    Account& target = account(userID);
    ScriptWire* stored = find(target, id);
    if (!stored) {
        throw std::logic_error("FakeAccountService: unknown script");
    }
    change(*stored);
    stored->clientID = id;
    stored->version += 1;
    stored->updatedAt = now();
    touch(target);
    return *stored;
}

// A deletion is an edit that sets a date. The record stays, with a higher version, so that a pull
// can tell clients about it.
ScriptWire FakeAccountService::deleteScript(const QUuid& userID, const QUuid& id) {
    return editScript(userID, id, [this](ScriptWire& record) { record.deletedAt = now(); });
}

void FakeAccountService::setSettings(const QUuid& userID, JSONValue::Object payload) {
    Account& target = account(userID);
    // Replaces the settings as a whole, with no extra fields kept from before.
    target.settings = SettingsWire{std::move(payload), now(), {}};
    touch(target);
}

// Returns a copy, and finds deleted scripts too, unlike liveScripts.
std::optional<ScriptWire> FakeAccountService::script(const QUuid& userID, const QUuid& id) const {
    for (const auto& record : account(userID).scripts) {
        if (record.clientID == id) {
            return record;
        }
    }
    return std::nullopt;
}

std::vector<ScriptWire> FakeAccountService::liveScripts(const QUuid& userID) const {
    std::vector<ScriptWire> live;
    for (const auto& record : account(userID).scripts) {
        if (!record.isDeletion()) {
            live.push_back(record);
        }
    }
    return live;
}

// Faults queue up by path, whatever the method, and one request uses up one fault, the oldest
// first. With a replacement the handler does not run, so the service's state stays as it was.
void FakeAccountService::failNext(const QByteArray& path, ScriptedResponse response) {
    m_faults[path].push_back({std::move(response), {}, {}});
}

// The handler still runs at once; the answer alone is late.
void FakeAccountService::delayNext(const QByteArray& path, std::chrono::milliseconds delay) {
    m_faults[path].push_back({std::nullopt, delay, {}});
}

// The gate is shared between the queued fault, later the answer, and the test that opens it. The
// request is handled before the wait, so its effects are in place while the client still waits.
std::shared_ptr<ResponseGate> FakeAccountService::holdNext(const QByteArray& path) {
    auto gate = std::make_shared<ResponseGate>();
    m_faults[path].push_back({std::nullopt, {}, gate});
    return gate;
}

// The service handles the request as usual and the client does not learn of it. This takes effect
// through the transport from clientTransport, which is what drops the answer.
void FakeAccountService::loseReplyNext(const QByteArray& path) {
    m_faults[path].push_back({std::nullopt, {}, {}, false, true});
}

// Lost as well as deferred: the client gets no answer, and the service does nothing until
// applyDeferred.
void FakeAccountService::deferNext(const QByteArray& path) {
    m_faults[path].push_back({std::nullopt, {}, {}, true, true});
}

std::shared_ptr<ObservingTransport>
FakeAccountService::clientTransport(std::optional<std::chrono::milliseconds> timeoutCap) {
    auto transport = std::make_shared<ObservingTransport>(std::make_shared<NetworkCloudTransport>(timeoutCap));
    // Uses up one count for the path with each answer it declares lost, so two lost replies on a
    // path drop two answers and the third gets through. The callback refers to this service, which
    // must outlive the transport's requests.
    transport->setReplyLost([this](const CloudRequest& request) {
        const auto it = m_lostAnswers.find(request.url.path().toUtf8());
        if (it == m_lostAnswers.end() || it->second == 0) {
            return false;
        }
        --it->second;
        return true;
    });
    return transport;
}

int FakeAccountService::applyDeferred() {
    // Takes the list out and leaves it empty, so a second call does not repeat the requests.
    const auto deferred = std::exchange(m_deferred, {});
    for (const auto& request : deferred) {
        if (const auto route = m_routes.find({request.method, request.path}); route != m_routes.end()) {
            // Calls the handler directly, so faults queued for the path are not used up. The
            // answer is dropped, as the client gave up on it long ago.
            route->second(request);
        }
    }
    return static_cast<int>(deferred.size());
}

int FakeAccountService::queuedFaults(const QByteArray& path) const {
    const auto it = m_faults.find(path);
    return it == m_faults.end() ? 0 : static_cast<int>(it->second.size());
}

void FakeAccountService::setRoute(const QByteArray& method, const QByteArray& path, Handler handler) {
    m_routes[{method, path}] = std::move(handler);
}

// Goes by path alone, so requests with different methods are counted together, in the order in
// which the server lists them.
QList<RecordedRequest> FakeAccountService::requests(const QByteArray& path) const {
    QList<RecordedRequest> matching;
    for (const auto& request : m_server.requests()) {
        if (request.path == path) {
            matching.append(request);
        }
    }
    return matching;
}

ScriptedResponse FakeAccountService::json(int status, const nlohmann::json& body) {
    return {status, CloudJSON::serialize(body), {}, {}, {}};
}

ScriptedResponse FakeAccountService::detail(int status, const QString& text) {
    return json(status, {{"detail", text.toStdString()}});
}

// The order of the checks matters. A replacement ends the request before it can count as lost, and
// the loss is counted before a deferred request returns. The fault leaves the queue first, so it
// is used up even when no route matches.
ScriptedResponse FakeAccountService::dispatch(const RecordedRequest& request) {
    std::optional<Fault> fault;
    if (auto it = m_faults.find(request.path); it != m_faults.end() && !it->second.empty()) {
        fault = std::move(it->second.front());
        it->second.pop_front();
    }
    if (fault && fault->replacement) {
        return *fault->replacement;
    }
    if (fault && fault->lost) {
        // Counted before the answer goes out, so the client's transport finds the mark when the
        // answer arrives.
        ++m_lostAnswers[request.path];
    }
    if (fault && fault->deferred) {
        m_deferred.push_back(request);
        // Whatever is sent here never reaches the client.
        return detail(504, QStringLiteral("Not processed yet"));
    }
    ScriptedResponse response;
    if (const auto route = m_routes.find({request.method, request.path}); route != m_routes.end()) {
        response = route->second(request);
    } else {
        response = detail(404, QStringLiteral("Not Found"));
    }
    // A delay or gate holds back the regular answer, including the 404 for an unknown route.
    if (fault) {
        response.delay = fault->delay;
        response.gate = fault->gate;
    }
    return response;
}

// A body without a usable token gets a 422, while a well-formed but unknown token gets a 401,
// which means that the session is over.
ScriptedResponse FakeAccountService::refresh(const RecordedRequest& request) {
    const auto body = parseBody(request.body);
    if (!body || !body->is_object() || !body->contains("refresh_token") || !(*body)["refresh_token"].is_string()) {
        return detail(422, QStringLiteral("refresh_token is required"));
    }
    const QString token = QString::fromStdString((*body)["refresh_token"].get<std::string>());
    const auto it = m_refreshTokens.find(token);
    if (it == m_refreshTokens.end()) {
        return detail(401, QStringLiteral("Invalid refresh token"));
    }
    // Copied before the erase, which invalidates the iterator.
    const QUuid userID = it->second;
    m_refreshTokens.erase(it); // rotation: a refresh token works once
    return json(200, issueTokens(userID).toJson());
}

ScriptedResponse FakeAccountService::me(const RecordedRequest& request) {
    const auto userID = authenticate(request);
    if (!userID) {
        return unauthorized();
    }
    return json(200, account(*userID).user.toJson());
}

// Stands in for the provider's page: checks the sign-in request and redirects at once to the
// client's callback, with a code or an error.
ScriptedResponse FakeAccountService::connectStart(const RecordedRequest& request) {
    const QUrlQuery query(QString::fromLatin1(request.query));
    const auto value = [&](const QString& key) -> std::optional<QString> {
        const auto values = query.allQueryItemValues(key, QUrl::FullyDecoded);
        // A parameter given twice counts as missing, just like one that is absent.
        return values.size() == 1 ? std::optional(values.front()) : std::nullopt;
    };
    const auto provider = value(QStringLiteral("provider"));
    const auto redirectURI = value(QStringLiteral("redirect_uri"));
    const auto challenge = value(QStringLiteral("code_challenge"));
    const auto method = value(QStringLiteral("code_challenge_method"));
    const auto state = value(QStringLiteral("client_state"));
    // Missing values fail the comparisons too, since an empty optional does not equal a string. An
    // S256 challenge is a 32-byte hash in base64url without padding, which makes 43 characters.
    if (!provider || !kProviders.contains(*provider) || redirectURI != AccessAPI::kCallbackURL || !challenge ||
        challenge->size() != 43 || method != QStringLiteral("S256") || !state || state->isEmpty()) {
        return detail(400, QStringLiteral("Invalid sign-in request"));
    }
    std::optional<QUuid> linkTo;
    if (const auto linkRequest = value(QStringLiteral("link_request"))) {
        const auto it = m_linkRequests.find(*linkRequest);
        if (it == m_linkRequests.end()) {
            return detail(400, QStringLiteral("Unknown link request"));
        }
        linkTo = it->second;
        // A link request works once. It is used up here even if the sign-in then ends as
        // cancelled.
        m_linkRequests.erase(it);
    }

    // The redirect address was checked to be the client's callback above.
    QByteArray location = redirectURI->toUtf8() + '?';
    // Both outcomes send the state back, which the client needs to match the callback with its own
    // request.
    const auto identity = m_browserIdentities.find(*provider);
    if (identity == m_browserIdentities.end()) {
        location += "error=cancelled&state=" + encoded(*state);
    } else {
        const QString code =
            QStringLiteral("code-%1-%2").arg(++m_codeSerial).arg(QUuid::createUuid().toString(QUuid::Id128));
        // Keeps what exchange has to check later, together with the identity and, when linking,
        // the user who asked for it.
        m_codes[code] = {*challenge, *redirectURI, *provider, identity->second, linkTo};
        location += "code=" + encoded(code) + "&state=" + encoded(*state);
    }
    return {302, {}, {{"Location", location}}, {}, {}};
}

// Trades a code for tokens if the redirect address and the verifier fit what connectStart
// recorded.
ScriptedResponse FakeAccountService::exchange(const RecordedRequest& request) {
    const auto fields = stringFields(request.body, {"code", "code_verifier", "redirect_uri"});
    if (!fields) {
        return detail(422, QStringLiteral("code, code_verifier and redirect_uri are required"));
    }
    const auto it = m_codes.find(fields->at("code"));
    if (it == m_codes.end()) {
        return detail(400, QStringLiteral("Invalid or expired code"));
    }
    // A code is good for one attempt, right or wrong.
    const PendingCode pending = it->second;
    m_codes.erase(it);
    if (fields->at("redirect_uri") != pending.redirectURI) {
        return detail(400, QStringLiteral("Redirect URI mismatch"));
    }
    // The verifier is hashed again and compared with the challenge from the start request, which
    // ties the exchange to the client that began the sign-in.
    if (NativeOAuthProof::challenge(fields->at("code_verifier")) != pending.challenge) {
        return detail(400, QStringLiteral("Invalid code verifier"));
    }
    // An identity that is already known decides the account, even when a link was asked for.
    // Otherwise the identity goes to the linking user, or to a new account that takes the subject
    // as its email.
    std::optional<QUuid> owner = identityOwner(pending.provider, pending.subject);
    if (!owner) {
        owner = pending.linkTo ? *pending.linkTo : addUser(pending.subject).id;
        addIdentity(*owner, pending.provider, pending.subject);
    }
    return json(200, issueTokens(*owner).toJson());
}

// Returns a start URL that carries a one-time link request tied to the signed-in user. The browser
// opens that URL without a bearer token, so the link request is what tells connectStart whom to
// link to.
ScriptedResponse FakeAccountService::linkStart(const RecordedRequest& request) {
    const auto userID = authenticate(request);
    if (!userID) {
        return unauthorized();
    }
    const auto fields = stringFields(
        request.body, {"provider", "redirect_uri", "code_challenge", "code_challenge_method", "client_state"});
    if (!fields) {
        return detail(422, QStringLiteral("Invalid link request"));
    }
    const QString linkRequest = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_linkRequests[linkRequest] = *userID;
    QByteArray query;
    for (const char* key : {"provider", "redirect_uri", "code_challenge", "code_challenge_method", "client_state"}) {
        // Each pair ends with &, so link_request can be appended directly. The values are passed
        // on as received and checked when the URL is opened.
        query += QByteArray(key) + '=' + encoded(fields->at(key)) + '&';
    }
    query += "link_request=" + encoded(linkRequest);
    const QString url =
        baseURL().toString() + QString::fromLatin1(kConnectStartPath) + '?' + QString::fromLatin1(query);
    return json(200, {{"url", url.toStdString()}});
}

// The header can be read again without a check because authenticate has just found a valid token
// in it. Other access tokens of the user keep working.
ScriptedResponse FakeAccountService::logout(const RecordedRequest& request) {
    const auto userID = authenticate(request);
    if (!userID) {
        return unauthorized();
    }
    // The session ends at the service: its access token and every refresh token of the user.
    m_accessTokens.erase(QString::fromUtf8(request.header("Authorization")->mid(7)));
    revokeRefreshTokens(*userID);
    return json(200, {{"message", "Signed out"}});
}

ScriptedResponse FakeAccountService::removeAccount(const RecordedRequest& request) {
    const auto userID = authenticate(request);
    if (!userID) {
        return unauthorized();
    }
    // The tokens go together with the account. A token left behind would still authenticate, and
    // the handler would then throw in account() instead of answering 401.
    std::erase_if(m_accessTokens, [&](const auto& entry) { return entry.second.userID == *userID; });
    revokeRefreshTokens(*userID);
    // Without this, a later sign-in with the same identity would be given the id of the removed
    // account.
    std::erase_if(m_identities, [&](const auto& entry) { return entry.second == *userID; });
    m_accounts.erase(*userID);
    return json(200, {{"message", "Account deleted"}});
}

// Sends the full set of scripts, deleted ones included, whatever the request says. The cursor is
// reported but not used to narrow the answer.
ScriptedResponse FakeAccountService::pull(const RecordedRequest& request) {
    const auto userID = authenticate(request);
    if (!userID) {
        return unauthorized();
    }
    const Account& source = account(*userID);
    return json(200, SyncPullResponseWire{source.scripts, source.settings, source.cursor}.toJson());
}

// Decides for each script by itself, so one push can have some accepted and others in conflict.
ScriptedResponse FakeAccountService::push(const RecordedRequest& request) {
    const auto userID = authenticate(request);
    if (!userID) {
        return unauthorized();
    }
    const auto body = parseBody(request.body);
    SyncPushRequestWire pushed;
    try {
        if (!body) {
            // Thrown so that a body that is not JSON and one of the wrong shape end in the same
            // 422. Nothing has been changed at that point.
            throw std::invalid_argument("not JSON");
        }
        pushed = SyncPushRequestWire::fromJson(*body);
    } catch (const std::exception& error) {
        return detail(422, QString::fromUtf8(error.what()));
    }

    Account& target = account(*userID);
    SyncPushResponseWire response;
    bool changed = false;
    for (const ScriptWire& record : pushed.scripts) {
        // Looked up anew for each record, because adding a script to the vector can move the
        // others and leave an old pointer dangling.
        ScriptWire* stored = find(target, record.clientID);
        // With version 3 stored, a push based on 3 is accepted and stored as 4, while one based on
        // 2 is a conflict. An unknown id is accepted with whatever version it carries and stored
        // as 1. If an id comes twice with version 3, the second meets version 4 and conflicts.
        const std::int64_t serverVersion = stored ? stored->version : 0;
        // The same rule for live scripts and deletions: new to the service, or based on its current version.
        if (stored && record.version != serverVersion) {
            // The client gets a copy of the stored record to resolve the conflict with. The stored
            // one is left unchanged.
            response.conflicts.push_back({record.clientID, *stored});
            continue;
        }
        ScriptWire next = record;
        next.version = serverVersion + 1;
        // The service's clock sets the date. The other fields, the deletion date among them, come
        // from the client.
        next.updatedAt = now();
        if (stored) {
            *stored = next;
        } else {
            target.scripts.push_back(next);
        }
        response.accepted.push_back(record.clientID);
        changed = true;
    }
    // Settings have no version check: the pushed ones replace those stored.
    if (pushed.settings) {
        target.settings = SettingsWire{pushed.settings->payload, now(), pushed.settings->extraFields};
        changed = true;
    }
    // A push that ended in conflicts alone leaves the cursor where it was.
    if (changed) {
        touch(target);
    }
    // Sent even when the push had no settings, so the client learns the stored ones if there are
    // some.
    response.settings = target.settings;
    return json(200, response.toJson());
}

// Finds deleted scripts as well. The pointer leads into the vector and holds until a script is
// added.
ScriptWire* FakeAccountService::find(Account& account, const QUuid& id) {
    for (auto& record : account.scripts) {
        if (record.clientID == id) {
            return &record;
        }
    }
    return nullptr;
}

// To be called after a change to an account's scripts or settings, so that the next pull reports a
// new cursor.
void FakeAccountService::touch(Account& account) {
    account.cursor = now();
}

} // namespace quillora::test
