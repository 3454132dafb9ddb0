/*
 * Checks the session rules of the account store: what has to be stored for an account to be
 * restored, how the generation and the user ID make older work stale, and how refused requests
 * share a token refresh. Each test seeds the secret store first and builds its store afterwards,
 * because the account is restored from those secrets as the store is made. The first tests drive
 * the store directly over an in-memory transport, while the later ones send requests over the
 * network to a fake service. There, held responses and transport callbacks put a session change at
 * a chosen moment of a request, so that each race runs the same way every time.
 */
#include "CancellationError.h"
#include "FakeAccountService.h"
#include "InMemoryCloudTransport.h"
#include "ObservingTransport.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "cloud/CloudAPIError.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "cloud/NetworkCloudTransport.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "sync/SyncPullResponseWire.h"
#include "sync/SyncPushRequestWire.h"
#include "sync/SyncPushResponseWire.h"
#include "json/CloudJSON.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace quillora;
using quillora::test::FakeAccountService;
using quillora::test::ObservingTransport;
using quillora::test::Outcome;
using quillora::test::runTask;
using quillora::test::TempFolder;

namespace {

// Fixed clock for the library and the store, so that results which depend on the time are the same
// in each run. It is in UTC to stay independent of the machine's time zone.
const QDateTime kNow(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);

// The ID is random, so two users made with the same e-mail address are still different accounts. A
// test that needs the same account twice has to keep or copy the returned value.
CloudUser makeUser(const QString& email) {
    CloudUser user;
    user.id = QUuid::createUuid();
    user.email = email;
    user.isVerified = true;
    return user;
}

// Text form of a user as the tests put it into the secret store. The same helper gives the
// expected text later, so a cached user that nobody rewrote compares equal character for
// character.
QString userText(const CloudUser& user) {
    return QString::fromUtf8(CloudJSON::serialize(user.toJson()));
}

// Turns the end of a task into data, either its value or its exception, so that a failing task
// does not end the coroutine that awaits it. The task is taken by value and lives in the coroutine
// frame across suspensions; the outcome is a plain pointer and has to outlive the coroutine.
template <class T> QCoro::Task<void> captureInto(QCoro::Task<T> task, Outcome<T>* outcome) {
    try {
        outcome->value = co_await std::move(task);
    } catch (...) {
        // Catches everything, since both cancellations and API errors are expected endings here.
        // An exception that escaped from the first task in awaitBoth would leave the second one
        // without an awaiter.
        outcome->error = std::current_exception();
    }
}

// Runs two tasks that are already under way until both have ended.
template <class T>
QCoro::Task<void> awaitBoth(QCoro::Task<T> first, QCoro::Task<T> second, Outcome<T>* a, Outcome<T>* b) {
    // Waiting in turn does not run the requests in turn: a QCoro task starts when it is created,
    // so the second one goes on while the first is awaited. The order decides just which outcome
    // is filled first.
    co_await captureInto(std::move(first), a);
    co_await captureInto(std::move(second), b);
}

} // namespace

// The folder, library, playback controller and secrets belong to the fixture and are renewed for
// each test, while the store under test is a local variable of the test function. The store is
// therefore destroyed before cleanup() resets the library it was built on.
class TestCloudAccountStore : public QObject {
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<ScriptLibrary> m_library;
    std::unique_ptr<PlaybackController> m_playback;
    // Shared with the store, so a test can replace tokens behind a live store and can inspect what
    // the store wrote or removed, even after the store is gone.
    std::shared_ptr<MemorySecretStore> m_secrets;

    // Call this after the secrets are in place, or there is no account to restore. The default
    // address serves tests that stay on the in-memory transport; tests with the fake service pass
    // its own address.
    std::unique_ptr<CloudAccountStore> makeStore(std::shared_ptr<CloudTransporting> transport,
                                                 const QUrl& baseURL = QUrl(QStringLiteral("https://api.test"))) {
        return std::make_unique<CloudAccountStore>(*m_library, *m_playback, baseURL, std::move(transport), m_secrets,
                                                   [] { return kNow; });
    }

