// Whole account flows across launches of the application, against the fake account service through the real
// requester and transport: browser sign-in, guest adoption, edits synced after the wait, a linked sign-in
// method, the offline restore at the next launch with the session's tokens in every state, and deletion.
#include "AccountStoreFixture.h"
#include "TaskRunner.h"
#include "cloud/SecretKey.h"

#include <QFileInfo>
#include <QTest>

using namespace quillora;
using namespace std::chrono_literals;
using quillora::test::AccountStoreFixture;
using quillora::test::FakeAccountService;
using quillora::test::runTask;

class TestAccountJourney : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountStoreFixture> m_f;

private slots:
    void init() { m_f = std::make_unique<AccountStoreFixture>(); }
    void cleanup() { m_f.reset(); }

    void launchWithAStoredSession_data() {
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("valid") << "valid" << true << 0;
        QTest::newRow("access token expired") << "expired" << true << 1;
        QTest::newRow("refresh refused") << "revoked" << false << 1;
    }
    void launchWithAStoredSession() {
        QFETCH(QString, tokens);
        QFETCH(bool, signedIn);
        QFETCH(int, refreshes);
        const CloudUser ada = m_f->service.addUser(QStringLiteral("ada@example.com"));
        m_f->service.addScript(ada.id, QStringLiteral("Keynote"), QStringLiteral("From the web"));
        const auto issued = m_f->service.issueTokens(ada.id);
        m_f->storeSession(issued, ada);
        if (tokens != QLatin1String("valid")) {
            m_f->service.expireAccessTokens(ada.id);
        }
        if (tokens == QLatin1String("revoked")) {
            m_f->service.revokeRefreshTokens(ada.id);
        }

        // The launch restores the account offline, without a request; the account check follows.
        auto& store = m_f->makeStore();
        QCOMPARE(store.syncStatus(), CloudAccountStore::kOfflineRestored);
        QCOMPARE(m_f->library->accountID(), std::optional(ada.id));
        QVERIFY(m_f->service.requests().isEmpty());
        QVERIFY(runTask(store.refresh()).succeeded());

        QCOMPARE(m_f->service.requestCount(FakeAccountService::kRefreshPath), refreshes);
        QCOMPARE(store.user().has_value(), signedIn);
        QVERIFY(!store.isBusy());
        if (signedIn) {
            QCOMPARE(store.generation(), 0); // a refresh is no new session
            QCOMPARE(store.syncStatus(), m_f->syncedNow());
            QCOMPARE(m_f->library->scripts().front().title, QStringLiteral("Keynote"));
            const auto access = m_f->secrets->string(SecretKey::accessToken);
            QVERIFY(m_f->service.isAccessTokenValid(*access));
            QCOMPARE(*access != issued.accessToken, refreshes > 0);
        } else {
            QCOMPARE(store.generation(), 1);
            QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
            QVERIFY(!m_f->library->accountID());
            QVERIFY(m_f->secrets->allValues().empty());
            QCOMPARE(m_f->service.requestCount(FakeAccountService::kPullPath), 0);
        }
    }

    void accountFromSignInToDeletion() {
        // First launch, signed out: a script written as a guest.
        auto* store = &m_f->makeStore();
        const QUuid guestTalk = m_f->library->createScript(QStringLiteral("Guest talk"), QStringLiteral("Hello"));
        const auto guestScripts = m_f->library->scripts();

        // Signing in with an identity the service does not know yet makes a new account.
        m_f->service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("new-apple"));
        auto outcome = runTask(m_f->signInThroughBrowser(QStringLiteral("apple"), false));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        const auto owner = m_f->service.identityOwner(QStringLiteral("apple"), QStringLiteral("new-apple"));
        QVERIFY(owner);
        QCOMPARE(store->user()->id, *owner);
        QVERIFY(m_f->library->scripts().isEmpty());

        // The guest scripts join the account and reach the service.
        QCOMPARE(*runTask(store->adoptGuestScripts()).value, static_cast<int>(guestScripts.size()));
        QCOMPARE(m_f->service.script(*owner, guestTalk)->content, QStringLiteral("Hello"));

        // An edit reaches the service 1.5 s later.
        m_f->library->updateScript(guestTalk, QStringLiteral("Guest talk"), QStringLiteral("Hello again"));
        m_f->time.advance(1500ms);
        QTRY_COMPARE(m_f->service.script(*owner, guestTalk)->content, QStringLiteral("Hello again"));
        QTRY_COMPARE(store->syncStatus(), m_f->syncedNow());

        // A second sign-in method for the same account.
        m_f->service.setBrowserIdentity(QStringLiteral("google"), QStringLiteral("new-google"));
        outcome = runTask(m_f->signInThroughBrowser(QStringLiteral("google"), true));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(m_f->service.identityOwner(QStringLiteral("google"), QStringLiteral("new-google")), owner);

        // Next launch: the account comes back offline; meanwhile another device edited the script.
        m_f->store.reset();
        m_f->service.editScript(*owner, guestTalk, [](ScriptWire& record) { record.content = "From the phone"; });
        store = &m_f->makeStore();
        QCOMPARE(store->syncStatus(), CloudAccountStore::kOfflineRestored);
        QCOMPARE(m_f->library->document(guestTalk)->content, QStringLiteral("Hello again"));
        QVERIFY(runTask(store->refresh()).succeeded());
        QCOMPARE(m_f->library->document(guestTalk)->content, QStringLiteral("From the phone"));

        // Deleting the account removes it at the service and here, and shows the guest scripts again.
        const QString accountFolder = m_f->library->directory(*owner);
        QVERIFY(QFileInfo::exists(accountFolder));
        QVERIFY(runTask(store->deleteAccount()).succeeded());
        QVERIFY(!m_f->service.hasAccount(*owner));
        QVERIFY(!QFileInfo::exists(accountFolder));
        QVERIFY(m_f->library->scripts() == guestScripts);

        // And the launch after that starts signed out, without asking the service anything.
        m_f->service.clearRequests();
        store = &m_f->makeStore();
        QVERIFY(!store->user());
        QVERIFY(runTask(store->refresh()).succeeded());
        QVERIFY(m_f->service.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAccountJourney)
#include "tst_accountjourney.moc"
