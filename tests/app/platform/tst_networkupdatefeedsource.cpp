/*
 * Runs NetworkUpdateFeedSource against servers on the loopback address and checks what it returns
 * or throws. A coroutine wrapper turns each fetch into a plain body or error text, which the tests
 * then compare. The routed server in the fixture serves the ordinary, oversized and failing
 * replies, while two tests open sockets of their own for a refused connection and an endless
 * transfer. That last case replaces the source's timers with a hand-driven clock, so the deadline
 * is reached without waiting for it.
 */
#include "platform/NetworkUpdateFeedSource.h"
#include "platform/UpdateCheckError.h"

#include "ManualTime.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <QCoroTask>

using quillora::NetworkUpdateFeedSource;

namespace {

const QByteArray kFeed = QByteArrayLiteral("<rss version=\"2.0\"><channel></channel></rss>");

// An empty error marks success; on failure the body stays empty and the error holds the
// exception's text.
struct Outcome {
    QByteArray body;
    QString error;
};

// Failures are caught inside the coroutine: a waited-for task that throws never returns.
QCoro::Task<Outcome> fetch(NetworkUpdateFeedSource& source, QUrl url) {
    try {
        QByteArray body = co_await source.fetch(url);
        co_return Outcome{body, QString()};
    } catch (const quillora::UpdateCheckError& error) {
        co_return Outcome{QByteArray(), QString::fromUtf8(error.what())};
    }
}

} // namespace

class TestNetworkUpdateFeedSource : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_server.route(QStringLiteral("/appcast.xml"), [this](const QHttpServerRequest& request) {
            // The headers of the latest request are kept for the test to compare. The handler runs
            // in the test's own event loop before the reply is sent, so they are set by the time
            // the fetch returns.
            m_userAgent = request.value(QByteArrayLiteral("User-Agent"));
            m_cookie = request.value(QByteArrayLiteral("Cookie"));
            QHttpServerResponse response(QByteArrayLiteral("application/rss+xml"), kFeed);
            response.setHeader(QByteArrayLiteral("Set-Cookie"), QByteArrayLiteral("tracker=1"));
            return response;
        });
        m_server.route(QStringLiteral("/huge.xml"), [] {
            // One byte over the limit is the smallest body that has to be refused.
            return QHttpServerResponse(QByteArrayLiteral("application/rss+xml"),
                                       QByteArray(NetworkUpdateFeedSource::kMaximumFeedBytes + 1, 'x'));
        });
        m_server.route(QStringLiteral("/broken.xml"),
                       [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::InternalServerError); });
        // Port 0 lets the system pick a free port; listen() returns the chosen one, or 0 if it
        // failed.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void fetchesTheFeedWithoutCookies() {
        NetworkUpdateFeedSource source;
        // Both rounds use the same source, because a cookie it had stored could only show up in
        // the second request.
        for (int round = 0; round < 2; ++round) {
            const Outcome outcome = QCoro::waitFor(fetch(source, url(QStringLiteral("/appcast.xml"))));
            QCOMPARE(outcome.error, QString());
            QCOMPARE(outcome.body, kFeed);
            QCOMPARE(m_userAgent, QByteArrayLiteral("RaveririRuvivazMac/1.0"));
            // The cookie the server set on the first round is not sent back.
            QCOMPARE(m_cookie, QByteArray());
        }
    }

    void failuresAreUnreachable_data() {
        QTest::addColumn<QString>("path");
        // No route matches this path, so the server answers 404.
        QTest::newRow("not found") << QStringLiteral("/missing.xml");
        QTest::newRow("server error") << QStringLiteral("/broken.xml");
        QTest::newRow("larger than a feed can be") << QStringLiteral("/huge.xml");
    }

    void failuresAreUnreachable() {
        QFETCH(QString, path);
        NetworkUpdateFeedSource source;
        const Outcome outcome = QCoro::waitFor(fetch(source, url(path)));
        QCOMPARE(outcome.error, QStringLiteral("The update feed could not be loaded."));
        QVERIFY(outcome.body.isEmpty());
    }

    void nobodyListening() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        // The port has to be read before close(), which resets it. Nothing listens there
        // afterwards, so the connection is refused.
        const auto port = closed.serverPort();
        closed.close();
        NetworkUpdateFeedSource source;
        const Outcome outcome =
            QCoro::waitFor(fetch(source, QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(port))));
        QCOMPARE(outcome.error, QStringLiteral("The update feed could not be loaded."));
    }

    // A server that sends one byte now and then never lets the transfer stall, so only the deadline for the
    // whole fetch ends it; until then every later check would wait too.
    void tricklingFeedEndsAtTheDeadline() {
        QTcpServer trickle;
        QVERIFY(trickle.listen(QHostAddress::LocalHost, 0));
        std::vector<QTcpSocket*> clients;
        connect(&trickle, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* client = trickle.nextPendingConnection()) {
                // The header promises 100000 bytes. At one byte every 10 ms that would take about
                // 1000 seconds, so the reply cannot complete during the test.
                client->write("HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: 100000\r\n\r\n");
                clients.push_back(client);
            }
        });
        int drips = 0;
        QTimer drip;
        connect(&drip, &QTimer::timeout, this, [&] {
            for (QTcpSocket* client : clients) {
                client->write("<");
                ++drips;
            }
        });
        drip.start(10);

        quillora::test::ManualTime time;
        // The source's deadline follows the manual clock, while the sockets and the drip timer
        // keep running in real time.
        NetworkUpdateFeedSource source(time.timerFactory());
        std::optional<Outcome> outcome;
        // Connected rather than waited for, since the test has to move the clock while the fetch
        // is still pending.
        QCoro::connect(fetch(source, QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(trickle.serverPort()))),
                       this, [&](const Outcome& result) { outcome = result; });
        // Drips are counted only per accepted client, so reaching five shows that the transfer is
        // under way before time moves.
        QTRY_VERIFY(drips >= 5);
        time.advance(NetworkUpdateFeedSource::kDeadline - std::chrono::milliseconds(1));
        // These passes give a fetch that ended 1 ms too early the chance to deliver its outcome
        // and be caught.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
        QVERIFY(!outcome.has_value());
        time.advance(std::chrono::milliseconds(1));
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->error, QStringLiteral("The update feed could not be loaded."));
        QVERIFY(outcome->body.isEmpty());
    }

private:
    [[nodiscard]] QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    QHttpServer m_server;
    quint16 m_port = 0;
    QByteArray m_userAgent;
    QByteArray m_cookie;
};

QTEST_MAIN(TestNetworkUpdateFeedSource)
#include "tst_networkupdatefeedsource.moc"
