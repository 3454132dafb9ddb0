// The account store's operations against the fake account service over loopback: the account check, the
// sign-in start URLs and completion, sign-out, account deletion and the adoption of guest scripts.
#include "AccountStoreFixture.h"
#include "CancellationError.h"
#include "TaskRunner.h"
#include "cloud/CloudAPIError.h"
#include "cloud/NativeOAuthProof.h"
#include "cloud/NetworkCloudTransport.h"
#include "cloud/SecretKey.h"
#include "sync/SyncCoordinator.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace quillora;
using quillora::test::AccountStoreFixture;
using quillora::test::FakeAccountService;
using quillora::test::Outcome;
using quillora::test::runTask;

namespace {

// A secret store that, while refusing, fails every write: a locked keyring whose unlock prompt was refused.
class RefusingSecretStore final : public MemorySecretStore {
public:
    // Can be switched in the middle of a test, so a session can be stored and restored normally
    // before the writes begin to fail.
    bool refusing = false;
    // While refusing, the base class is not called at all, so the stored values stay as they were
    // and the caller learns of the failure through the false result. Reading goes on working, as
    // the tests need for their comparisons.
    bool setString(const std::optional<QString>& value, const QString& key) override {
        return !refusing && MemorySecretStore::setString(value, key);
    }
};

// Every value a published property took, in order.
template <class T> QList<T> values(const QSignalSpy& spy) {
    QList<T> result;
    for (const auto& arguments : spy) {
        // Takes the first argument of each emission. T has to fit the signal's own argument type,
        // because QVariant gives a default value when it can't convert, and that would look like a
        // real entry.
        result.append(arguments.at(0).value<T>());
    }
    return result;
}

} // namespace

// The fixture brings the service, library, secrets and clock, and each test makes the store itself
// once the secrets are as it needs them. runTask() waits for an operation to end, while
// startTask() leaves it running so that the test can act while a response is held. Several
// operations succeed as tasks even when the service refuses, so the tests read the result from the
// store's status, error, generation and secrets.
class TestCloudAccountStoreOperations : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountStoreFixture> m_f;
    // Both accounts exist at the service in each test, so tests about a mix-up of accounts use Ada
    // as the current one and Grace as the other.
    CloudUser m_ada;
    CloudUser m_grace;

    // Reads the secrets directly instead of through the store, so that a check of what was kept
    // does not rest on the store's own account of it.
    [[nodiscard]] std::optional<QString> secret(const QString& key) const { return m_f->secrets->string(key); }

    // Ada signed in from an earlier launch: her tokens and cached user, restored offline by the store.
    CloudTokenResponse restoreAda() {
        // The tokens come from the service, so they are accepted until a test expires or revokes
        // them. The store is made last because it restores from what is stored by then.
        const auto tokens = m_f->service.issueTokens(m_ada.id);
        m_f->storeSession(tokens, m_ada);
        m_f->makeStore();
        return tokens;
    }

