// quillora-test-env: dbus
#include "TaskRunner.h"
#include "cloud/SecretKey.h"
#include "platform/ApplicationSecretStore.h"
#include "platform/SecretServiceStore.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace quillora;

// A session bus on which no Secret Service runs at first, and none can be started; then the session starts a
// keyring (as a desktop that starts it late does) and the sign-in kept in memory is handed to it.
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

        QProcess keyring;
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        keyring.write("test");
        keyring.closeWriteChannel();
        QVERIFY(keyring.waitForFinished(10000));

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
};

QTEST_GUILESS_MAIN(TestApplicationSecretStoreHandOver)
#include "tst_applicationsecretstorehandover.moc"
