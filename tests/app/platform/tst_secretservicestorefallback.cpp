/*
 * Checks secret storage in a session without a D-Bus address. Opening a store for the application
 * must give one that works in memory, after a warning, while a SecretServiceStore used directly
 * must keep nothing and still return soon.
 */
#include "cloud/MemorySecretStore.h"
#include "cloud/SecretKey.h"
#include "platform/SecretServiceStore.h"

#include <QElapsedTimer>
#include <QTest>

using namespace quillora;

// No D-Bus session here: the Secret Service cannot answer and the application keeps secrets in memory.
class TestSecretServiceStoreFallback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")); }

    void fallsBackToMemoryWithOneWarning() {
        QTest::ignoreMessage(QtWarningMsg, "No Secret Service answers: sign-in is kept in memory for this run only");
        const auto store = SecretServiceStore::openForApplication();
        QVERIFY(dynamic_cast<MemorySecretStore*>(store.get()));
        store->setString(QStringLiteral("a1"), SecretKey::accessToken);
        QCOMPARE(store->string(SecretKey::accessToken), std::optional<QString>("a1"));
        // Set after the expected warning: from here on a warning of any kind fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        store->removeAll(QStringLiteral("auth."));
        QCOMPARE(store->string(SecretKey::accessToken), std::nullopt);
    }

    void secretServiceStoreFailsQuietlyAndFast() {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!SecretServiceStore::isAvailable());
        SecretServiceStore store;
        store.setString(QStringLiteral("a1"), SecretKey::accessToken);
        QCOMPARE(store.string(SecretKey::accessToken), std::nullopt);
        store.removeAll(QStringLiteral("auth."));
        // One limit covers all four calls together, so none of them may sit out the usual D-Bus
        // reply timeout of 25 seconds.
        QVERIFY(clock.elapsed() < 5000);
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceStoreFallback)
#include "tst_secretservicestorefallback.moc"
