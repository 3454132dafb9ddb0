#include "CancellationError.h"
#include "FakeTokenProvider.h"
#include "LocalHttpServer.h"
#include "TaskRunner.h"
#include "cloud/CloudAPIError.h"
#include "cloud/CloudHTTPRequester.h"
#include "cloud/NetworkCloudTransport.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTest>

using namespace quillora;
using namespace std::chrono_literals;
using quillora::test::FakeTokenProvider;
using quillora::test::LocalHttpServer;
using quillora::test::RecordedRequest;
using quillora::test::runTask;

namespace {

QStringList g_logLines;

void recordLogLine(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_logLines.append(message);
}

const QUuid kOwner = QUuid::fromString(QStringLiteral("6F1C2B3A-0000-4000-8000-00000000AAAA"));

struct Body {
    [[nodiscard]] nlohmann::json toJson() const { return {{"refresh_token", "r-1"}, {"n", 2}}; }
};

} // namespace

// The requester over the real network transport, talking to a local server of our own.
class TestNetworkCloudTransport : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> m_server;
    std::shared_ptr<FakeTokenProvider> m_tokens;
    std::shared_ptr<CloudHTTPRequester> m_requester;
    int m_refreshes = 0;

    void makeRequester(std::optional<std::chrono::milliseconds> timeoutCap = std::nullopt) {
        m_tokens = std::make_shared<FakeTokenProvider>(CloudSessionSnapshot{1, kOwner, "access-1", "refresh-1"});
        m_requester = std::make_shared<CloudHTTPRequester>(
            m_server->baseURL(), std::make_shared<NetworkCloudTransport>(timeoutCap), m_tokens);
    }

    QCoro::Task<CloudRefreshResult> refresh(CloudSessionSnapshot) {
        ++m_refreshes;
        m_tokens->snapshot.accessToken = QStringLiteral("access-2");
        co_return CloudRefreshResult::refreshed;
    }

