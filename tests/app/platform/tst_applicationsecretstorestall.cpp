// quillora-test-env: dbus-short-replies
#include "KeyringControl.h"
#include "TaskRunner.h"
#include "cloud/SecretKey.h"
#include "platform/ApplicationSecretStore.h"
#include "platform/SecretServiceStore.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace quillora;

// A gnome-keyring daemon that stalls (stopped) while the tokens rotate, and goes on once the write has failed.
// The bus fails an unanswered call after three seconds instead of D-Bus's 25, so the write fails as it would
// in a stall that long, while the daemon still gets the call and answers it late.
class TestApplicationSecretStoreStall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!QDir::homePath().startsWith(QDir::tempPath())) {
            QSKIP("needs the private home of tests/support/run-test dbus-short-replies");
        }
        QVERIFY(test::startKeyring(true));
    }

    // The rotated tokens stay in memory through the stall and the next read of the keyring (the account sheet
    // opens), reach the keyring together once it answers, and the next start reads them, not the retired ones.
    void aWriteStalledThenAnsweredIsWrittenAgain() {
        SecretServiceStore keyringItems;
        ApplicationSecretStore store(std::nullopt, nullptr, std::chrono::milliseconds(500));
        QTRY_COMPARE_WITH_TIMEOUT(store.backing(), ApplicationSecretStore::Backing::keyring, 10000);
        store.setString(QStringLiteral("access-1"), SecretKey::accessToken);
        store.setString(QStringLiteral("refresh-1"), SecretKey::refreshToken);
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(true));
        QCOMPARE(keyringItems.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-1")));

        QVERIFY(test::signalKeyring(SIGSTOP));
        QSignalSpy answered(&store, &ApplicationSecretStore::writesAnswered);
        store.setString(QStringLiteral("access-2"), SecretKey::accessToken);
        store.setString(QStringLiteral("refresh-2"), SecretKey::refreshToken);
        test::runTask(store.confirmWrites());
        QCOMPARE(store.backing(), ApplicationSecretStore::Backing::unanswered);
        // The write fails (the bus gives up on it); the daemon then goes on.
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 10000);
        QCOMPARE(store.backing(), ApplicationSecretStore::Backing::unanswered);
        QVERIFY(test::signalKeyring(SIGCONT));

        // The account sheet opens.
        store.retry();
        QTRY_COMPARE_WITH_TIMEOUT(store.backing(), ApplicationSecretStore::Backing::keyring, 10000);
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("access-2")));
        QCOMPARE(store.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-2")));
        QCOMPARE(store.storageNote(), std::nullopt);
        QCOMPARE(keyringItems.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("access-2")));
        QCOMPARE(keyringItems.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-2")));

        ApplicationSecretStore nextStart;
        QTRY_COMPARE_WITH_TIMEOUT(nextStart.backing(), ApplicationSecretStore::Backing::keyring, 10000);
        QCOMPARE(nextStart.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("access-2")));
        QCOMPARE(nextStart.string(SecretKey::refreshToken), std::optional<QString>(QStringLiteral("refresh-2")));
    }

    void cleanupTestCase() {
        test::signalKeyring(SIGCONT);
        test::stopKeyring();
    }
};

QTEST_GUILESS_MAIN(TestApplicationSecretStoreStall)
#include "tst_applicationsecretstorestall.moc"
