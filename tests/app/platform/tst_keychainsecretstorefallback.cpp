/*
 * Checks how secrets are stored when the process has no session bus address. One test lets
 * ApplicationSecretStore settle on its memory backing and then writes, reads and removes a token
 * through it. The other calls KeychainSecretStore directly and requires a refused write, an empty
 * read and a quick end.
 */
#include "cloud/MemorySecretStore.h"
#include "cloud/SecretKey.h"
#include "platform/ApplicationSecretStore.h"
#include "platform/KeychainSecretStore.h"

#include <QElapsedTimer>
#include <QTest>

using namespace quillora;

// No D-Bus session here: the Secret Service cannot answer and the application keeps secrets in memory.
class TestKeychainSecretStoreFallback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")); }

    void fallsBackToMemoryWithOneWarning() {
        QTest::ignoreMessage(QtWarningMsg, "No Secret Service answers: sign-in is kept in memory for this run only");
        ApplicationSecretStore store;
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::memory);
        QVERIFY(store.setString(QStringLiteral("a1"), SecretKey::accessToken));
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>("a1"));
        // Set only after the expected warning has been consumed, so a second one from the calls
        // below fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        store.removeAll(QStringLiteral("auth."));
        QCOMPARE(store.string(SecretKey::accessToken), std::nullopt);
    }

    void keychainStoreFailsQuietlyAndFast() {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!KeychainSecretStore::isAvailable());
        KeychainSecretStore store;
        // A write that did not happen says so.
        QVERIFY(!store.setString(QStringLiteral("a1"), SecretKey::accessToken));
        QCOMPARE(store.string(SecretKey::accessToken), std::nullopt);
        store.removeAll(QStringLiteral("auth."));
        // The limit covers all the calls above together; a single D-Bus call waiting out its usual
        // 25 second timeout would exceed it.
        QVERIFY(clock.elapsed() < 5000);
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecretStoreFallback)
#include "tst_keychainsecretstorefallback.moc"