    // Writes the three items that a complete restore needs. Called while a store is alive, it
    // swaps the tokens without changing the store's user or generation, which is how the tests
    // imitate a newer sign-in.
    void storeSession(const QString& access, const QString& refresh, const CloudUser& user) {
        m_secrets->setString(access, SecretKey::accessToken);
        m_secrets->setString(refresh, SecretKey::refreshToken);
        m_secrets->setString(userText(user), SecretKey::cachedUser);
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row can't
    // see secrets or scripts left by the one before it.
    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_library = std::make_unique<ScriptLibrary>(m_folder->path(), [] { return kNow; });
        m_playback = std::make_unique<PlaybackController>();
        m_secrets = std::make_shared<MemorySecretStore>();
    }

    // The library goes first, so that none is alive once the folder it was opened on has gone. The
    // other members are simply replaced by the next init().
    void cleanup() {
        m_library.reset();
        m_folder.reset();
    }

    // Fixes the starting point that the other tests count from: generation 0, no owner, no tokens
    // and nothing sent.
    void startsSignedOutWithoutRequests() {
        const auto transport = std::make_shared<test::InMemoryCloudTransport>();
        const auto store = makeStore(transport);
        QVERIFY(!store->user());
        QVERIFY(!store->isBusy());
        QCOMPARE(store->syncStatus(), QStringLiteral("Not signed in"));
        QVERIFY(!store->errorMessage());
        QCOMPARE(store->generation(), 0);
        QVERIFY(!store->coordinator());
        QVERIFY(!m_library->accountID());
        QCOMPARE(store->sessionBinding(), (SessionBinding{0, std::nullopt}));
        QCOMPARE(store->tokenSnapshot(), (CloudSessionSnapshot{0, std::nullopt, std::nullopt, std::nullopt}));
        QCOMPARE(store->api().http->baseURL(), QUrl(QStringLiteral("https://api.test")));
        // The store's own API is not tied to a session. Callers who need that take a copy through
        // bound() with a snapshot, as the network tests below do.
        QVERIFY(!store->api().expectedSession);
        QVERIFY(transport->requests().empty());
    }

    // An account is restored when both tokens are present and not empty and the cached user can be
    // read. Each of the other rows breaks at least one of these conditions and expects the
    // signed-out state.
    void restoresCachedAccountOnlyWhenComplete_data() {
        QTest::addColumn<std::optional<QString>>("access");
        QTest::addColumn<std::optional<QString>>("refresh");
        QTest::addColumn<std::optional<QString>>("cached"); // "user" for a valid cached user
        QTest::addColumn<bool>("restored");
        const std::optional<QString> none;
        const std::optional<QString> user = QStringLiteral("user");
        QTest::newRow("complete") << std::optional<QString>("a1") << std::optional<QString>("r1") << user << true;
        QTest::newRow("no cached user") << std::optional<QString>("a1") << std::optional<QString>("r1") << none
                                        << false;
        // This is valid JSON, but its ID is a number where a user has a UUID, so it fails when the
        // user is read and not when the text is parsed.
        QTest::newRow("unreadable cached user") << std::optional<QString>("a1") << std::optional<QString>("r1")
                                                << std::optional<QString>("{\"id\":3}") << false;
        // An empty string is a stored value, unlike the missing optional in the other rows, yet
        // for the restore it counts as no token.
        QTest::newRow("empty access token")
            << std::optional<QString>("") << std::optional<QString>("r1") << user << false;
        QTest::newRow("no refresh token") << std::optional<QString>("a1") << none << user << false;
        QTest::newRow("nothing") << none << none << none << false;
    }
    void restoresCachedAccountOnlyWhenComplete() {
        QFETCH(std::optional<QString>, access);
        QFETCH(std::optional<QString>, refresh);
        QFETCH(std::optional<QString>, cached);
        QFETCH(bool, restored);
        const CloudUser user = makeUser(QStringLiteral("ada@example.com"));
        m_secrets->setString(access, SecretKey::accessToken);
        m_secrets->setString(refresh, SecretKey::refreshToken);
        // Rows can't hold the real user, whose random ID is made inside the test, so the word
        // "user" marks where its text belongs. Any other value, a missing one included, is passed
        // on as it is.
        m_secrets->setString(cached == QStringLiteral("user") ? userText(user) : cached, SecretKey::cachedUser);
        // Taken before the store exists, so the later comparison shows that neither a restore nor
        // a declined restore writes to the secrets.
        const auto before = m_secrets->allValues();

        const auto transport = std::make_shared<test::InMemoryCloudTransport>();
        const auto store = makeStore(transport);
        QCOMPARE(store->user().has_value(), restored);
        QCOMPARE(m_library->accountID(), restored ? std::optional<QUuid>(user.id) : std::nullopt);
        QCOMPARE(store->syncStatus(), restored ? QStringLiteral("Offline account restored") : "Not signed in");
        QCOMPARE(store->generation(), 0);
        QCOMPARE(m_secrets->allValues(), before); // nothing removed either way
        QVERIFY(transport->requests().empty());
        if (restored) {
            QCOMPARE(*store->user(), user);
            QCOMPARE(store->sessionBinding(), (SessionBinding{0, user.id}));
            QCOMPARE(store->tokenSnapshot(), (CloudSessionSnapshot{0, user.id, access, refresh}));
        } else {
            // Tokens still stored are still used: the snapshot carries them without an owner.
            QCOMPARE(store->tokenSnapshot(), (CloudSessionSnapshot{0, std::nullopt, access, refresh}));
        }
    }

