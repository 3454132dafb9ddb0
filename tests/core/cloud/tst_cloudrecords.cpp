#include "cloud/CloudAPIError.h"
#include "cloud/CloudTokenResponse.h"
#include "cloud/CloudUser.h"
#include "cloud/SessionBinding.h"
#include "json/CloudJSON.h"
#include "json/JSONValue.h"

#include <QTest>

using namespace quillora;

namespace {

const QString kId = QStringLiteral("6F1C2B3A-0000-4000-8000-00000000AAAA");

nlohmann::json userJson() {
    return nlohmann::json::parse(R"({"id":"6f1c2b3a-0000-4000-8000-00000000aaaa","email":"ada@example.com",
        "first_name":"Ada","last_name":null,"is_verified":true,"plan":"pro"})");
}

} // namespace

class TestCloudRecords : public QObject {
    Q_OBJECT

private slots:
    void decodesUser() {
        const auto user = CloudUser::fromJson(userJson());
        QCOMPARE(user.id, QUuid::fromString(kId));
        QCOMPARE(user.email, QStringLiteral("ada@example.com"));
        QCOMPARE(user.firstName, std::optional<QString>("Ada"));
        QCOMPARE(user.lastName, std::nullopt);
        QVERIFY(user.isVerified);
    }

    void encodesUserWithoutAbsentNames() {
        auto json = userJson();
        json.erase("first_name");
        json.erase("last_name");
        const auto user = CloudUser::fromJson(json);
        QVERIFY(!user.firstName && !user.lastName);
        const nlohmann::json expected = {
            {"id", kId.toStdString()}, {"email", "ada@example.com"}, {"is_verified", true}};
        QVERIFY(user.toJson() == expected);
        QCOMPARE(CloudUser::fromJson(user.toJson()), user);
    }

    void refusesMalformedUser_data() {
        QTest::addColumn<QByteArray>("patch"); // a JSON object merged into the valid user
        QTest::addColumn<QByteArray>("removed");
        QTest::newRow("no is_verified") << QByteArray("{}") << QByteArray("is_verified");
        QTest::newRow("no email") << QByteArray("{}") << QByteArray("email");
        QTest::newRow("id not a UUID") << QByteArray(R"({"id":"user-7"})") << QByteArray();
        QTest::newRow("id in braces") << QByteArray(R"({"id":"{6f1c2b3a-0000-4000-8000-00000000aaaa}"})")
                                      << QByteArray();
        QTest::newRow("id a number") << QByteArray(R"({"id":7})") << QByteArray();
        QTest::newRow("is_verified a number") << QByteArray(R"({"is_verified":1})") << QByteArray();
        QTest::newRow("first_name a number") << QByteArray(R"({"first_name":1})") << QByteArray();
    }
    void refusesMalformedUser() {
        QFETCH(QByteArray, patch);
        QFETCH(QByteArray, removed);
        auto json = userJson();
        json.merge_patch(nlohmann::json::parse(patch.toStdString()));
        if (!removed.isEmpty()) {
            json.erase(removed.toStdString());
        }
        QVERIFY_THROWS_EXCEPTION(std::exception, (void)CloudUser::fromJson(json));
    }

    void readsExactKeyNamesOnly() {
        auto json = userJson();
        json.erase("first_name");
        json["firstName"] = "Ada";
        json["First_Name"] = "Ada";
        QCOMPARE(CloudUser::fromJson(json).firstName, std::nullopt);
    }

    void comparesUsersFieldByField() {
        const auto user = CloudUser::fromJson(userJson());
        auto other = user;
        QCOMPARE(other, user);
        other.isVerified = false;
        QVERIFY(!(other == user));
        other = user;
        other.lastName = QString(); // present but empty differs from absent
        QVERIFY(!(other == user));
        auto composed = user;
        composed.email = QStringLiteral("caf\u00e9@example.com");
        auto decomposed = user;
        decomposed.email = QStringLiteral("cafe\u0301@example.com");
        QCOMPARE(decomposed, composed); // canonically equivalent texts
    }

    void decodesTokenResponse() {
        nlohmann::json json = {
            {"access_token", "a"}, {"refresh_token", "r"}, {"token_type", "bearer"}, {"user", userJson()}};
        const auto response = CloudTokenResponse::fromJson(json);
        QCOMPARE(response.accessToken, QStringLiteral("a"));
        QCOMPARE(response.refreshToken, QStringLiteral("r"));
        QCOMPARE(response.tokenType, QStringLiteral("bearer"));
        QCOMPARE(response.user, CloudUser::fromJson(userJson()));
        QCOMPARE(CloudTokenResponse::fromJson(response.toJson()), response);
        for (const char* key : {"access_token", "refresh_token", "token_type", "user"}) {
            auto missing = json;
            missing.erase(key);
            QVERIFY_THROWS_EXCEPTION(std::exception, (void)CloudTokenResponse::fromJson(missing));
        }
        json["user"].erase("email");
        QVERIFY_THROWS_EXCEPTION(std::exception, (void)CloudTokenResponse::fromJson(json));
    }

