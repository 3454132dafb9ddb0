#include "platform/SingleInstanceChannel.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using quillora::SingleInstanceChannel;

namespace {

const QUrl kCallback(QStringLiteral("raveririruvivaz://auth/callback?code=Zm9v&state=c3RhdGU"));

// A socket file whose listener ended without removing it, as after a crash.
bool leaveStaleSocket(const QString& path) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(),
                std::min<std::size_t>(encoded.size(), sizeof address.sun_path - 1));
    const bool bound =
        ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(descriptor, 1) == 0;
    ::close(descriptor);
    return bound && QFileInfo::exists(path);
}

} // namespace

class TestSingleInstanceChannel : public QObject {
    Q_OBJECT

private slots:
    void forwardedURLArrivesOnce() {
        quillora::test::TempFolder folder;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")));
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);

        QVERIFY(SingleInstanceChannel::forward(kCallback, running.serverName()));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toUrl(), kCallback);

        QVERIFY(SingleInstanceChannel::forward(kCallback, running.serverName()));
        QTRY_COMPARE(received.count(), 2);
    }

    void secondProcessForwardsAndExits() {
        quillora::test::TempFolder folder;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")));
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);

        QProcess second;
        second.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--forward"), running.serverName(), kCallback.toString()});
        // The running instance keeps serving its event loop while the second process talks to it.
        QTRY_COMPARE(second.state(), QProcess::NotRunning);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toUrl(), kCallback);
    }

    void onlyCallbackURLsAreTaken_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QList<QUrl>>("expected");

        QTest::newRow("callback") << kCallback.toEncoded() + '\n' << QList<QUrl>{kCallback};
        QTest::newRow("web address") << QByteArray("https://example.com/auth/callback?code=1\n") << QList<QUrl>();
        QTest::newRow("file") << QByteArray("file:///etc/passwd\n") << QList<QUrl>();
        QTest::newRow("not a URL") << QByteArray("raveririruvivaz://auth/call back\n") << QList<QUrl>();
        QTest::newRow("empty line") << QByteArray("\n") << QList<QUrl>();
        QTest::newRow("not UTF-8") << QByteArray("raveririruvivaz://auth/callback?code=\xff\xfe\n") << QList<QUrl>();
        QTest::newRow("one URL per connection")
            << QByteArray("raveririruvivaz://auth/callback?code=1\nraveririruvivaz://auth/callback?code=2\n")
            << QList<QUrl>{QUrl(QStringLiteral("raveririruvivaz://auth/callback?code=1"))};
        QTest::newRow("too long with a line break")
            << QByteArray("raveririruvivaz://auth/callback?code=") +
                   QByteArray(SingleInstanceChannel::kMaximumMessageBytes, 'a') + '\n'
            << QList<QUrl>();
        QTest::newRow("too long without a line break")
            << QByteArray(4 * SingleInstanceChannel::kMaximumMessageBytes, 'a') << QList<QUrl>();
    }

    void onlyCallbackURLsAreTaken() {
        QFETCH(QByteArray, message);
        QFETCH(QList<QUrl>, expected);
        quillora::test::TempFolder folder;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")));
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);

        QLocalSocket client;
        client.connectToServer(running.serverName());
        QVERIFY(client.waitForConnected(2000));
        client.write(message);
        // The running instance hangs up after one line, or as soon as the message is too long.
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
        QList<QUrl> urls;
        for (const auto& arguments : received) {
            urls.append(arguments.at(0).toUrl());
        }
        QCOMPARE(urls, expected);
    }

    void forwardSendsNothingButCallbacks_data() {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("web address") << QUrl(QStringLiteral("https://example.com/"));
        QTest::newRow("other custom scheme") << QUrl(QStringLiteral("mailto:someone@example.com"));
        QTest::newRow("empty") << QUrl();
        QTest::newRow("too long") << QUrl(QStringLiteral("raveririruvivaz://auth/callback?code=") +
                                          QString(SingleInstanceChannel::kMaximumMessageBytes, QLatin1Char('a')));
    }

    void forwardSendsNothingButCallbacks() {
        QFETCH(QUrl, url);
        quillora::test::TempFolder folder;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")));
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);
        QVERIFY(!SingleInstanceChannel::forward(url, running.serverName()));
        QVERIFY(SingleInstanceChannel::forward(kCallback, running.serverName()));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toUrl(), kCallback);
    }

    void forwardWithoutRunningInstanceFails() {
        quillora::test::TempFolder folder;
        QVERIFY(!SingleInstanceChannel::forward(kCallback, folder.filePath(QStringLiteral("callback")), 200));
        QVERIFY(!SingleInstanceChannel::forward(kCallback, QString(), 200));
    }

    void oneInstanceListensAtATime() {
        quillora::test::TempFolder folder;
        const QString name = folder.filePath(QStringLiteral("callback"));
        auto first = std::make_unique<SingleInstanceChannel>(name);
        QVERIFY(first->listen());
        QVERIFY(first->listen());
        SingleInstanceChannel second(name);
        QVERIFY(!second.listen());
        QVERIFY(!second.isListening());
        // The first instance is still the one that receives.
        QSignalSpy received(first.get(), &SingleInstanceChannel::callbackReceived);
        QVERIFY(SingleInstanceChannel::forward(kCallback, name));
        QTRY_COMPARE(received.count(), 1);

        first.reset();
        QVERIFY(second.listen());
    }

    void socketLeftByACrashIsReplaced() {
        quillora::test::TempFolder folder;
        const QString name = folder.filePath(QStringLiteral("callback"));
        QVERIFY(leaveStaleSocket(name));
        SingleInstanceChannel running(name);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);
        QVERIFY(SingleInstanceChannel::forward(kCallback, name));
        QTRY_COMPARE(received.count(), 1);
    }

    void socketIsPrivateToTheUser() {
        const QString name = SingleInstanceChannel::defaultServerName();
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        QVERIFY(!runtime.isEmpty());
        QCOMPARE(QFileInfo(name).absolutePath(), QFileInfo(runtime).absoluteFilePath());
        QCOMPARE(QFileInfo(runtime).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());

        SingleInstanceChannel running;
        QVERIFY(running.listen());
        const QFileInfo socket(running.serverName());
        QVERIFY(socket.exists());
        QCOMPARE(socket.ownerId(), ::geteuid());
    }

    void callbackURLFromArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QUrl>("expected"); // empty: none

        const QString program = QStringLiteral("quillora-rivuder");
        QTest::newRow("no arguments") << QStringList{program} << QUrl();
        QTest::newRow("callback") << QStringList{program, kCallback.toString()} << kCallback;
        QTest::newRow("after an option") << QStringList{program, QStringLiteral("--verbose"), kCallback.toString()}
                                         << kCallback;
        QTest::newRow("program name is not an argument") << QStringList{kCallback.toString()} << QUrl();
        QTest::newRow("web address") << QStringList{program, QStringLiteral("https://example.com/")} << QUrl();
        QTest::newRow("file") << QStringList{program, QStringLiteral("/home/me/script.txt")} << QUrl();
    }

    void callbackURLFromArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QUrl, expected);
        const auto found = SingleInstanceChannel::callbackURL(arguments);
        QCOMPARE(found.value_or(QUrl()), expected);
    }

    void desktopEntryHandsTheSchemeToTheApplication() {
        const QByteArray entry = quillora::test::readFile(
            QDir::cleanPath(quillora::test::dataPath(QStringLiteral("../../resources/org.quillora.rivuder.desktop"))));
        QVERIFY(!entry.isEmpty());
        const QList<QByteArray> lines = entry.split('\n');
        QVERIFY(lines.contains(QByteArray("[Desktop Entry]")));
        QVERIFY(
            lines.contains(QByteArray("MimeType=x-scheme-handler/") + SingleInstanceChannel::kCallbackScheme + ';'));
        // %u: the desktop passes the callback URL as one argument.
        QVERIFY(lines.contains(QByteArray("Exec=quillora-rivuder %u")));
    }
};

int main(int argc, char** argv) {
    // The second process of secondProcessForwardsAndExits: forward, then exit.
    if (argc == 4 && qstrcmp(argv[1], "--forward") == 0) {
        QCoreApplication application(argc, argv);
        const bool forwarded =
            SingleInstanceChannel::forward(QUrl(QString::fromLocal8Bit(argv[3])), QString::fromLocal8Bit(argv[2]));
        return forwarded ? 0 : 3;
    }
    QCoreApplication application(argc, argv);
    TestSingleInstanceChannel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstancechannel.moc"