    // A binding is current when both its generation and its user match those of the store.
    // Otherwise requireCurrent() throws, which lets a caller give up work that belongs to an ended
    // session.
    void requireCurrentComparesGenerationAndUser() {
        const CloudUser user = makeUser(QStringLiteral("ada@example.com"));
        storeSession("a1", "r1", user);
        const auto store = makeStore(std::make_shared<test::InMemoryCloudTransport>());
        const SessionBinding current{0, user.id};
        store->requireCurrent(current);
        // Each entry differs from the current binding in one part: a later generation, another
        // user, or no user. A check that looked at one part alone would let some of them pass.
        const QList<SessionBinding> stale{{1, user.id}, {0, QUuid::createUuid()}, {0, std::nullopt}};
        for (const auto& binding : stale) {
            QVERIFY_THROWS_EXCEPTION(CancellationError, store->requireCurrent(binding));
        }
        // Signing out moves the store from generation 0 with a user to generation 1 without one.
        // The binding without a user is then the current one, and the binding that passed before
        // is refused.
        store->signOutLocally(current);
        store->requireCurrent({1, std::nullopt});
        QVERIFY_THROWS_EXCEPTION(CancellationError, store->requireCurrent(current));
    }

    void busyStatusFollowsSignIn_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }
    // The busy text depends on whether a user is present at the moment busy is set, so the session
    // has to be stored before the store is made.
    void busyStatusFollowsSignIn() {
        QFETCH(bool, signedIn);
        if (signedIn) {
            storeSession("a1", "r1", makeUser(QStringLiteral("ada@example.com")));
        }
        const auto store = makeStore(std::make_shared<test::InMemoryCloudTransport>());
        QSignalSpy busy(store.get(), &CloudAccountStore::isBusyChanged);
        QSignalSpy status(store.get(), &CloudAccountStore::syncStatusChanged);
        const QString busyText = signedIn ? QStringLiteral("Syncing…") : QStringLiteral("Checking…");

        store->setBusy(true);
        // The repeated call is deliberate: a setter that skipped equal values would give one
        // signal here instead of the two expected below.
        store->setBusy(true);
        QVERIFY(store->isBusy());
        QCOMPARE(store->syncStatus(), busyText);
        QCOMPARE(busy.size(), 2); // every assignment notifies
        QCOMPARE(status.size(), 2);
        QCOMPARE(status.last().at(0).toString(), busyText);

        // Clearing the flag leaves the busy text standing, so an operation that ends has to set
        // its closing status itself.
        store->setBusy(false);
        QVERIFY(!store->isBusy());
        QCOMPARE(busy.last().at(0).toBool(), false);
        QCOMPARE(store->syncStatus(), busyText); // turning busy off never changes the text
        QCOMPARE(status.size(), 2);
    }

    // Adopting a user publishes that user and moves the library to the account's scope, but does
    // not start a new generation. Bindings are compared by user as well, so the change of user
    // already makes older ones stale.
    void adoptsUserScope() {
        const auto store = makeStore(std::make_shared<test::InMemoryCloudTransport>());
        QSignalSpy users(store.get(), &CloudAccountStore::userChanged);
        // The library announces a change of its scripts when its scope is switched, so this count
        // tells a real switch from a mere update of the user.
        QSignalSpy scripts(m_library.get(), &ScriptLibrary::scriptsChanged);
        const CloudUser ada = makeUser(QStringLiteral("ada@example.com"));

        store->adoptUserScope(ada);
        QCOMPARE(store->user(), ada);
        QCOMPARE(m_library->accountID(), ada.id);
        QCOMPARE(store->syncStatus(), QStringLiteral("Signed in, not synced yet"));
        QCOMPARE(store->generation(), 0);
        QCOMPARE(users.size(), 1);
        // Kept as a baseline rather than compared with a fixed number, because how many signals
        // one switch sends does not matter here.
        const auto scopeSwitches = scripts.size();
        QVERIFY(scopeSwitches > 0);

        // The same user again: notified again, no scope switch.
        CloudUser renamed = ada;
        // The ID stays the same and the name changes. The scope goes by the ID, so the new name
        // reaches user() while the library is left alone.
        renamed.firstName = QStringLiteral("Ada");
        store->adoptUserScope(renamed);
        QCOMPARE(users.size(), 2);
        QCOMPARE(store->user()->firstName, QStringLiteral("Ada"));
        QCOMPARE(scripts.size(), scopeSwitches);

        const CloudUser bo = makeUser(QStringLiteral("bo@example.com"));
        store->adoptUserScope(bo);
        QCOMPARE(m_library->accountID(), bo.id);
        QCOMPARE(store->generation(), 0);
    }

    // The expected binding guards the sign-out. With one that does not match, signOutLocally()
    // returns without effect and without throwing, unlike requireCurrent(), so a late caller can't
    // end a session that began after its own.
    void signsOutLocallyOnlyForTheExpectedSession() {
        const CloudUser ada = makeUser(QStringLiteral("ada@example.com"));
        storeSession("a1", "r1", ada);
        // An item that does not belong to the session. With the three session items it makes the
        // four counted below, and it has to be the one left after the sign-out.
        m_secrets->setString(QStringLiteral("kept"), QStringLiteral("other.item"));
        const auto store = makeStore(std::make_shared<test::InMemoryCloudTransport>());
        store->setBusy(true);
        QSignalSpy users(store.get(), &CloudAccountStore::userChanged);

        store->signOutLocally({1, ada.id}); // a binding that never was
        store->signOutLocally({0, std::nullopt});
        QCOMPARE(store->user(), ada);
        QCOMPARE(store->generation(), 0);
        QCOMPARE(m_secrets->allValues().size(), 4u);

        store->signOutLocally({0, ada.id});
        QCOMPARE(store->generation(), 1);
        QVERIFY(!store->user());
        QCOMPARE(users.size(), 1);
        QVERIFY(!m_library->accountID());
        QCOMPARE(store->syncStatus(), QStringLiteral("Not signed in"));
        QCOMPARE(m_secrets->allValues(), (MemorySecretStore::Values{{QStringLiteral("other.item"), "kept"}}));
        QVERIFY(store->isBusy()); // left as it was

        // The old binding is stale now: a second sign-out does nothing.
        store->signOutLocally({0, ada.id});
        QCOMPARE(store->generation(), 1);
    }

    // The API copy is taken out before the store is destroyed and is used afterwards. The tokens
    // are still in the secrets, which the test keeps alive, so the 401 shows that they are not
    // read once the store has gone.
    void bridgeOutlivesTheStore() {
        const auto transport = std::make_shared<test::InMemoryCloudTransport>();
        storeSession("a1", "r1", makeUser(QStringLiteral("ada@example.com")));
        auto store = makeStore(transport);
        const AccessAPI api = store->api();
        store.reset();
        // No store: generation -1 and no token, so an authenticated call fails before it is sent.
        const auto outcome = runTask(api.pull());
        QCOMPARE(outcome.errorAs<CloudAPIError>(), CloudAPIError(401, QStringLiteral("You need to sign in again.")));
        QVERIFY(transport->requests().empty());
    }

    // The expected text is computed, because the formatter follows the system's locale and time
    // zone: 14:05 UTC reads as 16:05 on a machine two hours ahead. The second check makes sure
    // that the date is left out.
    void formatsTheSyncTime() {
        const QDateTime time(QDate(2024, 5, 1), QTime(14, 5), Qt::UTC);
        const QString text = CloudAccountStore::timeFormatter()(time);
        QCOMPARE(text, QLocale::system().toString(time.toLocalTime().time(), QLocale::ShortFormat));
        QVERIFY(!text.contains(QStringLiteral("2024")));
    }

    // End to end through the real requester and network transport against the fake account service.

    void restoredAccountWorksWithoutNetworkThenUsesItsTokens() {
        FakeAccountService service;
        const CloudUser ada = service.addUser(QStringLiteral("ada@example.com"));
        const CloudTokenResponse tokens = service.issueTokens(ada.id);
        storeSession(tokens.accessToken, tokens.refreshToken, ada);
        // The service listens before the store is made, so the empty request list below means that
        // the restore sent nothing, not that nobody was there to receive it.
        QVERIFY(service.listen());
        // The restore asks the service nothing.
        const auto store = makeStore(std::make_shared<NetworkCloudTransport>(), service.baseURL());
        QCOMPARE(store->user(), ada);
        QCOMPARE(store->syncStatus(), QStringLiteral("Offline account restored"));
        QCOMPARE(m_library->accountID(), ada.id);
        QVERIFY(service.requests().isEmpty());

        service.addScript(ada.id, QStringLiteral("Hello"), QStringLiteral("World"));
        // Binding to the snapshot ties the request to this session's tokens. The header checked
        // below shows that the restored access token is what was sent.
        const auto outcome = runTask(store->api().bound(store->tokenSnapshot()).pull());
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(outcome.value->scripts.size(), 1u);
        QCOMPARE(service.requests().at(0).header("Authorization"), "Bearer " + tokens.accessToken.toUtf8());
    }

    // Two requests refused under one snapshot: one refresh, one retry each, both succeed.
    void sharesOneRefreshPerSnapshot() {
        FakeAccountService service;
        QVERIFY(service.listen());
        const CloudUser ada = service.addUser(QStringLiteral("ada@example.com"));
        const CloudTokenResponse tokens = service.issueTokens(ada.id);
        storeSession(tokens.accessToken, tokens.refreshToken, ada);
        // Just the access tokens end here. The refresh token stays valid, so each pull is refused
        // once and can then be repeated with a new token.
        service.expireAccessTokens(ada.id);

        // The refresh answer waits until the second refused request has joined the refresh under way.
        const auto gate = service.holdNext(FakeAccountService::kRefreshPath);
        const auto transport = std::make_shared<ObservingTransport>(std::make_shared<NetworkCloudTransport>());
        int refused = 0;
        transport->setOnResponse([&](const CloudRequest&, const CloudResponse& response) {
            // The counter moves on 401 answers alone, so the accepted retries do not count. The
            // pull at the end brings it to 3, which leaves the gate alone.
            if (response.httpStatus == 401 && ++refused == 2) {
                // The gate opens on the next turn of the event loop and not inside this callback,
                // which gives the requester time to take in the second refusal and join the
                // waiting refresh.
                QTimer::singleShot(0, gate.get(), &test::ResponseGate::open);
            }
        });
        const auto store = makeStore(transport, service.baseURL());
        QSignalSpy users(store.get(), &CloudAccountStore::userChanged);
        // Both pulls use this one snapshot. Requests under different snapshots would not be
        // allowed to share a refresh.
        const CloudSessionSnapshot before = store->tokenSnapshot();
        const AccessAPI bound = store->api().bound(before);

        Outcome<SyncPullResponseWire> first;
        Outcome<SyncPullResponseWire> second;
        // Both pulls are created as arguments and so are under way before the wait begins. The
        // outcomes are locals that live until waitFor() returns.
        QCoro::waitFor(awaitBoth(bound.pull(), bound.pull(), &first, &second));
        QVERIFY2(first.succeeded(), first.errorText().c_str());
        QVERIFY2(second.succeeded(), second.errorText().c_str());
        QVERIFY(gate->isOpen());

        QCOMPARE(service.requestCount(FakeAccountService::kRefreshPath), 1);
        const auto pulls = service.requests(FakeAccountService::kPullPath);
        // Two refused pulls and one retry of each make four. The headers below show that the first
        // two carried the old token and the last two the new one.
        QCOMPARE(pulls.size(), 4);
        const CloudSessionSnapshot after = store->tokenSnapshot();
        QVERIFY(after.accessToken != before.accessToken);
        QVERIFY(after.refreshToken != before.refreshToken);
        QVERIFY(service.isRefreshTokenValid(*after.refreshToken));
        QCOMPARE(pulls.at(0).header("Authorization"), "Bearer " + before.accessToken->toUtf8());
        QCOMPARE(pulls.at(1).header("Authorization"), "Bearer " + before.accessToken->toUtf8());
        QCOMPARE(pulls.at(2).header("Authorization"), "Bearer " + after.accessToken->toUtf8());
        QCOMPARE(pulls.at(3).header("Authorization"), "Bearer " + after.accessToken->toUtf8());
        // A refresh keeps the session: same generation, same user, no notification.
        QCOMPARE(after.generation, 0);
        QCOMPARE(after.ownerID, ada.id);
        QCOMPARE(users.size(), 0);
        // The refresh replaces the two tokens and leaves the cached user as it was, so a later
        // launch can still restore the account.
        QCOMPARE(m_secrets->string(SecretKey::cachedUser), userText(ada));

        // The next refusal starts a new refresh: the finished one was cleared.
        service.expireAccessTokens(ada.id);
        const auto third = runTask(store->api().bound(store->tokenSnapshot()).pull());
        QVERIFY2(third.succeeded(), third.errorText().c_str());
        // The count covers the whole test: one refresh shared by the first two pulls and one for
        // the third.
        QCOMPARE(service.requestCount(FakeAccountService::kRefreshPath), 2);
    }

    // What the refused request ends with, and what stays stored, by the refresh's answer and by what
    // happened to the session while the refresh was under way.
    void refreshResults_data() {
        QTest::addColumn<int>("refreshStatus"); // 200 accepted, 401 refused, 500 failing
        QTest::addColumn<QString>("meanwhile"); // "", "other tokens", "signed out"
        QTest::addColumn<QString>("ending");    // "ok", "401", "503", "cancelled"
        QTest::addColumn<QString>("stored");    // "rotated", "original", "other", "none"
        QTest::newRow("refreshed") << 200 << ""
                                   << "ok"
                                   << "rotated";
        // A refused refresh token can't be used again, so the stored session is removed and the
        // request ends with the 401.
        QTest::newRow("refused: tokens cleared") << 401 << ""
                                                 << "401"
                                                 << "none";
        // A failing service says nothing about the tokens, so they are kept for a later try. The
        // caller sees 503 although the service answered 500, because a refresh that could not be
        // completed is reported as unavailable.
        QTest::newRow("failing: all kept") << 500 << ""
                                           << "503"
                                           << "original";
        // When the session changed during the refresh, its answer no longer matters: accepted or
        // refused, it must not touch what is stored now, and the request ends as cancelled.
        QTest::newRow("refused after a newer sign-in") << 401 << "other tokens"
                                                       << "cancelled"
                                                       << "other";
        QTest::newRow("refreshed after a newer sign-in") << 200 << "other tokens"
                                                         << "cancelled"
                                                         << "other";
        QTest::newRow("refreshed after a sign-out") << 200 << "signed out"
                                                    << "cancelled"
                                                    << "none";
        QTest::newRow("refused after a sign-out") << 401 << "signed out"
                                                  << "cancelled"
                                                  << "none";
    }
    void refreshResults() {
        QFETCH(int, refreshStatus);
        QFETCH(QString, meanwhile);
        QFETCH(QString, ending);
        QFETCH(QString, stored);
        FakeAccountService service;
        QVERIFY(service.listen());
        const CloudUser ada = service.addUser(QStringLiteral("ada@example.com"));
        const CloudTokenResponse tokens = service.issueTokens(ada.id);
        storeSession(tokens.accessToken, tokens.refreshToken, ada);
        service.expireAccessTokens(ada.id);
        if (refreshStatus == 401) {
            // Revoking makes the service itself refuse the refresh with 401. The 500 has to be
            // queued by hand, since a working service would not give it.
            service.revokeRefreshTokens(ada.id);
        } else if (refreshStatus == 500) {
            service.failNext(FakeAccountService::kRefreshPath, FakeAccountService::detail(500, QStringLiteral("x")));
        }

        const auto transport = std::make_shared<ObservingTransport>(std::make_shared<NetworkCloudTransport>());
        // The callback is installed before the store exists, so it reaches the store through this
        // pointer. It is set before the pull, which is the first request to be sent.
        CloudAccountStore* current = nullptr;
        // Issued after the expiry and the revocation above, which go by user. Issued earlier, this
        // pair would have been ended along with the first one.
        const CloudTokenResponse other = service.issueTokens(ada.id);
        // Changes the session as the refresh request passes through the transport: the refresh has
        // begun under the old session, and its answer arrives under the new one.
        transport->setOnRequest([&](const CloudRequest& request) {
            if (request.url.path() != QLatin1String(FakeAccountService::kRefreshPath)) {
                return;
            }
            if (meanwhile == QLatin1String("other tokens")) {
                storeSession(other.accessToken, other.refreshToken, ada);
            } else if (meanwhile == QLatin1String("signed out")) {
                // The binding is read at this moment, so the sign-out is accepted and is not
                // dropped as stale.
                current->signOutLocally(current->sessionBinding());
            }
        });
        const auto store = makeStore(transport, service.baseURL());
        current = store.get();
        const auto outcome = runTask(store->api().bound(store->tokenSnapshot()).pull());

        QCOMPARE(service.requestCount(FakeAccountService::kRefreshPath), 1);
        if (ending == QLatin1String("ok")) {
            QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        } else if (ending == QLatin1String("cancelled")) {
            QVERIFY2(outcome.errorAs<CancellationError>(), outcome.errorText().c_str());
        } else {
            const auto error = outcome.errorAs<CloudAPIError>();
            QVERIFY2(error, outcome.errorText().c_str());
            QCOMPARE(error->status(), ending.toInt());
        }

        const auto values = m_secrets->allValues();
        const auto item = [&](const QString& key) {
            return m_secrets->string(key);
        };
        if (stored == QLatin1String("none")) {
            QVERIFY(values.empty());
        } else if (stored == QLatin1String("original")) {
            QCOMPARE(item(SecretKey::accessToken), tokens.accessToken);
            QCOMPARE(item(SecretKey::refreshToken), tokens.refreshToken);
            QCOMPARE(item(SecretKey::cachedUser), userText(ada));
        } else if (stored == QLatin1String("other")) {
            QCOMPARE(item(SecretKey::accessToken), other.accessToken);
            QCOMPARE(item(SecretKey::refreshToken), other.refreshToken);
        } else {
            // The new tokens are made by the service and can't be known beforehand, so the test
            // checks that the access token changed and that the service accepts the stored refresh
            // token.
            QVERIFY(item(SecretKey::accessToken) != tokens.accessToken);
            QVERIFY(service.isRefreshTokenValid(item(SecretKey::refreshToken).value_or(QString())));
        }
        // A refused refresh leaves the user and the scope alone; the caller decides on a sign-out.
        if (meanwhile != QLatin1String("signed out")) {
            // The rows with a sign-out are left out, because there the callback has already
            // cleared the user and raised the generation.
            QCOMPARE(store->user(), ada);
            QCOMPARE(m_library->accountID(), ada.id);
            QCOMPARE(store->generation(), 0);
        }
    }

    // With an access token alone no account is restored, but the API still sends that token. After
    // the refusal there is nothing to refresh with, so the 401 is passed on without a retry and
    // the stored token is left in place.
    void refusedWithoutRefreshTokenSendsNothing() {
        FakeAccountService service;
        QVERIFY(service.listen());
        const CloudUser ada = service.addUser(QStringLiteral("ada@example.com"));
        const CloudTokenResponse tokens = service.issueTokens(ada.id);
        m_secrets->setString(tokens.accessToken, SecretKey::accessToken);
        service.expireAccessTokens(ada.id);
        const auto store = makeStore(std::make_shared<NetworkCloudTransport>(), service.baseURL());
        QVERIFY(!store->user()); // incomplete tokens: no restore

        const auto outcome = runTask(store->api().pull());
        QCOMPARE(outcome.errorAs<CloudAPIError>()->status(), 401);
        QCOMPARE(service.requestCount(FakeAccountService::kRefreshPath), 0);
        QCOMPARE(service.requestCount(FakeAccountService::kPullPath), 1);
        QCOMPARE(m_secrets->string(SecretKey::accessToken), tokens.accessToken);
    }

    // A request refused under an older snapshot while the refresh of the current one runs: stale, and no
    // second refresh request.
    void olderSnapshotDoesNotStartASecondRefresh() {
        FakeAccountService service;
        QVERIFY(service.listen());
        const CloudUser ada = service.addUser(QStringLiteral("ada@example.com"));
        const CloudTokenResponse older = service.issueTokens(ada.id);
        // Both pairs belong to the same user and generation, so the tokens are what tells the two
        // snapshots apart.
        const CloudTokenResponse newer = service.issueTokens(ada.id);
        storeSession(older.accessToken, older.refreshToken, ada);
        service.expireAccessTokens(ada.id);

        // The older request's refusal is held until the newer session's refresh is under way.
        const auto olderRefusal = service.holdNext(FakeAccountService::kPullPath);
        const auto refreshAnswer = service.holdNext(FakeAccountService::kRefreshPath);
        const auto transport = std::make_shared<ObservingTransport>(std::make_shared<NetworkCloudTransport>());
        int refused = 0;
        // The two callbacks fix the order: the newer pull is refused and starts the refresh, the
        // refresh request releases the older refusal, and that refusal, the second 401, releases
        // the refresh answer.
        transport->setOnRequest([&](const CloudRequest& request) {
            if (request.url.path() == QLatin1String(FakeAccountService::kRefreshPath)) {
                olderRefusal->open();
            }
        });
        transport->setOnResponse([&](const CloudRequest&, const CloudResponse& response) {
            if (response.httpStatus == 401 && ++refused == 2) {
                QTimer::singleShot(0, refreshAnswer.get(), &test::ResponseGate::open);
            }
        });
        const auto store = makeStore(transport, service.baseURL());
        const CloudSessionSnapshot olderSnapshot = store->tokenSnapshot();
        auto olderPull = store->api().bound(olderSnapshot).pull(); // its refusal is held
        // The hold applies to the next pull that arrives. Waiting until the older one is in makes
        // sure that it is held, and that the newer one passes.
        QTRY_COMPARE(service.requestCount(FakeAccountService::kPullPath), 1);
        // Replaces the tokens under the live store, so the snapshot taken on the next line differs
        // from the older one.
        storeSession(newer.accessToken, newer.refreshToken, ada);
        auto newerPull = store->api().bound(store->tokenSnapshot()).pull();

        Outcome<SyncPullResponseWire> olderOutcome;
        Outcome<SyncPullResponseWire> newerOutcome;
        QCoro::waitFor(awaitBoth(std::move(olderPull), std::move(newerPull), &olderOutcome, &newerOutcome));
        QVERIFY2(olderOutcome.errorAs<CancellationError>(), olderOutcome.errorText().c_str());
        QVERIFY2(newerOutcome.succeeded(), newerOutcome.errorText().c_str());
        QCOMPARE(service.requestCount(FakeAccountService::kRefreshPath), 1);
        // The refresh belonged to the newer session, so the newer access token has been replaced
        // in its turn.
        QVERIFY(m_secrets->string(SecretKey::accessToken) != newer.accessToken);
    }

    // A request bound to a session that a sign-out ended is dropped before it is sent.
    void boundRequestsEndWithTheGeneration() {
        FakeAccountService service;
        QVERIFY(service.listen());
        const CloudUser ada = service.addUser(QStringLiteral("ada@example.com"));
        const CloudTokenResponse tokens = service.issueTokens(ada.id);
        storeSession(tokens.accessToken, tokens.refreshToken, ada);
        const auto store = makeStore(std::make_shared<NetworkCloudTransport>(), service.baseURL());
        const AccessAPI bound = store->api().bound(store->tokenSnapshot());
        // Shows that the bound copy works while its session lasts, so the cancellations below come
        // from the sign-out and not from a bad setup. This pull is the one counted at the end.
        QVERIFY(runTask(bound.pull()).succeeded());

        store->signOutLocally(store->sessionBinding());
        QVERIFY(runTask(bound.pull()).errorAs<CancellationError>());
        QVERIFY(runTask(bound.push({})).errorAs<CancellationError>());
        QCOMPARE(service.requestCount(FakeAccountService::kPullPath), 1);
        QCOMPARE(service.requestCount(FakeAccountService::kPushPath), 0);
    }
};

// The tests need an event loop for network traffic and timers but no windows, so this starts a
// core application that runs without a display.
QTEST_GUILESS_MAIN(TestCloudAccountStore)
#include "tst_cloudaccountstore.moc"