    void comparesBindings_data() {
        QTest::addColumn<SessionBinding>("lhs");
        QTest::addColumn<SessionBinding>("rhs");
        QTest::addColumn<bool>("equal");
        const QUuid id = QUuid::fromString(kId);
        QTest::newRow("both signed out") << SessionBinding{2, {}} << SessionBinding{2, {}} << true;
        QTest::newRow("same user") << SessionBinding{2, id} << SessionBinding{2, id} << true;
        QTest::newRow("one without user") << SessionBinding{2, id} << SessionBinding{2, {}} << false;
        QTest::newRow("other generation") << SessionBinding{2, id} << SessionBinding{3, id} << false;
        QTest::newRow("other user") << SessionBinding{2, id} << SessionBinding{2, QUuid::createUuid()} << false;
    }
    void comparesBindings() {
        QFETCH(SessionBinding, lhs);
        QFETCH(SessionBinding, rhs);
        QFETCH(bool, equal);
        QCOMPARE(lhs == rhs, equal);
    }

    void readsDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime base(QDate(2024, 5, 1), QTime(12, 34, 56), Qt::UTC);
        QTest::newRow("fractional") << "2024-05-01T12:34:56.789Z" << base.addMSecs(789);
        QTest::newRow("whole") << "2024-05-01T12:34:56Z" << base;
        QTest::newRow("micro") << "2024-05-01T12:34:56.789123Z" << base.addMSecs(789);
        QTest::newRow("one digit") << "2024-05-01T12:34:56.5Z" << base.addMSecs(500);
        QTest::newRow("offset") << "2024-05-01T14:34:56+02:00" << base;
        QTest::newRow("date only") << "2024-05-01" << QDateTime();
        QTest::newRow("no zone") << "2024-05-01T12:34:56" << QDateTime();
        QTest::newRow("bad month") << "2024-13-01T12:34:56Z" << QDateTime();
        QTest::newRow("empty fraction") << "2024-05-01T12:34:56.Z" << QDateTime();
        QTest::newRow("space") << "2024-05-01 12:34:56Z" << QDateTime();
    }
    void readsDates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto date = CloudJSON::date(text);
        QCOMPARE(date.has_value(), expected.isValid());
        if (date) {
            QCOMPARE(*date, expected);
        }
    }

    void decodesAndWritesDates() {
        try {
            (void)CloudJSON::decodeDate("2024-05-01");
            QFAIL("a date without time was read");
        } catch (const JSONDecodeError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unrecognized ISO-8601 timestamp"));
        }
        const QDateTime whole(QDate(2024, 5, 1), QTime(12, 34, 56), Qt::UTC);
        QVERIFY(CloudJSON::encodeDate(whole) == nlohmann::json("2024-05-01T12:34:56.000Z"));
        const QDateTime local = whole.addMSecs(7).toOffsetFromUtc(3600);
        QCOMPARE(CloudJSON::text(local), QStringLiteral("2024-05-01T12:34:56.007Z"));
        QCOMPARE(CloudJSON::decodeDate(CloudJSON::encodeDate(local)), local);
    }

    void showsOneMessagePerStatus_data() {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<QString>("message");
        const std::optional<QString> detail(QStringLiteral("Script 7 is gone."));
        QTest::newRow("401") << qint64(401) << detail << "You need to sign in again.";
        QTest::newRow("403") << qint64(403) << detail << "Access denied by the server.";
        QTest::newRow("404 detail") << qint64(404) << detail << "Script 7 is gone.";
        QTest::newRow("404 empty detail") << qint64(404) << std::optional<QString>(QString()) << "";
        QTest::newRow("404 none") << qint64(404) << std::optional<QString>() << "That item could not be found.";
        QTest::newRow("409") << qint64(409) << detail << "That sign-in identity already belongs to another account.";
        QTest::newRow("429") << qint64(429) << detail << "Too many attempts. Please try again in a minute.";
        QTest::newRow("503") << qint64(503) << std::optional<QString>("Could not refresh the current sign-in.")
                             << "This option is unavailable right now.";
        QTest::newRow("0") << qint64(0) << std::optional<QString>("Malformed server response")
                           << "The server returned an error (0).";
        QTest::newRow("500") << qint64(500) << detail << "The server returned an error (500).";
        QTest::newRow("402") << qint64(402) << std::optional<QString>() << "The server returned an error (402).";
    }
    void showsOneMessagePerStatus() {
        QFETCH(qint64, status);
        QFETCH(std::optional<QString>, detail);
        QFETCH(QString, message);
        const CloudAPIError error(status, detail);
        QCOMPARE(error.errorDescription(), message);
        QCOMPARE(QString::fromUtf8(error.what()), message);
        QCOMPARE(error.isUnauthorized(), status == 401);
        QCOMPARE(error.isConflict(), status == 409);
        QCOMPARE(error.isUnavailable(), status == 503);
    }

    void comparesErrorsByStatusAndDetail() {
        QCOMPARE(CloudAPIError(500, QStringLiteral("a")), CloudAPIError(500, QStringLiteral("a")));
        QVERIFY(!(CloudAPIError(500, QStringLiteral("a")) == CloudAPIError(500, QStringLiteral("b"))));
        QVERIFY(!(CloudAPIError(500, QStringLiteral("a")) == CloudAPIError(500, std::nullopt)));
        QVERIFY(!(CloudAPIError(500, std::nullopt) == CloudAPIError(502, std::nullopt)));
    }
};

QTEST_GUILESS_MAIN(TestCloudRecords)
#include "tst_cloudrecords.moc"