private slots:
    void init() {
        m_f = std::make_unique<AccountStoreFixture>();
        m_ada = m_f->service.addUser(QStringLiteral("ada@example.com"));
        m_grace = m_f->service.addUser(QStringLiteral("grace@example.com"));
        // The browser identity that a test chooses later decides which account a sign-in reaches:
        // this one leads to Ada, the next one to Grace.
        m_f->service.addIdentity(m_ada.id, QStringLiteral("apple"), QStringLiteral("ada-apple"));
        m_f->service.addIdentity(m_grace.id, QStringLiteral("google"), QStringLiteral("grace-google"));
    }

    void cleanup() { m_f.reset(); }

    // --- refresh() ---

    void refreshWithoutStoredTokensSendsNothing() {
        auto& store = m_f->makeStore();
        QVERIFY(runTask(store.adoptGuestScripts()).succeeded()); // leaves an error to be cleared
        QVERIFY(store.errorMessage());
        QSignalSpy busy(&store, &CloudAccountStore::isBusyChanged);

        QVERIFY(runTask(store.refresh()).succeeded());
        QCOMPARE(values<bool>(busy), (QList<bool>{true, false}));
        QVERIFY(!store.errorMessage());
        // Nothing is being checked any more: the busy text gives way to what was shown before.
        QCOMPARE(store.syncStatus(), QStringLiteral("Not signed in"));
        QVERIFY(m_f->service.requests().isEmpty());
    }

    void refreshAfterOfflineRestoreAdoptsTheUserAndSyncs() {
        m_f->service.addScript(m_ada.id, QStringLiteral("Keynote"), QStringLiteral("From the web"));
        restoreAda();
        auto& store = *m_f->store;
        QCOMPARE(store.syncStatus(), CloudAccountStore::kOfflineRestored);
        // The path is read while the offline account is in scope, and the sync file looked for at
        // the end has to appear inside this account's own folder.
        const QString accountFolder = m_f->library->directory(m_ada.id);
        QSignalSpy status(&store, &CloudAccountStore::syncStatusChanged);
        QList<bool> busyAtStatus;
        // The spy keeps the texts but not the state around them, so this second connection records
        // whether the store was busy at each change.
        connect(&store, &CloudAccountStore::syncStatusChanged, this, [&] { busyAtStatus.append(store.isBusy()); });

        QVERIFY(runTask(store.refresh()).succeeded());
        // The three texts follow the stages: busy is set for a known user, the service's answer is
        // adopted, and the sync ends.
        QCOMPARE(values<QString>(status),
                 (QStringList{CloudAccountStore::kSyncing, CloudAccountStore::kSignedInNotSynced, m_f->syncedNow()}));
        QCOMPARE(busyAtStatus, (QList<bool>{true, true, true})); // busy until the sync has ended
        QVERIFY(!store.isBusy());
        QCOMPARE(*store.user(), m_ada);
        QCOMPARE(store.generation(), 0);
        QCOMPARE(m_f->library->accountID(), std::optional(m_ada.id));
        QCOMPARE(m_f->library->scripts().size(), 1);
        QCOMPARE(m_f->library->scripts().front().title, QStringLiteral("Keynote"));
        QVERIFY(QFileInfo::exists(accountFolder + QStringLiteral("/quillora-sync.json")));
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kMePath), 1);
    }

    // Without a cached user the store starts signed out although it has tokens. The account check
    // still uses them, and the user in its answer is what opens the library scope.
    void refreshWithTokensButNoCachedUserAdoptsTheServicesUser() {
        m_f->storeSession(m_f->service.issueTokens(m_ada.id), std::nullopt);
        auto& store = m_f->makeStore();
        QVERIFY(!store.user());
        QVERIFY(!m_f->library->accountID());

        QVERIFY(runTask(store.refresh()).succeeded());
        QCOMPARE(*store.user(), m_ada);
        QCOMPARE(m_f->library->accountID(), std::optional(m_ada.id));
        QCOMPARE(store.syncStatus(), m_f->syncedNow());
    }

    // Without an access token the session is incomplete, so it is ended locally and no account
    // check is sent. The leftover refresh token is removed, and the generation rises to 1 although
    // no user was shown.
    void refreshWithOnlyARefreshTokenSignsOutWithoutAsking() {
        const auto tokens = m_f->service.issueTokens(m_ada.id);
        m_f->secrets->setString(tokens.refreshToken, SecretKey::refreshToken);
        auto& store = m_f->makeStore();

        QVERIFY(runTask(store.refresh()).succeeded());
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kMePath), 0);
        QVERIFY(!secret(SecretKey::refreshToken));
        QCOMPARE(store.generation(), 1);
        QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
        QVERIFY(!store.isBusy());
    }

    void refreshWhoseTokensBelongToAnotherAccountSignsOut() {
        // Grace's tokens are stored beside Ada as the cached user. Offline the store can't notice
        // and shows Ada; the mismatch comes to light when the service names the owner of the
        // tokens.
        m_f->storeSession(m_f->service.issueTokens(m_grace.id), m_ada);
        auto& store = m_f->makeStore();
        QCOMPARE(*store.user(), m_ada);

        QVERIFY(runTask(store.refresh()).succeeded());
        QVERIFY(!store.user());
        QVERIFY(!m_f->library->accountID());
        QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
        QCOMPARE(store.errorMessage(), std::optional(CloudAccountStore::kAnotherAccount));
        QVERIFY(m_f->secrets->allValues().empty());
        QVERIFY(!store.isBusy());
        // The session ends before any sync, so the scripts of the one account can't end up in the
        // folder of the other.
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kPullPath), 0);
    }

    // Both rows must keep the account. They differ in what the user reads: a service that answers
    // with a failure and one that can't be reached have different messages.
    void refreshThatFailsKeepsTheAccount_data() {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("error");
        QTest::newRow("service unavailable") << false << "This option is unavailable right now.";
        QTest::newRow("offline") << true
                                 << "The account service can't be reached. Your changes are kept on this computer.";
    }
    void refreshThatFailsKeepsTheAccount() {
        QFETCH(bool, offline);
        QFETCH(QString, error);
        restoreAda();
        // Kept for comparison, because a check that failed for reasons other than a refusal must
        // not cost the user the stored session.
        const auto stored = m_f->secrets->allValues();
        if (offline) {
            // Nothing listens on the discard port of the loopback address.
            m_f->store = std::make_unique<CloudAccountStore>(
                *m_f->library, *m_f->playback, QUrl(QStringLiteral("http://127.0.0.1:9")),
                std::make_shared<NetworkCloudTransport>(), m_f->secrets, m_f->time.clock(), m_f->time.timerFactory());
        } else {
            // The text given here does not reach the user, who gets the fixed sentence of the data
            // row instead.
            m_f->service.failNext(FakeAccountService::kMePath, FakeAccountService::detail(503, "Maintenance"));
        }
        // Taken after the branch above, because the offline case replaces the store, and a
        // reference taken earlier would point to the destroyed one.
        auto& store = *m_f->store;

        // The failed check does not fail the task: refresh() reports it through the status and the
        // error message, which are read below.
        QVERIFY(runTask(store.refresh()).succeeded());
        QVERIFY(!store.isBusy());
        // Said when it happens, not left as "Syncing…" with nothing in flight.
        QCOMPARE(store.syncStatus(), QStringLiteral("Sync failed"));
        QCOMPARE(store.errorMessage(), std::optional(error));
        QCOMPARE(*store.user(), m_ada);
        QCOMPARE(m_f->library->accountID(), std::optional(m_ada.id));
        QCOMPARE(m_f->secrets->allValues(), stored);
    }

    void refreshRefusedAfterASignOutDoesNotSignOutAgain() {
        restoreAda();
        auto& store = *m_f->store;
        m_f->service.expireAccessTokens(m_ada.id);
        // With both kinds of token ended, the held check can end only in a refusal, which by
        // itself would lead to a sign-out.
        m_f->service.revokeRefreshTokens(m_ada.id);
        const auto held = m_f->service.holdNext(FakeAccountService::kMePath);
        Outcome<void> checked;
        bool ended = false;
        test::startTask(store.refresh(), &checked, &ended);
        // Waits until the request has reached the service, so that the sign-out happens during the
        // check and not before it.
        QTRY_COMPARE(m_f->service.requestCount(FakeAccountService::kMePath), 1);

        QVERIFY(runTask(store.signOut()).succeeded());
        QCOMPARE(store.generation(), 1);
        held->open();
        QTRY_VERIFY(ended);
        // Still 1: the late refusal belongs to generation 0 and no longer matches. A second
        // sign-out would have raised it to 2.
        QCOMPARE(store.generation(), 1);
        QVERIFY(!store.isBusy());
        QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
    }

    void revokedSessionAsksToSignInAgain_data() {
        QTest::addColumn<bool>("bySync"); // else by the account check
        QTest::newRow("account check") << false;
        QTest::newRow("sync") << true;
    }
    // A session ended by the service can be noticed by the account check or by a sync. Both have
    // to sign out locally and leave a message that asks for a new sign-in.
    void revokedSessionAsksToSignInAgain() {
        QFETCH(bool, bySync);
        restoreAda();
        auto& store = *m_f->store;
        // Brings the library in step with the service first, so that the edit made next is the one
        // change still waiting to be pushed.
        QVERIFY(runTask(store.syncNow()).succeeded());
        // An edit not yet pushed when the service ends the session.
        const QUuid edited = m_f->library->createScript(QStringLiteral("Pending"), QStringLiteral("Kept"));
        m_f->service.expireAccessTokens(m_ada.id);
        m_f->service.revokeRefreshTokens(m_ada.id);

        QVERIFY(runTask(bySync ? store.syncNow() : store.refresh()).succeeded());
        QVERIFY(!store.user());
        QCOMPARE(store.syncStatus(), QStringLiteral("Not signed in"));
        QCOMPARE(store.signInAgainMessage(), std::optional<QString>(QStringLiteral("You need to sign in again.")));
        QVERIFY(m_f->secrets->allValues().empty());
        // It outlasts the next account check, which clears the error line.
        QVERIFY(runTask(store.refresh()).succeeded());
        // The message is kept apart from the error line, so it is still there for a user who did
        // not see the moment it happened.
        QCOMPARE(store.signInAgainMessage(), std::optional<QString>(QStringLiteral("You need to sign in again.")));

        m_f->service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
        // The second argument is false for a sign-in and true for a link to the current account.
        // An ordinary sign-in is enough to end the message.
        const auto signedIn = runTask(m_f->signInThroughBrowser(QStringLiteral("apple"), false));
        QVERIFY2(signedIn.succeeded(), signedIn.errorText().c_str());
        QVERIFY(!store.signInAgainMessage());
        // The edit was kept in the account's library and went out with the sync after the sign-in.
        QCOMPARE(m_f->service.script(m_ada.id, edited).value_or(ScriptWire{}).content, QStringLiteral("Kept"));
    }

    // The user can end the message without signing in. The spy is created once the message is
    // there, so the one change it counts is the dismissal.
    void signInAgainMessageEndsWhenDismissed() {
        restoreAda();
        auto& store = *m_f->store;
        m_f->service.expireAccessTokens(m_ada.id);
        m_f->service.revokeRefreshTokens(m_ada.id);
        QVERIFY(runTask(store.refresh()).succeeded());
        QSignalSpy changes(&store, &CloudAccountStore::signInAgainMessageChanged);
        store.dismissSignInAgainMessage();
        QVERIFY(!store.signInAgainMessage());
        QCOMPARE(changes.size(), 1);
    }

    void refusedSessionOfNobodyShownSaysNothing() {
        // Tokens left without a cached user: nobody was shown as signed in, so nobody is told to sign in again.
        const auto tokens = m_f->service.issueTokens(m_ada.id);
        m_f->storeSession(tokens, std::nullopt);
        auto& store = m_f->makeStore();
        m_f->service.expireAccessTokens(m_ada.id);
        m_f->service.revokeRefreshTokens(m_ada.id);
        QVERIFY(runTask(store.refresh()).succeeded());
        QVERIFY(m_f->secrets->allValues().empty());
        QVERIFY(!store.signInAgainMessage());
    }

    void signInThatCannotKeepItsSessionFails_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in, other account") << true;
    }
    // The exchange with the service works here, but its result can't be stored. The sign-in has to
    // fail as a whole and leave an earlier session, if there is one, as it was.
    void signInThatCannotKeepItsSessionFails() {
        QFETCH(bool, signedIn);
        // A keyring that is locked and whose unlock the user refused: every write fails.
        auto locked = std::make_shared<RefusingSecretStore>();
        // Put into the fixture before the session is stored and the store is made, so that both
        // use the secrets which can later refuse.
        m_f->secrets = locked;
        if (signedIn) {
            m_f->storeSession(m_f->service.issueTokens(m_grace.id), m_grace);
        }
        auto& store = m_f->makeStore();
        // Locked after the restore, so in the second row Grace is signed in normally before Ada's
        // sign-in is tried.
        locked->refusing = true;
        const auto before = m_f->secrets->allValues();
        const std::optional<CloudUser> userBefore = store.user();
        m_f->service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));

        const auto outcome = runTask(m_f->signInThroughBrowser(QStringLiteral("apple"), false));
        // Expected as a user error and not as an API error, since the service accepted the sign-in
        // and the failure is on this computer.
        const auto error = outcome.errorAs<UserError>();
        QVERIFY2(error, outcome.errorText().c_str());
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("Your sign-in could not be saved: the keyring is "
                                                                  "locked or refused access. Unlock your keyring and "
                                                                  "try again."));
        QCOMPARE(store.user(), userBefore);
        // The generation has not moved, so bindings taken before the failed attempt are still
        // current and work in progress under them is not cancelled.
        QCOMPARE(store.generation(), 0);
        QVERIFY(!store.isBusy());
        QCOMPARE(m_f->secrets->allValues(), before);
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kPullPath), 0);

        // Unlocked, the same sign-in works.
        locked->refusing = false;
        // This is a complete new sign-in with its own start URL and code. Nothing of the failed
        // attempt has to be cleaned up before it.
        const auto again = runTask(m_f->signInThroughBrowser(QStringLiteral("apple"), false));
        QVERIFY2(again.succeeded(), again.errorText().c_str());
        QCOMPARE(*store.user(), m_ada);
        QVERIFY(store.vault().hasCompleteAuthSession());
    }

    // --- start URLs ---

    void signInURLCarriesItsQueryInOrder() {
        auto& store = m_f->makeStore();
        // Holds characters that would split or end a query if they were sent as they are, and a
        // letter outside ASCII, so a missing encoding step changes the value that comes back.
        const QString state = QStringLiteral("a b&c=d+e/f?g%h#é");
        const QUrl url =
            store.makeSignInURL(QStringLiteral("apple"), QStringLiteral("challenge-1"), state, store.sessionBinding());
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.path(), QStringLiteral("/api/v1/auth/connect/start"));
        // In the expected text the space becomes %20, the ampersand %26, the equals sign %3D, the
        // plus sign %2B, the percent sign %25, the hash %23, and é its two UTF-8 bytes %C3%A9. The
        // slash and the question mark may stand in a query unencoded.
        QCOMPARE(
            url.query(QUrl::FullyEncoded),
            QStringLiteral("provider=apple&redirect_uri=raveririruvivaz://auth/callback&code_challenge="
                           "challenge-1&code_challenge_method=S256&client_state=a%20b%26c%3Dd%2Be/f?g%25h%23%C3%A9"));
        const QUrlQuery query(url);
        // Decoding has to give back the exact state, since the callback is matched against the
        // value that was sent out.
        QCOMPARE(query.queryItemValue(QStringLiteral("client_state"), QUrl::FullyDecoded), state);
        QVERIFY(m_f->service.requests().isEmpty());
    }

    void startURLsRefuseAStaleBinding() {
        restoreAda();
        auto& store = *m_f->store;
        const SessionBinding old = store.sessionBinding();
        store.signOutLocally(old);
        // makeSignInURL() is a plain function and throws at the call. makeLinkURL() is a task, so
        // below the same refusal is read from its outcome.
        QVERIFY_THROWS_EXCEPTION(CancellationError, (void)store.makeSignInURL("apple", "c", "s", old));

        // Linking needs a signed-in binding; neither sends anything.
        for (const SessionBinding& binding : {old, store.sessionBinding()}) {
            const auto link = runTask(store.makeLinkURL("google", "c", "s", binding));
            QVERIFY2(link.errorAs<CancellationError>(), link.errorText().c_str());
        }
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kLinkStartPath), 0);
    }

    // A link starts with a request, because the service makes the URL. The session can end while
    // the answer is on its way, and then the URL is discarded.
    void linkURLIsTheServicesAndDroppedAfterASessionChange() {
        restoreAda();
        auto& store = *m_f->store;
        // An S256 challenge is a 32-byte digest in base64url without padding, which makes 43
        // characters, so the placeholder has the length of a real one.
        const auto link =
            runTask(store.makeLinkURL("google", QString(43, QLatin1Char('c')), "state-1", store.sessionBinding()));
        QVERIFY2(link.succeeded(), link.errorText().c_str());
        QCOMPARE(link.value->path(), QStringLiteral("/api/v1/auth/connect/start"));
        QCOMPARE(QUrlQuery(*link.value).queryItemValue(QStringLiteral("client_state")), QStringLiteral("state-1"));

        const auto held = m_f->service.holdNext(FakeAccountService::kLinkStartPath);
        Outcome<QUrl> late;
        bool ended = false;
        test::startTask(store.makeLinkURL("google", QString(43, QLatin1Char('c')), "state-2", store.sessionBinding()),
                        &late, &ended);
        // The first link request has already been counted, so 2 means that the held one has
        // arrived and the sign-out below falls into the middle of it.
        QTRY_COMPARE(m_f->service.requestCount(FakeAccountService::kLinkStartPath), 2);
        store.signOutLocally(store.sessionBinding());
        held->open();
        QTRY_VERIFY(ended);
        QVERIFY2(late.errorAs<CancellationError>(), late.errorText().c_str());
    }

    // --- completeSignIn() ---

    void signInThroughTheBrowserStoresTheSessionAndSyncs() {
        m_f->service.addScript(m_ada.id, QStringLiteral("Keynote"), QStringLiteral("From the web"));
        auto& store = m_f->makeStore();
        m_f->service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
        QSignalSpy status(&store, &CloudAccountStore::syncStatusChanged);

        const auto signedIn = runTask(m_f->signInThroughBrowser(QStringLiteral("apple"), false));
        QVERIFY2(signedIn.succeeded(), signedIn.errorText().c_str());
        // The first text is the one for checking, not for syncing, because busy is set while no
        // user is present. The user is adopted after that, and the sync follows.
        QCOMPARE(values<QString>(status),
                 (QStringList{CloudAccountStore::kChecking, CloudAccountStore::kSignedInNotSynced, m_f->syncedNow()}));
        QCOMPARE(*store.user(), m_ada);
        // An accepted sign-in starts a new generation, so bindings taken while signed out become
        // stale.
        QCOMPARE(store.generation(), 1);
        QVERIFY(!store.isBusy());
        QVERIFY(!store.errorMessage());
        QCOMPARE(m_f->library->accountID(), std::optional(m_ada.id));
        QCOMPARE(m_f->library->scripts().size(), 1);
        QVERIFY(m_f->service.isAccessTokenValid(*secret(SecretKey::accessToken)));
        QVERIFY(m_f->service.isRefreshTokenValid(*secret(SecretKey::refreshToken)));
        QCOMPARE(store.vault().cachedUser(), std::optional(m_ada));
        // The exchange carried no authorization.
        QVERIFY(!m_f->service.requests(FakeAccountService::kExchangePath).front().header("Authorization"));
    }

    void refusedExchangeStoresNothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("wrong verifier") << "verifier";
        QTest::newRow("code used twice") << "reused";
        QTest::newRow("other redirect address") << "redirect";
    }
    // Each row spoils one part of an otherwise correct exchange. The service has to answer 400,
    // and the store must not keep anything of the attempt.
    void refusedExchangeStoresNothing() {
        QFETCH(QString, fault);
        auto& store = m_f->makeStore();
        m_f->service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
        // The verifier stays with the test and just the challenge derived from it goes into the
        // URL, so the exchange can prove that it comes from whoever started the sign-in.
        const QString verifier = NativeOAuthProof::randomValue();
        const QUrl startURL =
            store.makeSignInURL("apple", NativeOAuthProof::challenge(verifier), "state-1", store.sessionBinding());
        const auto callback = runTask(FakeAccountService::openInBrowser(startURL));
        const QString code = NativeOAuthProof::code(*callback.value, QStringLiteral("state-1"));
        // A code works once. This row uses it up in a real sign-in and signs out again, so the
        // second use starts from the signed-out state like the other rows.
        if (fault == QLatin1String("reused")) {
            QVERIFY(
                runTask(store.completeSignIn(code, verifier, AccessAPI::kCallbackURL, store.sessionBinding(), false))
                    .succeeded());
            store.signOutLocally(store.sessionBinding());
        }
        // The starting value depends on the row: the sign-in and the sign-out above have raised it
        // to 2 for the reused code, while the other rows are still at 0.
        const std::int64_t generation = store.generation();

        const auto outcome = runTask(store.completeSignIn(
            code, fault == QLatin1String("verifier") ? NativeOAuthProof::randomValue() : verifier,
            fault == QLatin1String("redirect") ? QStringLiteral("https://elsewhere.test/cb") : AccessAPI::kCallbackURL,
            store.sessionBinding(), false));
        const auto error = outcome.errorAs<CloudAPIError>();
        QVERIFY2(error, outcome.errorText().c_str());
        QCOMPARE(error->status(), 400);
        QVERIFY(!store.isBusy());
        QVERIFY(!store.user());
        QCOMPARE(store.generation(), generation);
        QVERIFY(m_f->secrets->allValues().empty());
    }

    void signInWithAStaleBindingSendsNothing() {
        auto& store = m_f->makeStore();
        const SessionBinding old = store.sessionBinding();
        // Signing out raises the generation even when nobody is signed in, which makes the binding
        // taken before it stale.
        QVERIFY(runTask(store.signOut()).succeeded());
        const auto outcome = runTask(store.completeSignIn("code", "verifier", AccessAPI::kCallbackURL, old, false));
        QVERIFY2(outcome.errorAs<CancellationError>(), outcome.errorText().c_str());
        QVERIFY(!store.isBusy());
        // The binding is checked before the exchange, so the one-time code is not used up for a
        // session that has already ended.
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kExchangePath), 0);
    }

    void exchangeAnsweredAfterASessionChangeIsDropped() {
        auto& store = m_f->makeStore();
        m_f->service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
        const auto held = m_f->service.holdNext(FakeAccountService::kExchangePath);
        Outcome<void> outcome;
        bool ended = false;
        test::startTask(m_f->signInThroughBrowser(QStringLiteral("apple"), false), &outcome, &ended);
        // The exchange has reached the service and its answer is held. The sign-out that follows
        // ends the session for which the exchange was started.
        QTRY_COMPARE(m_f->service.requestCount(FakeAccountService::kExchangePath), 1);
        QVERIFY(runTask(store.signOut()).succeeded());
        held->open();
        QTRY_VERIFY(ended);
        QVERIFY2(outcome.errorAs<CancellationError>(), outcome.errorText().c_str());
        QVERIFY(!store.user());
        QVERIFY(!store.isBusy());
        // The late answer carried valid tokens, and they must not be stored, or the next launch
        // would restore a session that the user had given up.
        QVERIFY(m_f->secrets->allValues().empty());
    }

    // Ada tries to link an identity that is already Grace's. The service refuses with 409, and
    // Ada's session, tokens and status remain as they were before the attempt.
    void linkThatMeetsAnotherAccountIsRefused() {
        const auto tokens = restoreAda();
        auto& store = *m_f->store;
        m_f->service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("grace-google"));
        const auto stored = m_f->secrets->allValues();

        const auto outcome = runTask(m_f->signInThroughBrowser(QStringLiteral("google"), true));
        const auto error = outcome.errorAs<CloudAPIError>();
        QVERIFY2(error, outcome.errorText().c_str());
        QCOMPARE(*error, CloudAPIError(409, QStringLiteral("That sign-in identity belongs to another account.")));
        // The text that the busy state had replaced is put back, since the refused link changed
        // nothing about the account.
        QCOMPARE(store.syncStatus(), QStringLiteral("Offline account restored"));
        QCOMPARE(m_f->secrets->allValues(), stored);
        QCOMPARE(*store.user(), m_ada);
        QCOMPARE(store.generation(), 0);
        QVERIFY(!store.isBusy());
        QCOMPARE(m_f->service.identityOwner("google", "grace-google"), std::optional(m_grace.id));
        Q_UNUSED(tokens)
    }

    void linkOfANewIdentityRenewsTheSessionInTheSameScope() {
        const auto tokens = restoreAda();
        auto& store = *m_f->store;
        // Created in Ada's scope before the link, so that it can show both that the library did
        // not change accounts and that the sync afterwards sends local work.
        const QUuid local = m_f->library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        m_f->service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("ada-google"));
        QSignalSpy scope(m_f->library.get(), &ScriptLibrary::scriptsChanged);

        const auto outcome = runTask(m_f->signInThroughBrowser(QStringLiteral("google"), true));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(m_f->service.identityOwner("google", "ada-google"), std::optional(m_ada.id));
        QVERIFY(*secret(SecretKey::accessToken) != tokens.accessToken);
        // The user is the same, but the link brought new tokens, so it counts as a new session and
        // ends the bindings of the old one.
        QCOMPARE(store.generation(), 1);
        QCOMPARE(*store.user(), m_ada);
        QVERIFY(m_f->library->document(local));        // the scope stayed: the draft is still here
        QVERIFY(m_f->service.script(m_ada.id, local)); // and the sync pushed it
        QCOMPARE(store.syncStatus(), m_f->syncedNow());
    }

    // A sign-in, unlike a link, may change the account. The store moves on to Grace with her
    // scripts and her cached user without signing Ada out first.
    void signInAsAnotherAccountReplacesTheSession() {
        restoreAda();
        auto& store = *m_f->store;
        m_f->service.addScript(m_grace.id, QStringLiteral("Grace's talk"), QStringLiteral("Hello"));
        m_f->service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("grace-google"));

        const auto outcome = runTask(m_f->signInThroughBrowser(QStringLiteral("google"), false));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*store.user(), m_grace);
        QCOMPARE(store.generation(), 1);
        QCOMPARE(m_f->library->accountID(), std::optional(m_grace.id));
        QCOMPARE(m_f->library->scripts().front().title, QStringLiteral("Grace's talk"));
        QCOMPARE(store.vault().cachedUser(), std::optional(m_grace));
        // Ada's session is replaced locally and no logout is sent for it.
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kLogoutPath), 0);
    }

    void signOutDuringTheSignInSyncCancelsIt() {
        auto& store = m_f->makeStore();
        m_f->service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
        // Holding the pull stops the sign-in in its last stage: the tokens are stored, the user is
        // adopted, and the sync waits for its answer.
        const auto held = m_f->service.holdNext(FakeAccountService::kPullPath);
        Outcome<void> outcome;
        bool ended = false;
        test::startTask(m_f->signInThroughBrowser(QStringLiteral("apple"), false), &outcome, &ended);
        QTRY_COMPARE(m_f->service.requestCount(FakeAccountService::kPullPath), 1);
        QVERIFY(secret(SecretKey::accessToken)); // stored before the sync began
        QVERIFY(store.isBusy());

        QVERIFY(runTask(store.signOut()).succeeded());
        held->open();
        QTRY_VERIFY(ended);
        // The sign-in task itself ends as cancelled, so its caller does not take an account that
        // has been signed out since for a finished sign-in.
        QVERIFY2(outcome.errorAs<CancellationError>(), outcome.errorText().c_str());
        QVERIFY(!store.isBusy());
        QVERIFY(m_f->secrets->allValues().empty());
        QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
    }

    // --- signOut() ---

    void signOutEndsTheSessionWhateverTheServiceSays_data() {
        QTest::addColumn<int>("logoutStatus"); // 0: the service's own answer
        QTest::newRow("accepted") << 0;
        QTest::newRow("service error") << 500;
        QTest::newRow("refused") << 401;
    }
    // The local session ends whatever the logout request brings, since a user who signs out must
    // not stay signed in because the service is failing.
    void signOutEndsTheSessionWhateverTheServiceSays() {
        QFETCH(int, logoutStatus);
        const auto tokens = restoreAda();
        auto& store = *m_f->store;
        // Creates the coordinator, which is absent in a store that has not synced, so that its
        // removal at the sign-out can be checked.
        QVERIFY(runTask(store.syncNow()).succeeded());
        QVERIFY(store.coordinator());
        // A refusal comes twice: once before the shared refresh and once after it.
        for (int i = 0; i < (logoutStatus == 401 ? 2 : logoutStatus != 0 ? 1 : 0); ++i) {
            // Queues two failures for 401, one for 500 and none for 0, so that the retry after a
            // refresh meets a refusal as well.
            m_f->service.failNext(FakeAccountService::kLogoutPath, FakeAccountService::detail(logoutStatus, "No"));
        }
        QSignalSpy busy(&store, &CloudAccountStore::isBusyChanged);

        QVERIFY(runTask(store.signOut()).succeeded());
        // A 401 leads to a token refresh and one retry, which makes two requests. A 500 is not
        // repeated.
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kLogoutPath), logoutStatus == 401 ? 2 : 1);
        // Only an accepted logout ended the session at the service.
        QCOMPARE(m_f->service.isAccessTokenValid(tokens.accessToken), logoutStatus != 0);
        QVERIFY(m_f->secrets->allValues().empty());
        QVERIFY(!store.user());
        QVERIFY(!store.coordinator());
        QVERIFY(!m_f->library->accountID());
        QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
        QCOMPARE(store.generation(), 1);
        // Signing out does not go through the busy state, unlike the account check or the
        // deletion.
        QCOMPARE(busy.size(), 0);
    }

    void signOutWhileSignedOutSendsNothing() {
        // A refresh token without an access token is not a session that could be ended at the
        // service, but signing out still has to remove it from this computer.
        m_f->secrets->setString(QStringLiteral("left-over"), SecretKey::refreshToken);
        auto& store = m_f->makeStore();
        QVERIFY(runTask(store.signOut()).succeeded());
        QVERIFY(m_f->service.requests().isEmpty());
        QVERIFY(m_f->secrets->allValues().empty());
        QCOMPARE(store.generation(), 1);
        QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
    }

    // The logout request of the old session is still unanswered when another account signs in. Its
    // late answer has to leave the new session alone, because by then the binding it started with
    // is stale.
    void signInDuringTheLogoutRequestKeepsTheNewSession() {
        restoreAda();
        auto& store = *m_f->store;
        m_f->service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("grace-google"));
        const auto held = m_f->service.holdNext(FakeAccountService::kLogoutPath);
        Outcome<void> signedOut;
        bool ended = false;
        test::startTask(store.signOut(), &signedOut, &ended);
        QTRY_COMPARE(m_f->service.requestCount(FakeAccountService::kLogoutPath), 1);

        const auto signedIn = runTask(m_f->signInThroughBrowser(QStringLiteral("google"), false));
        QVERIFY2(signedIn.succeeded(), signedIn.errorText().c_str());
        held->open();
        QTRY_VERIFY(ended);
        QCOMPARE(*store.user(), m_grace);
        QCOMPARE(m_f->library->accountID(), std::optional(m_grace.id));
        // Asks the service about the stored token, which shows that the logout ended Ada's session
        // and not Grace's.
        QVERIFY(m_f->service.isAccessTokenValid(*secret(SecretKey::accessToken)));
    }

    // --- deleteAccount() ---

    void deleteAccountRemovesItsFolderAndTokens() {
        // Read before Ada is restored, while the library still shows the guest scripts. After the
        // deletion the library has to return to exactly this list.
        const auto guestScripts = m_f->library->scripts();
        restoreAda();
        auto& store = *m_f->store;
        m_f->library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        QVERIFY(runTask(store.syncNow()).succeeded());
        // The path has to be kept now, as it is needed to look for the folder after the account
        // has gone.
        const QString accountFolder = m_f->library->directory(m_ada.id);
        QVERIFY(QFileInfo::exists(accountFolder + QStringLiteral("/library.json")));
        QVERIFY(secret(SecretKey::cachedUser));
        // Both spies start after the sync above, so the lists below hold the changes made by the
        // deletion alone.
        QSignalSpy busy(&store, &CloudAccountStore::isBusyChanged);
        QSignalSpy status(&store, &CloudAccountStore::syncStatusChanged);

        QVERIFY(runTask(store.deleteAccount()).succeeded());
        QVERIFY(!m_f->service.hasAccount(m_ada.id));
        QVERIFY(!QFileInfo::exists(accountFolder));
        // Nothing of the deleted account stays, its e-mail address and id included.
        QVERIFY(m_f->secrets->allValues().empty());
        QVERIFY(!store.user());
        QVERIFY(!m_f->library->accountID());
        QVERIFY(m_f->library->scripts() == guestScripts);
        QCOMPARE(values<QString>(status), (QStringList{CloudAccountStore::kSyncing, CloudAccountStore::kNotSignedIn}));
        QCOMPARE(values<bool>(busy), (QList<bool>{true, false}));
        QCOMPARE(store.generation(), 1);

        // A new store on the same secrets and library stands for the next launch, where nothing
        // may be left to restore.
        auto& next = m_f->makeStore();
        QVERIFY(!next.user());
    }

    // The message depends on the status code: 503 has a sentence of its own, while 500 gets the
    // general one with the number in it. The service's own text is not shown in either case.
    void deleteAccountFailureKeepsTheAccount_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("503") << 503 << "This option is unavailable right now.";
        QTest::newRow("500") << 500 << "The server returned an error (500).";
    }
    void deleteAccountFailureKeepsTheAccount() {
        QFETCH(int, status);
        QFETCH(QString, error);
        const auto tokens = restoreAda();
        auto& store = *m_f->store;
        m_f->service.failNext(FakeAccountService::kAccountPath, FakeAccountService::detail(status, "Maintenance"));
        const auto stored = m_f->secrets->allValues();

        // A failed deletion is reported through the error message and not thrown, so the task
        // itself succeeds.
        QVERIFY(runTask(store.deleteAccount()).succeeded());
        QCOMPARE(store.errorMessage(), std::optional(error));
        // Nothing is in flight: the status is the one shown before the attempt, not "Syncing…".
        QCOMPARE(store.syncStatus(), QStringLiteral("Offline account restored"));
        QCOMPARE(*store.user(), m_ada);
        QCOMPARE(m_f->library->accountID(), std::optional(m_ada.id));
        QCOMPARE(m_f->secrets->allValues(), stored);
        // The attempt has started a new generation although the account stays. Work bound to the
        // earlier one is cancelled, and the same user goes on under generation 1 with the same
        // tokens.
        QCOMPARE(store.generation(), 1);
        QVERIFY(!store.isBusy());
        QVERIFY(m_f->service.hasAccount(m_ada.id));
        Q_UNUSED(tokens)
    }

    // Without an account the call returns before it sets busy or changes the generation, so
    // observers do not notice it.
    void deleteAccountWhileSignedOutDoesNothing() {
        auto& store = m_f->makeStore();
        QSignalSpy busy(&store, &CloudAccountStore::isBusyChanged);
        QVERIFY(runTask(store.deleteAccount()).succeeded());
        QCOMPARE(busy.size(), 0);
        QCOMPARE(store.generation(), 0);
        QVERIFY(m_f->service.requests().isEmpty());
    }

    // --- adoptGuestScripts() ---

    void adoptingWhileSignedOutAsksForASignIn() {
        auto& store = m_f->makeStore();
        QSignalSpy busy(&store, &CloudAccountStore::isBusyChanged);
        const auto added = runTask(store.adoptGuestScripts());
        // Zero means that nothing was added, and the reason is in the error message. The call does
        // not throw, so a caller has to look at both.
        QCOMPARE(*added.value, 0);
        QCOMPARE(store.errorMessage(), std::optional(CloudAccountStore::kSignInBeforeAdopting));
        QCOMPARE(busy.size(), 0);
    }

    void adoptedGuestScriptsAreSynced() {
        // Created before Ada is restored and therefore in the guest library. After the restore the
        // same call would put it into her account.
        const QUuid guest = m_f->library->createScript(QStringLiteral("Guest talk"), QStringLiteral("Offline"));
        // All guest scripts are adopted, not just the one made here, so the expected number is
        // counted.
        const int guestScripts = static_cast<int>(m_f->library->scripts().size());
        restoreAda();
        auto& store = *m_f->store;
        QSignalSpy status(&store, &CloudAccountStore::syncStatusChanged);

        const auto added = runTask(store.adoptGuestScripts());
        QCOMPARE(*added.value, guestScripts);
        QVERIFY(!store.isBusy());
        QCOMPARE(values<QString>(status), (QStringList{CloudAccountStore::kSyncing, m_f->syncedNow()}));
        QCOMPARE(m_f->service.liveScripts(m_ada.id).size(), static_cast<size_t>(guestScripts));
        QCOMPARE(m_f->service.script(m_ada.id, guest)->title, QStringLiteral("Guest talk"));

        // A second time there is nothing left to add, and no sync.
        m_f->service.clearRequests();
        QCOMPARE(*runTask(store.adoptGuestScripts()).value, 0);
        QVERIFY(m_f->service.requests().isEmpty());
    }

    void adoptingFromAnUnreadableGuestLibraryReportsIt() {
        restoreAda();
        auto& store = *m_f->store;
        // The guest library is spoiled after the restore, so Ada's own library is in use and the
        // fault is met when the guest scripts are read for adoption.
        m_f->folder.write(QStringLiteral("library.json"), "{ not json");
        const auto added = runTask(store.adoptGuestScripts());
        QCOMPARE(*added.value, 0);
        QVERIFY(store.errorMessage());
        // The store passes on the library's own message, which names the real reason, instead of
        // one about the account service.
        QCOMPARE(store.errorMessage(), m_f->library->errorMessage());
        QVERIFY(!store.isBusy());
        // With nothing added there is nothing to send, so no sync follows a failed adoption.
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kPullPath), 0);
    }
};

QTEST_GUILESS_MAIN(TestCloudAccountStoreOperations)
#include "tst_cloudaccountstoreoperations.moc"
