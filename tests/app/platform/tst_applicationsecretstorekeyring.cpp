// quillora-test-env: keyring-private
#include "FakeAccountService.h"
#include "KeyringControl.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "account/CloudAccountStoreFactory.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "platform/ApplicationSecretStore.h"
#include "platform/SecretServiceStore.h"
#include "playback/PlaybackController.h"
#include "json/CloudJSON.h"

#include <QDBusConnectionInterface>
#include <QTest>

using namespace quillora;

// The application's store over a real gnome-keyring that owns its name on a bus with no activation file for
// it, as when a password manager or the session provides the Secret Service. The keyring's unlock prompt
// cannot appear on this bus, which the keyring treats as refused.
class TestApplicationSecretStoreKeyring : public QObject {
    Q_OBJECT

    SecretServiceStore m_keyring;

    void saveSession(const CloudUser& user) {
        QVERIFY(m_keyring.setString(QStringLiteral("access-7"), SecretKey::accessToken));
        QVERIFY(m_keyring.setString(QStringLiteral("refresh-7"), SecretKey::refreshToken));
        QVERIFY(m_keyring.setString(QString::fromUtf8(CloudJSON::serialize(user.toJson())), SecretKey::cachedUser));
    }

    static CloudUser ada() {
        CloudUser user;
        user.id = QUuid(QStringLiteral("6f1c2b3a-0000-4000-8000-00000000aaaa"));
        user.email = QStringLiteral("ada@example.com");
        return user;
    }

private slots:
    void initTestCase() {
        QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(test::kSecretsName));
        // The bus cannot start it by name: there is no activation file.
        const QDBusReply<void> started = QDBusConnection::sessionBus().interface()->startService(test::kSecretsName);
        QVERIFY(!started.isValid());
    }

    void init() {
        QVERIFY(test::unlockKeyring());
        m_keyring.removeAll(QString());
    }

    void aProviderWithoutActivationFileIsTheKeyring() {
        ApplicationSecretStore store;
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::keyring);
        QCOMPARE(store.storageNote(), std::nullopt);
        QVERIFY(store.setString(QStringLiteral("a1"), SecretKey::accessToken));
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(true));
        QCOMPARE(m_keyring.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("a1")));
    }

    // A saved sign-in in a keyring that is locked at launch: the refused unlock is said in words where a
    // revoked session is, the items stay, and unlocking later restores the sign-in.
    void aLockedSavedSignInIsSaidAndRestoredOnUnlock() {
        saveSession(ada());
        QVERIFY(test::lockKeyring());
        test::PromptCounter prompts;
        QVERIFY(prompts.isWatching());
        test::TempFolder folder;
        ScriptLibrary library(folder.path());
        PlaybackController playback;
        const auto account =
            CloudAccountStoreFactory::makeForApplication(library, playback, QUrl(QStringLiteral("https://api.test")));
        const auto secrets = std::dynamic_pointer_cast<ApplicationSecretStore>(account->vault().store());
        QVERIFY(secrets);
        QTRY_COMPARE(secrets->backing(), ApplicationSecretStore::Backing::locked);
        QVERIFY(!account->user());
        const QString locked = QStringLiteral(
            "Your keyring is locked, so your saved sign-in can't be used. Unlock your keyring to restore it.");
        QCOMPARE(account->signInAgainMessage(), std::optional<QString>(locked));
        // One unlock prompt for the launch, whatever the launch reads.
        QCOMPARE(prompts.take(), 1);
        // The account check of the launch asks nothing more.
        test::runTask(account->refresh());
        QCOMPARE(prompts.take(), 0);
        // Another refused attempt (the user opened the sheet) asks once and changes nothing.
        secrets->retry();
        QCOMPARE(prompts.take(), 1);
        QCOMPARE(secrets->backing(), ApplicationSecretStore::Backing::locked);
        QVERIFY(!account->user());

        QVERIFY(test::unlockKeyring());
        QTRY_COMPARE(secrets->backing(), ApplicationSecretStore::Backing::keyring);
        QTRY_COMPARE(account->user(), std::optional<CloudUser>(ada()));
        QCOMPARE(account->signInAgainMessage(), std::nullopt);
        // (The restored account is then checked and synced, as below in anUnlockThatRestoresTheSignInChecksAndSyncs.)
        // The refused attempts left every item as it was.
        QCOMPARE(m_keyring.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("access-7")));
        QCOMPARE(m_keyring.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-7")));
        QVERIFY(m_keyring.string(SecretKey::cachedUser));
    }

    // Written before the keyring answered, refused by the locked keyring, kept in memory, and handed over once
    // the keyring is unlocked.
    void theHandOverKeepsTheMemoryCopyUntilTheKeyringTakesIt() {
        QVERIFY(test::lockKeyring());
        ApplicationSecretStore store;
        QCOMPARE(store.backing(), ApplicationSecretStore::Backing::pending);
        QVERIFY(store.setString(QStringLiteral("early"), SecretKey::accessToken));
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::locked);
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("early")));

        QVERIFY(test::unlockKeyring());
        QCOMPARE(m_keyring.string(SecretKey::accessToken), std::nullopt);
        store.retry(); // the user acts
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::keyring);
        QCOMPARE(m_keyring.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("early")));
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("early")));
    }

    // A write the locked keyring refuses is reported, written once the keyring is unlocked, and a later
    // unlocked write goes through.
    void aRefusedWriteIsReported() {
        ApplicationSecretStore store;
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::keyring);
        QVERIFY(test::lockKeyring());
        store.setString(QStringLiteral("a1"), SecretKey::accessToken);
        store.setString(QStringLiteral("r1"), SecretKey::refreshToken);
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(false));
        QVERIFY(test::unlockKeyring());
        QTRY_COMPARE(m_keyring.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("r1")));
        QCOMPARE(m_keyring.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("a1")));
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::keyring);
        store.setString(QStringLiteral("a2"), SecretKey::accessToken);
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(true));
        QCOMPARE(m_keyring.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("a2")));
    }

    // The keyring is locked while the application runs, and then the tokens rotate or the user signs out.
    // The keyring is not asked to unlock for it; the change is kept in memory, a read (the account sheet)
    // does not take the keyring's older items over it, and unlocking writes it, so that the next start reads
    // it and not the retired session.
    void aWriteTheLockedKeyringRefusesIsKeptUntilItIsUnlocked_data() {
        QTest::addColumn<std::optional<QString>>("access");
        QTest::addColumn<std::optional<QString>>("refresh");
        QTest::addColumn<QString>("note");
        QTest::newRow("the tokens rotate")
            << std::optional<QString>(QStringLiteral("access-8")) << std::optional<QString>(QStringLiteral("refresh-8"))
            << QStringLiteral("Your keyring is locked, so your sign-in is not saved in it. Unlock your keyring to "
                              "save it; until then it lasts until you quit.");
        QTest::newRow("signed out") << std::optional<QString>() << std::optional<QString>()
                                    << QStringLiteral("Your keyring is locked, so your sign-in is still saved in it. "
                                                      "It will be removed when you unlock your keyring.");
    }
    void aWriteTheLockedKeyringRefusesIsKeptUntilItIsUnlocked() {
        QFETCH(std::optional<QString>, access);
        QFETCH(std::optional<QString>, refresh);
        QFETCH(QString, note);
        saveSession(ada());
        ApplicationSecretStore store;
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::keyring);
        QCOMPARE(store.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-7")));
        test::PromptCounter prompts;
        QVERIFY(prompts.isWatching());

        QVERIFY(test::lockKeyring());
        store.setString(access, SecretKey::accessToken);
        store.setString(refresh, SecretKey::refreshToken);
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(false));
        QCOMPARE(prompts.take(), 0);
        QCOMPARE(store.storageNote(), std::optional<QString>(note));
        // The user opens the account sheet: one prompt, refused on this bus.
        store.retry();
        int prompted = 0;
        QTRY_VERIFY((prompted += prompts.take()) > 0);
        QCOMPARE(prompted + prompts.take(), 1);
        QCOMPARE(store.string(SecretKey::accessToken), access);
        QCOMPARE(store.string(SecretKey::refreshToken), refresh);
        QCOMPARE(store.storageNote(), std::optional<QString>(note));

        QVERIFY(test::unlockKeyring());
        QTRY_COMPARE(m_keyring.string(SecretKey::refreshToken), refresh);
        QCOMPARE(m_keyring.string(SecretKey::accessToken), access);
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::keyring);
        QCOMPARE(store.string(SecretKey::refreshToken), refresh);
        QCOMPARE(prompts.take(), 0);

        ApplicationSecretStore nextStart;
        QTRY_COMPARE(nextStart.backing(), ApplicationSecretStore::Backing::keyring);
        QCOMPARE(nextStart.string(SecretKey::accessToken), access);
        QCOMPARE(nextStart.string(SecretKey::refreshToken), refresh);
    }

    // A saved sign-in that a locked keyring held at launch and that unlocking restores is checked with the
    // account service and synced as at launch, without the account sheet being opened.
    void anUnlockThatRestoresTheSignInChecksAndSyncs() {
        test::FakeAccountService service;
        QVERIFY(service.listen());
        const CloudUser user = service.addUser(QStringLiteral("ada@example.com"));
        const CloudTokenResponse tokens = service.issueTokens(user.id);
        QVERIFY(m_keyring.setString(tokens.accessToken, SecretKey::accessToken));
        QVERIFY(m_keyring.setString(tokens.refreshToken, SecretKey::refreshToken));
        QVERIFY(m_keyring.setString(QString::fromUtf8(CloudJSON::serialize(user.toJson())), SecretKey::cachedUser));
        QVERIFY(test::lockKeyring());
        test::TempFolder folder;
        ScriptLibrary library(folder.path());
        PlaybackController playback;
        const auto account = CloudAccountStoreFactory::makeForApplication(library, playback, service.baseURL());
        const auto secrets = std::dynamic_pointer_cast<ApplicationSecretStore>(account->vault().store());
        QVERIFY(secrets);
        QTRY_COMPARE(secrets->backing(), ApplicationSecretStore::Backing::locked);
        QVERIFY(!account->user());

        QVERIFY(test::unlockKeyring());
        QTRY_COMPARE(account->user(), std::optional<CloudUser>(user));
        QTRY_VERIFY(account->syncStatus().startsWith(QStringLiteral("Synced ")));
        QCOMPARE(service.requestCount(test::FakeAccountService::kMePath), 1);
        QCOMPARE(service.requestCount(test::FakeAccountService::kPullPath), 1);
        QCOMPARE(account->errorMessage(), std::nullopt);
    }

    // The user signs out while the keyring, unlocked at launch, has been locked since, and refuses its unlock
    // prompt: the sign-in stays in the keyring, which the sheet and the sidebar say in words until unlocking the
    // keyring removes it.
    void aSignOutTheLockedKeyringRefusesIsSaidUntilItIsUnlocked() {
        test::FakeAccountService service;
        QVERIFY(service.listen());
        const CloudUser user = service.addUser(QStringLiteral("ada@example.com"));
        const CloudTokenResponse tokens = service.issueTokens(user.id);
        QVERIFY(m_keyring.setString(tokens.accessToken, SecretKey::accessToken));
        QVERIFY(m_keyring.setString(tokens.refreshToken, SecretKey::refreshToken));
        QVERIFY(m_keyring.setString(QString::fromUtf8(CloudJSON::serialize(user.toJson())), SecretKey::cachedUser));
        test::TempFolder folder;
        ScriptLibrary library(folder.path());
        PlaybackController playback;
        const auto account = CloudAccountStoreFactory::makeForApplication(library, playback, service.baseURL());
        const auto secrets = std::dynamic_pointer_cast<ApplicationSecretStore>(account->vault().store());
        QVERIFY(secrets);
        QTRY_COMPARE(account->user(), std::optional<CloudUser>(user));
        test::PromptCounter prompts;
        QVERIFY(prompts.isWatching());

        QVERIFY(test::lockKeyring());
        test::runTask(account->signOut());
        QVERIFY(!account->user());
        const QString stillSaved = QStringLiteral(
            "Your keyring is locked, so your sign-in is still saved in it. It will be removed when you unlock your "
            "keyring.");
        QTRY_COMPARE(account->signInAgainMessage(), std::optional<QString>(stillSaved));
        QCOMPARE(secrets->storageNote(), std::optional<QString>(stillSaved));
        int prompted = 0;
        QTRY_VERIFY((prompted += prompts.take()) > 0);
        QCOMPARE(prompted + prompts.take(), 1);
        // The user opens the sheet again and refuses again: the removal is asked again, and still said.
        secrets->retry();
        prompted = 0;
        QTRY_VERIFY((prompted += prompts.take()) > 0);
        QCOMPARE(prompted + prompts.take(), 1);
        QCOMPARE(account->signInAgainMessage(), std::optional<QString>(stillSaved));
        QCOMPARE(secrets->storageNote(), std::optional<QString>(stillSaved));

        QVERIFY(test::unlockKeyring());
        QTRY_COMPARE(m_keyring.string(SecretKey::refreshToken), std::nullopt);
        QCOMPARE(m_keyring.string(SecretKey::accessToken), std::nullopt);
        QCOMPARE(m_keyring.string(SecretKey::cachedUser), std::nullopt);
        QTRY_COMPARE(account->signInAgainMessage(), std::nullopt);
        QCOMPARE(secrets->storageNote(), std::nullopt);
        QVERIFY(!account->user());
        QCOMPARE(prompts.take(), 0);

        ApplicationSecretStore nextStart;
        QTRY_COMPARE(nextStart.backing(), ApplicationSecretStore::Backing::keyring);
        QCOMPARE(nextStart.string(SecretKey::refreshToken), std::nullopt);
    }

    void cleanupTestCase() {
        test::unlockKeyring();
        m_keyring.removeAll(QString());
    }
};

QTEST_GUILESS_MAIN(TestApplicationSecretStoreKeyring)
#include "tst_applicationsecretstorekeyring.moc"
