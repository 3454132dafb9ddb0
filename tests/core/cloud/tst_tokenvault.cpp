/*
 * Checks how a TokenVault keeps a login session as text entries in a secret store, and when it
 * agrees to remove them. The fixture holds on to the store it hands to the vault, so a test can
 * plant raw entries before the vault reads them, or save through the vault and then look at what
 * was written. The clearing tests pair a session snapshot with a generation number and expect
 * removal only when both fit the stored tokens.
 */
#include "cloud/MemorySecretStore.h"
#include "cloud/SecretKey.h"
#include "cloud/TokenVault.h"
#include "json/CloudJSON.h"

#include <QTest>

using namespace quillora;

namespace {

const QUuid kOwner = QUuid::fromString(QStringLiteral("6F1C2B3A-0000-4000-8000-00000000AAAA"));

// The token type is always "bearer", a word found nowhere in the user part, so
// savesTheLatestSession can search the cached user for it.
CloudTokenResponse response(const QString& access, const QString& refresh, const QString& email) {
    return {access, refresh, QStringLiteral("bearer"), CloudUser{kOwner, email, QStringLiteral("Ada"), {}, true}};
}

using Values = MemorySecretStore::Values;

} // namespace

class TestTokenVault : public QObject {
    Q_OBJECT

    std::shared_ptr<MemorySecretStore> m_store;
    std::unique_ptr<TokenVault> m_vault;

private slots:
    // Qt Test runs this before each test function and before each data row, so no row sees entries
    // left by the one before.
    void init() {
        m_store = std::make_shared<MemorySecretStore>();
        m_vault = std::make_unique<TokenVault>(m_store);
    }

    void memoryStoreSetsReplacesAndRemoves() {
        MemorySecretStore store(Values{{"a", "1"}});
        QCOMPARE(store.string("a"), std::optional<QString>("1"));
        store.setString(QStringLiteral("2"), "a");
        QCOMPARE(store.string("a"), std::optional<QString>("2"));
        store.setString(QString(), "b"); // an empty text is a value
        QCOMPARE(store.string("b"), std::optional<QString>(QString()));
        // Writing nullopt removes an entry, and doing so for an absent key adds nothing, which
        // leaves only "b".
        store.setString(std::nullopt, "a");
        store.setString(std::nullopt, "missing");
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(store.allValues(), (Values{{"b", ""}}));
    }

    void removesByPrefixOnly() {
        m_vault->saveTokens(response("a1", "r1", "ada@example.com"));
        // These two keys must survive: one holds the prefix but not at its start, the other
        // differs from it only in case.
        m_store->setString(QStringLiteral("keep"), "other.auth.x");
        m_store->setString(QStringLiteral("keep"), "Auth.accessToken");
        m_store->removeAll(QStringLiteral("auth."));
        QCOMPARE(m_store->allValues(), (Values{{"Auth.accessToken", "keep"}, {"other.auth.x", "keep"}}));
    }

    void completeSessionNeedsBothTokens_data() {
        QTest::addColumn<Values>("values");
        QTest::addColumn<bool>("complete");
        QTest::newRow("both") << Values{{"auth.accessToken", "a"}, {"auth.refreshToken", "r"}} << true;
        QTest::newRow("empty access") << Values{{"auth.accessToken", ""}, {"auth.refreshToken", "r"}} << false;
        QTest::newRow("empty refresh") << Values{{"auth.accessToken", "a"}, {"auth.refreshToken", ""}} << false;
        // A cached user does not make up for the missing refresh token.
        QTest::newRow("no refresh") << Values{{"auth.accessToken", "a"}, {"auth.cachedUser", "{}"}} << false;
        QTest::newRow("nothing") << Values{} << false;
    }
    void completeSessionNeedsBothTokens() {
        QFETCH(Values, values);
        QFETCH(bool, complete);
        const TokenVault vault(std::make_shared<MemorySecretStore>(values));
        QCOMPARE(vault.hasCompleteAuthSession(), complete);
    }

