// quillora-test-env: keyring
#include "TaskRunner.h"
#include "cloud/MemorySecretStore.h"
#include "cloud/SecretKey.h"
#include "cloud/TokenVault.h"
#include "platform/ApplicationSecretStore.h"
#include "platform/SecretServiceStore.h"

#include <QDir>
#include <QTest>

using namespace quillora;

// Runs against a private Secret Service (gnome-keyring in its own D-Bus session and home).
class TestSecretServiceStore : public QObject {
    Q_OBJECT

    std::unique_ptr<SecretServiceStore> m_store;

private slots:
    // In Qt Test a skip or a failure in initTestCase keeps all the other test functions from
    // running, so the removals in init() are not reached unless the home folder lies under the
    // temporary one.
    void initTestCase() {
        // The test clears items of the application's service: never against the user's own keyring.
        if (!QDir::homePath().startsWith(QDir::tempPath())) {
            QSKIP("needs the private keyring of tests/support/run-test keyring");
        }
        // Asked after the home check, so that a run outside the private keyring skips instead of
        // failing here.
        QVERIFY2(SecretServiceStore::isAvailable(), "no Secret Service in this test session");
    }

    void init() {
        m_store = std::make_unique<SecretServiceStore>();
        // Runs before each test function and each data row. The empty prefix matches all keys, so
        // a row does not see what a failed one before it left behind.
        m_store->removeAll(QString());
    }

    void writesReadsAndRemoves_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("token") << "eyJhbGciOi.J9-_x";
        // These characters take two, three and four bytes in UTF-8, and the last one is a
        // surrogate pair in a QString, so a wrong conversion in either direction shows.
        QTest::newRow("non-ASCII") << "Zoë ✓ \U0001F600";
        QTest::newRow("JSON") << R"({"id":"6F1C2B3A-0000-4000-8000-00000000AAAA","email":"a@b.c"})";
    }
    void writesReadsAndRemoves() {
        QFETCH(QString, value);
        const QString key = QStringLiteral("auth.accessToken");
        QCOMPARE(m_store->string(key), std::nullopt);
        // Written twice under one key: the second value must replace the first. If it were added
        // beside it, the read could still give "first".
        m_store->setString(QStringLiteral("first"), key);
        m_store->setString(value, key);
        QCOMPARE(m_store->string(key), std::optional<QString>(value));
        // Another instance reads the same item from the service.
        QCOMPARE(SecretServiceStore().string(key), std::optional<QString>(value));
        // An empty optional is the way to remove a single key, as opposed to storing an empty
        // string.
        m_store->setString(std::nullopt, key);
        QCOMPARE(m_store->string(key), std::nullopt);
        m_store->setString(std::nullopt, key); // removing a missing key does nothing
    }

    void removesByPrefixWithinItsService() {
        SecretServiceStore other(QStringLiteral("org.quillora.rivuder.tests.other"));
        for (const QString& key : {SecretKey::accessToken, SecretKey::refreshToken, SecretKey::cachedUser}) {
            m_store->setString(QStringLiteral("v"), key);
        }
        // Two near misses for the prefix "auth.": here the word stands at the end, and in the next
        // key only the letter case differs. Both must stay.
        m_store->setString(QStringLiteral("keep"), QStringLiteral("settings.auth"));
        m_store->setString(QStringLiteral("keep"), QStringLiteral("Auth.accessToken"));
        other.setString(QStringLiteral("other"), SecretKey::accessToken);

        m_store->removeAll(QStringLiteral("auth."));

        for (const QString& key : {SecretKey::accessToken, SecretKey::refreshToken, SecretKey::cachedUser}) {
            QCOMPARE(m_store->string(key), std::nullopt);
        }
        QCOMPARE(m_store->string(QStringLiteral("settings.auth")), std::optional<QString>("keep"));
        QCOMPARE(m_store->string(QStringLiteral("Auth.accessToken")), std::optional<QString>("keep"));
        // The same key under another service name is a separate item, so the removal above must
        // not reach it.
        QCOMPARE(other.string(SecretKey::accessToken), std::optional<QString>("other"));
        // init() clears only the default service, so this test has to clear the other one itself.
        other.removeAll(QString());
    }

    void keepsATokenVault() {
        auto store = std::make_shared<SecretServiceStore>();
        TokenVault vault(store);
        const CloudUser user{QUuid::createUuid(), QStringLiteral("ada@example.com"), {}, QStringLiteral("L"), true};
        vault.saveTokens({QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("bearer"), user});
        QVERIFY(vault.hasCompleteAuthSession());
        QCOMPARE(vault.cachedUser(), user);
        // The user id and both tokens are the saved ones and the two numbers agree. With all of it
        // matching, the vault reports true and drops the cached user along with the tokens.
        QVERIFY(vault.clearAuthTokens({7, user.id, QStringLiteral("a1"), QStringLiteral("r1")}, 7));
        QVERIFY(!vault.hasCompleteAuthSession());
        QCOMPARE(vault.cachedUser(), std::nullopt);
    }

    void applicationUsesTheSecretService() {
        ApplicationSecretStore store;
        // A sign-in made before the answer is handed to the keyring, not lost at quit.
        QVERIFY(store.setString(QStringLiteral("early"), SecretKey::accessToken));
        // The keyring's answer arrives through the event loop, which this macro turns while it
        // waits.
        QTRY_COMPARE(store.backing(), ApplicationSecretStore::Backing::keyring);
        // Read through a separate store, so the value has to come from the service and not from a
        // copy held by the first.
        QCOMPARE(SecretServiceStore().string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("early")));
        // Written behind the store's own copy: read at once, in the keyring once confirmed.
        QVERIFY(store.setString(QStringLiteral("a2"), SecretKey::accessToken));
        QCOMPARE(store.string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("a2")));
        // The task's value is optional: comparing with an optional true also fails a task that
        // ended without a result.
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(true));
        QCOMPARE(SecretServiceStore().string(SecretKey::accessToken), std::optional<QString>(QStringLiteral("a2")));
        store.removeAll(QStringLiteral("auth."));
        // A removal is confirmed like a write, and the keyring is looked at only afterwards.
        QCOMPARE(test::runTask(store.confirmWrites()).value, std::optional<bool>(true));
        QCOMPARE(SecretServiceStore().string(SecretKey::accessToken), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceStore)
#include "tst_secretservicestore.moc"