private slots:
    void init() {
        m_server = std::make_unique<LocalHttpServer>();
        QVERIFY(m_server->listen());
        m_refreshes = 0;
        makeRequester();
    }

    void sendsWhatTheServiceExpects_data() {
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("GET without body or token") << false << false;
        QTest::newRow("POST with body and token") << true << true;
    }
    void sendsWhatTheServiceExpects() {
        QFETCH(bool, authenticated);
        QFETCH(bool, withBody);
        m_server->enqueue(200, R"({"ok":true})");
        std::optional<AnyEncodable> body;
        if (withBody) {
            body = Body{};
        }
        const QByteArray method = withBody ? "POST" : "GET";
        const auto outcome = runTask(m_requester->send(
            QStringLiteral("/api/v1/sync/pull"), method, body, authenticated,
            {{QStringLiteral("since"), QStringLiteral("2024-05-01T12:00:00.000Z")}, {QStringLiteral("a"), "1 2"}},
            std::nullopt));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(outcome.value->httpStatus, 200);
        QCOMPARE(outcome.value->data, QByteArray(R"({"ok":true})"));

        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest& request = m_server->requests()[0];
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, QByteArray("/api/v1/sync/pull"));
        QCOMPARE(request.query, QByteArray("a=1%202&since=2024-05-01T12%3A00%3A00.000Z"));
        QCOMPARE(request.header("User-Agent"), QByteArray("RaveririRuvivazMac/1.0"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Content-Type").has_value(), withBody);
        QCOMPARE(request.header("Authorization").value_or(""), authenticated ? "Bearer access-1" : "");
        QVERIFY(!request.header("Cookie"));
        QCOMPARE(request.body, withBody ? QByteArray(R"({"n":2,"refresh_token":"r-1"})") : QByteArray());
    }

    void handsBackErrorStatusesWithTheirBodies_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
        QTest::newRow("409") << 409;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }
    void handsBackErrorStatusesWithTheirBodies() {
        QFETCH(int, status);
        m_server->enqueue(status, R"({"detail":"service says no"})");
        const auto error = runTask(m_requester->send(QStringLiteral("/x"), "GET", std::nullopt, false, {}, {}))
                               .errorAs<CloudAPIError>();
        QVERIFY(error);
        QCOMPARE(*error, CloudAPIError(status, QStringLiteral("service says no")));
    }

    void refreshesOnceAndRepeats() {
        m_requester->setOnUnauthorized([this](CloudSessionSnapshot session) { return refresh(session); });
        // A real service sends a challenge with its 401; the transport must not answer it by itself.
        m_server->enqueue(401, R"({"detail":"expired"})", {{"WWW-Authenticate", R"(Bearer realm="api")"}});
        m_server->enqueue(200, R"({"id":1})");
        const auto outcome =
            runTask(m_requester->send(QStringLiteral("/api/v1/auth/me"), "GET", AccessBody{}, true, {}, std::nullopt));
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(outcome.value->data, QByteArray(R"({"id":1})"));
        QCOMPARE(m_refreshes, 1);
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(m_server->requests()[0].header("Authorization"), QByteArray("Bearer access-1"));
        QCOMPARE(m_server->requests()[1].header("Authorization"), QByteArray("Bearer access-2"));
        QCOMPARE(m_server->requests()[1].body, QByteArray("{}"));
    }

    void secondUnauthorizedFails() {
        m_requester->setOnUnauthorized([this](CloudSessionSnapshot session) { return refresh(session); });
        m_server->enqueue(401, R"({"detail":"expired"})");
        m_server->enqueue(401, R"({"detail":"revoked"})");
        const auto outcome =
            runTask(m_requester->send(QStringLiteral("/api/v1/auth/me"), "GET", std::nullopt, true, {}, {}));
        QCOMPARE(outcome.errorAs<CloudAPIError>(), CloudAPIError(401, QStringLiteral("revoked")));
        QCOMPARE(m_refreshes, 1);
        QCOMPARE(m_server->requests().size(), 2);
    }

    void slowReplyTimesOut() {
        makeRequester(150ms);
        m_server->enqueue({200, "{}", {}, 10s, {}});
        QElapsedTimer clock;
        clock.start();
        const auto outcome = runTask(m_requester->send(QStringLiteral("/x"), "GET", std::nullopt, false, {}, {}));
        const auto error = outcome.errorAs<CloudTransportError>();
        QVERIFY2(error, outcome.errorText().c_str());
        // A time-out, in its own words; not a cancellation, which callers drop silently.
        QCOMPARE(error->code(), QNetworkReply::TimeoutError);
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("The request timed out."));
        QVERIFY(!outcome.errorAs<CancellationError>());
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(m_server->requests().size(), 1);
    }

    void neverSendsCookiesBack() {
        m_server->enqueue(200, "{}", {{"Set-Cookie", "session=abc; Path=/"}, {"Set-Cookie", "other=1"}});
        m_server->enqueue(200, "{}");
        for (int i = 0; i < 2; ++i) {
            const auto outcome =
                runTask(m_requester->send(QStringLiteral("/x"), "GET", std::nullopt, true, {}, std::nullopt));
            QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        }
        QCOMPARE(m_server->requests().size(), 2);
        QVERIFY(!m_server->requests()[1].header("Cookie"));
    }

    void reportsUnreachableService() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        auto requester = std::make_shared<CloudHTTPRequester>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)),
                                                              std::make_shared<NetworkCloudTransport>(), m_tokens);
        const auto outcome = runTask(requester->send(QStringLiteral("/x"), "GET", std::nullopt, false, {}, {}));
        const auto error = outcome.errorAs<CloudTransportError>();
        QVERIFY2(error, outcome.errorText().c_str());
        QCOMPARE(error->code(), QNetworkReply::ConnectionRefusedError);
        // The user reads a sentence; the network layer's words stay for the log.
        QCOMPARE(QString::fromUtf8(error->what()),
                 QStringLiteral("The account service can't be reached. Your changes are kept on this computer."));
        QCOMPARE(error->networkMessage(), QStringLiteral("Connection refused"));
    }

    void doesNotFollowRedirectsElsewhere() {
        LocalHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.enqueue(200, "{}");
        m_server->enqueue(302, {}, {{"Location", elsewhere.baseURL().toString().toUtf8() + "/steal"}});
        const auto outcome = runTask(m_requester->send(QStringLiteral("/x"), "GET", std::nullopt, true, {}, {}));
        QVERIFY(elsewhere.requests().isEmpty());
        QVERIFY(!outcome.succeeded());
    }

    void keepsTokensOutOfLogs() {
        // Whatever the service answers, no token reaches a log line or an error text.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        g_logLines.clear();
        const auto previous = qInstallMessageHandler(recordLogLine);
        m_requester->setOnUnauthorized([this](CloudSessionSnapshot session) { return refresh(session); });
        // Each answer echoes the tokens of the request it answers.
        m_server->enqueue(401, R"({"detail":"Bearer access-1 with refresh-1 refused"})");
        m_server->enqueue(404, R"({"detail":"Bearer access-2 with refresh-1 refused"})");
        m_server->enqueue(500, R"({"detail":"Bearer access-2 refused"})", {{"Set-Cookie", "t=refresh-1"}});
        QStringList texts;
        for (int i = 0; i < 2; ++i) {
            const auto outcome =
                runTask(m_requester->send(QStringLiteral("/x"), "GET", std::nullopt, true, {}, std::nullopt));
            const auto error = outcome.errorAs<CloudAPIError>();
            QVERIFY(error);
            texts << QString::fromUtf8(error->what()) << error->detail().value_or(QString());
        }
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        texts += g_logLines;
        for (const QString& text : texts) {
            for (const char* token : {"access-1", "refresh-1", "access-2"}) {
                QVERIFY2(!text.contains(QLatin1String(token)), qPrintable(text));
            }
        }
    }

private:
    struct AccessBody {
        [[nodiscard]] nlohmann::json toJson() const { return nlohmann::json::object(); }
    };
};

QTEST_GUILESS_MAIN(TestNetworkCloudTransport)
#include "tst_networkcloudtransport.moc"
