// quillora-test-env: dbus
#include "KeyringControl.h"
#include "TaskRunner.h"
#include "cloud/SecretKey.h"
#include "platform/ApplicationSecretStore.h"
#include "platform/SecretServiceStore.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace quillora;

// A session bus on which no Secret Service runs at first, and none can be started; then the session starts a
// keyring (as a desktop that starts it late does) and the sign-in kept in memory is handed to it. Later a
// keyring that ends and starts again under a new unique name, and one that starts locked.
class TestApplicationSecretStoreHandOver : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!QDir::homePath().startsWith(QDir::tempPath())) {
            QSKIP("needs the private home of tests/support/run-test dbus");
        }
    }

    void aKeyringThatAppearsLaterTakesTheMemorySignIn() {
        ApplicationSecretStore store;
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::memory);
        QVERIFY(store.setString(QStringLiteral("early"), SecretKey::accessToken));
        QVERIFY(store.setString(QStringLiteral("refresh"), SecretKey::refreshToken));
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(true));

        QVERIFY(test::startKeyring(true));

        QTRY_COMPARE_WITH_TIMEOUT(store.backing(), ApplicationSecretStore::Backing::keyring, 10000);
        QCOMPARE(store.storageNote(), std::nullopt);
        SecretServiceStore keyringItems;
        QCOMPARE(keyringItems.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("early")));
        QCOMPARE(keyringItems.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh")));
        // The store's own copy stayed throughout.
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("early")));

        // From here on writes go to the keyring.
        QVERIFY(store.setString(QStringLiteral("later"), SecretKey::accessToken));
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(true));
        QCOMPARE(keyringItems.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("later")));
    }

    // The tokens rotate while the keyring daemon is gone (or stalled, then gone), and the daemon starts again
    // under a new unique name: it is reached there, takes the tokens held in memory, and the next start reads
    // them instead of the retired ones.
    void aRestartedKeyringIsReachedAgain_data() {
        QTest::addColumn<bool>("stalledFirst");
        QTest::newRow("ended, then started again") << false;
        QTest::newRow("stalled in a write, ended, then started again") << true;
    }
    void aRestartedKeyringIsReachedAgain() {
        QFETCH(bool, stalledFirst);
        QVERIFY(test::stopKeyring());
        QVERIFY(test::startKeyring(true));
        SecretServiceStore keyringItems;
        ApplicationSecretStore store(std::nullopt, nullptr, std::chrono::milliseconds(500));
        QTRY_COMPARE_WITH_TIMEOUT(store.backing(), ApplicationSecretStore::Backing::keyring, 10000);
        store.setString(QStringLiteral("access-1"), SecretKey::accessToken);
        store.setString(QStringLiteral("refresh-1"), SecretKey::refreshToken);
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(true));

        if (stalledFirst) {
            QVERIFY(test::signalKeyring(SIGSTOP));
            store.setString(QStringLiteral("access-2"), SecretKey::accessToken);
            store.setString(QStringLiteral("refresh-2"), SecretKey::refreshToken);
            test::runTask(store.confirmWrites());
            QCOMPARE(store.backing(), ApplicationSecretStore::Backing::unanswered);
            QVERIFY(test::stopKeyring());
        } else {
            QVERIFY(test::stopKeyring());
            store.setString(QStringLiteral("access-2"), SecretKey::accessToken);
            store.setString(QStringLiteral("refresh-2"), SecretKey::refreshToken);
            test::runTask(store.confirmWrites());
        }
        QCOMPARE(store.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-2")));

        QVERIFY(test::startKeyring(true));
        QTRY_COMPARE_WITH_TIMEOUT(store.backing(), ApplicationSecretStore::Backing::keyring, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(keyringItems.string(SecretKey::refreshToken),
                                  std::optional<QString>(QStringLiteral("refresh-2")), 10000);
        QCOMPARE(keyringItems.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("access-2")));
        QCOMPARE(store.storageNote(), std::nullopt);
        // The keyring's older items never replaced the newer ones in memory.
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("access-2")));
        QCOMPARE(store.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-2")));

        ApplicationSecretStore nextStart;
        QTRY_COMPARE_WITH_TIMEOUT(nextStart.backing(), ApplicationSecretStore::Backing::keyring, 10000);
        QCOMPARE(nextStart.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-2")));
    }

    // A keyring that the session starts locked while the application runs: nothing is written to it and no
    // unlock prompt is raised until the user acts, once; unlocking it then hands the sign-in over unasked.
    void aLockedKeyringThatAppearsLaterAsksOnlyWhenTheUserActs() {
        // A login keyring from an earlier session, with its password.
        QVERIFY(test::stopKeyring());
        QVERIFY(test::startKeyring(true));
        QVERIFY(test::stopKeyring());
        ApplicationSecretStore store;
        QTRY_COMPARE_WITH_TIMEOUT(store.backing(), ApplicationSecretStore::Backing::memory, 10000);
        store.setString(QStringLiteral("access-1"), SecretKey::accessToken);
        store.setString(QStringLiteral("refresh-1"), SecretKey::refreshToken);
        test::PromptCounter prompts;
        QVERIFY(prompts.isWatching());

        QVERIFY(test::startKeyring(false));
        QTRY_COMPARE_WITH_TIMEOUT(store.backing(), ApplicationSecretStore::Backing::locked, 10000);
        // A token refresh meanwhile asks nothing either.
        store.setString(QStringLiteral("access-2"), SecretKey::accessToken);
        store.setString(QStringLiteral("refresh-2"), SecretKey::refreshToken);
        test::runTask(store.confirmWrites());
        QCOMPARE(prompts.take(), 0);
        QCOMPARE(store.storageNote(),
                 std::optional<QString>(QStringLiteral(
                     "Your keyring is locked, so your sign-in is not saved in it. Unlock your keyring to "
                     "save it; until then it lasts until you quit.")));

        // The user opens the account sheet: one prompt, refused here; memory keeps the sign-in.
        store.retry();
        int prompted = 0;
        QTRY_VERIFY_WITH_TIMEOUT((prompted += prompts.take()) > 0, 10000);
        QCOMPARE(prompted + prompts.take(), 1);
        QCOMPARE(store.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-2")));

        QVERIFY(test::unlockKeyring());
        QTRY_COMPARE_WITH_TIMEOUT(store.backing(), ApplicationSecretStore::Backing::keyring, 10000);
        SecretServiceStore keyringItems;
        QCOMPARE(keyringItems.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("access-2")));
        QCOMPARE(keyringItems.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-2")));
        QCOMPARE(prompts.take(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApplicationSecretStoreHandOver)
#include "tst_applicationsecretstorehandover.moc"