    void savesTheLatestSession() {
        m_vault->saveTokens(response("a1", "r1", "first@example.com"));
        m_vault->saveTokens(response("a2", "r2", "second@example.com"));
        const auto values = m_store->allValues();
        // Access token, refresh token and cached user make three entries; the second save
        // overwrites them and adds none.
        QCOMPARE(values.size(), 3u);
        QCOMPARE(values.at("auth.accessToken"), QStringLiteral("a2"));
        QCOMPARE(values.at("auth.refreshToken"), QStringLiteral("r2"));
        QVERIFY(!values.at("auth.cachedUser").contains(QStringLiteral("bearer")));
        QVERIFY(!values.at("auth.cachedUser").contains(QLatin1Char('\n')));
        QCOMPARE(m_vault->cachedUser(), response("a2", "r2", "second@example.com").user);
        // A second vault over the same store sees the same session.
        QVERIFY(TokenVault(m_store).hasCompleteAuthSession());
    }

    void unreadableCachedUserReadsAsNone_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "user";
        // Well-formed JSON that lacks members gives no user at all, not a partly filled one.
        QTest::newRow("missing key") << R"({"id":"6F1C2B3A-0000-4000-8000-00000000AAAA","email":"a@b.c"})";
        QTest::newRow("array") << "[]";
    }
    void unreadableCachedUserReadsAsNone() {
        QFETCH(QString, text);
        m_store->setString(text, SecretKey::cachedUser);
        QCOMPARE(m_vault->cachedUser(), std::nullopt);
        QCOMPARE(m_store->string(SecretKey::cachedUser), std::optional<QString>(text)); // left in place
    }

    void clearsOnlyTheMatchingSession_data() {
        QTest::addColumn<CloudSessionSnapshot>("snapshot");
        QTest::addColumn<qint64>("generation");
        QTest::addColumn<bool>("cleared");
        // The stored tokens are a1 and r1 and the current generation is 4 throughout, so a refused
        // row differs only in its snapshot.
        QTest::newRow("same session") << CloudSessionSnapshot{4, kOwner, "a1", "r1"} << qint64(4) << true;
        QTest::newRow("older generation") << CloudSessionSnapshot{3, kOwner, "a1", "r1"} << qint64(4) << false;
        QTest::newRow("tokens since refreshed") << CloudSessionSnapshot{4, kOwner, "a0", "r0"} << qint64(4) << false;
        QTest::newRow("other refresh token") << CloudSessionSnapshot{4, kOwner, "a1", "r0"} << qint64(4) << false;
        QTest::newRow("snapshot without token") << CloudSessionSnapshot{4, kOwner, {}, "r1"} << qint64(4) << false;
    }
    void clearsOnlyTheMatchingSession() {
        QFETCH(CloudSessionSnapshot, snapshot);
        QFETCH(qint64, generation);
        QFETCH(bool, cleared);
        m_vault->saveTokens(response("a1", "r1", "ada@example.com"));
        m_store->setString(QStringLiteral("x"), "other");
        const auto before = m_store->allValues();
        QCOMPARE(m_vault->clearAuthTokens(snapshot, generation), cleared);
        // Clearing takes the session's entries and spares "other"; a refusal must leave the whole
        // store as it was.
        QCOMPARE(m_store->allValues(), (cleared ? Values{{"other", "x"}} : before));
    }

    void clearsWhenNeitherHasAnAccessToken() {
        // With no access token on either side the two count as equal, unlike the "snapshot without
        // token" row, where the store does have one.
        m_store->setString(QStringLiteral("r1"), SecretKey::refreshToken);
        QVERIFY(m_vault->clearAuthTokens({4, kOwner, {}, "r1"}, 4));
        QVERIFY(m_store->allValues().empty());
    }
};

QTEST_GUILESS_MAIN(TestTokenVault)
#include "tst_tokenvault.moc"
