/*
 * Checks the local socket over which a later start hands a sign-in callback, or a request to show
 * the workspace, to the running instance, and the lock that decides which start serves. Channels
 * listen in a temporary folder while the test plays the peer, through the static send calls, a
 * local socket, a bare descriptor or a helper process. Signals are recorded by spies and arrive as
 * the event loop turns, hence the QTRY macros. Deadline tests advance a manual clock instead of
 * waiting. The lock tests cover one that is held, left by a crash, unusable or shared through the
 * library folder.
 */
#include "platform/SingleInstanceChannel.h"

#include "ManualTime.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

using quillora::SingleInstanceChannel;
using namespace std::chrono_literals;

namespace {

// Plain ASCII, so toLatin1() gives exactly the bytes that travel over the socket.
const QString kCallback(QStringLiteral("raveririruvivaz://auth/callback?code=Zm9v&state=c3RhdGU"));

// A peer that connects and then does what the test says, on a bare descriptor (no event loop of its own).
int connectTo(const QString& path) {
    // The caller owns the returned descriptor and closes it. A successful connect only means that
    // the listener's queue took the peer: the channel accepts it later, when the event loop turns.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Whether the channel has closed its end of the peer's connection.
bool closedByTheChannel(int descriptor) {
    char byte = 0;
    // Does not block, because the channel runs in this same thread and could not close anything
    // while the test waited here.
    const ssize_t read = ::recv(descriptor, &byte, 1, MSG_DONTWAIT);
    // Zero is an orderly end of the stream. EAGAIN or EWOULDBLOCK means open with nothing to read,
    // and another error, such as a reset, counts as closed.
    return read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The first argument of each recorded signal, in order of arrival, so that one comparison checks
// both number and content.
QStringList texts(const QSignalSpy& received) {
    QStringList result;
    for (const auto& arguments : received) {
        result.append(arguments.at(0).toString());
    }
    return result;
}

// A bare listener at path, as an instance that takes no lock has; its descriptor, or -1.
int listenAt(const QString& path) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Copies at most one byte less than the array holds; the address was zeroed, so the path stays
    // terminated.
    std::memcpy(address.sun_path, encoded.constData(),
                std::min<std::size_t>(encoded.size(), sizeof address.sun_path - 1));
    // bind() creates the socket file and fails if something already stands at the path.
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, 1) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// A socket file whose listener ended without removing it, as after a crash.
bool leaveStaleSocket(const QString& path) {
    const int descriptor = listenAt(path);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    // Closing a Unix socket leaves its file in place, and a later connect to it is refused.
    return QFileInfo::exists(path);
}

// Which build of the small program starts: the one built like the tests, or for a start that repeats what that
// one has done already, one built without sanitizers, which starts five times as fast under them.
enum class Build { AsTheTests, Plain };

// The small program that starts as the application starts: with "--start", a socket path and either the
// callback it carries or "crash" (see singleinstancestarts.cpp).
void startAsTheApplication(QProcess& process, const QString& serverName, const QString& callbackOrCrash,
                           Build build = Build::AsTheTests) {
    // Returns without waiting for the program to be up. The callers do that themselves, which lets
    // two programs be launched side by side.
    process.start(build == Build::Plain ? QStringLiteral(QUILLORA_SINGLE_INSTANCE_STARTS_PLAIN)
                                        : QStringLiteral(QUILLORA_SINGLE_INSTANCE_STARTS),
                  {QStringLiteral("--start"), serverName, callbackOrCrash});
}

// Starts the application's way, serves and then ends as a crash would; whether it served.
bool serveAndCrash(const QString& serverName, Build build = Build::AsTheTests) {
    QProcess crashed;
    startAsTheApplication(crashed, serverName, QStringLiteral("crash"), build);
    if (!crashed.waitForStarted()) {
        return false;
    }
    // The program holds back until it reads a line, so this is what lets it go on.
    crashed.write("\n");
    // Only the output is compared. The exit status is left out on purpose, since the program is
    // meant to end as in a crash.
    return crashed.waitForFinished() && crashed.readAllStandardOutput() == "serving\n";
}

} // namespace

// In the tests with a temporary folder it is declared before the channel, and so is the manual
// clock where there is one. Locals are destroyed in reverse order, so the channel is gone before
// the folder and the clock it uses.
class TestSingleInstanceChannel : public QObject {
    Q_OBJECT

private slots:
    void forwardedURLArrivesOnce() {
        quillora::test::TempFolder folder;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")));
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);

        // Sender and receiver share this thread: forward() must succeed without the channel having
        // handled the message, which happens while the next line waits.
        QVERIFY(SingleInstanceChannel::forward(kCallback, running.serverName()));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), kCallback);

        // The same URL on a new connection is a new message; the channel does not filter repeats.
        QVERIFY(SingleInstanceChannel::forward(kCallback, running.serverName()));
        QTRY_COMPARE(received.count(), 2);
    }

    void secondProcessForwardsAndExits() {
        quillora::test::TempFolder folder;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")));
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);

        QProcess second;
        second.start(QStringLiteral(QUILLORA_SINGLE_INSTANCE_STARTS),
                     {QStringLiteral("--forward"), running.serverName(), kCallback});
        // The running instance keeps serving its event loop while the second process talks to it.
        QTRY_COMPARE(second.state(), QProcess::NotRunning);
        // A crashed process is also no longer running, and its exit code means nothing, so the way
        // it ended is checked first.
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), kCallback);
    }

    void onlyCallbackURLsAreTaken_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("callback") << kCallback.toLatin1() + '\n' << QStringList{kCallback};
        // Handed on as sent: the sign-in's check, not the channel, refuses what is not the exact callback.
        QTest::newRow("scheme and host in capitals")
            << QByteArray("RAVERIRIRUVIVAZ://AUTH/callback?code=1\n")
            << QStringList{QStringLiteral("RAVERIRIRUVIVAZ://AUTH/callback?code=1")};
        QTest::newRow("encoded path") << QByteArray("raveririruvivaz://auth/%63allback?code=1\n")
                                      << QStringList{QStringLiteral("raveririruvivaz://auth/%63allback?code=1")};
        QTest::newRow("empty port") << QByteArray("raveririruvivaz://auth:/callback?code=1\n")
                                    << QStringList{QStringLiteral("raveririruvivaz://auth:/callback?code=1")};
        QTest::newRow("web address") << QByteArray("https://example.com/auth/callback?code=1\n") << QStringList();
        QTest::newRow("file") << QByteArray("file:///etc/passwd\n") << QStringList();
        // The space makes it an invalid URL, although scheme, host and the start of the path are
        // right.
        QTest::newRow("not a URL") << QByteArray("raveririruvivaz://auth/call back\n") << QStringList();
        QTest::newRow("empty line") << QByteArray("\n") << QStringList();
        // The bytes ff and fe occur nowhere in valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("raveririruvivaz://auth/callback?code=\xff\xfe\n") << QStringList();
        // The channel hangs up after the first line, so the second URL is dropped although it is
        // valid too.
        QTest::newRow("one URL per connection")
            << QByteArray("raveririruvivaz://auth/callback?code=1\nraveririruvivaz://auth/callback?code=2\n")
            << QStringList{QStringLiteral("raveririruvivaz://auth/callback?code=1")};
        // A well-formed callback apart from its length: 37 bytes up to "code=", the full maximum
        // of letters and a line break, 38 bytes over the limit. Only the length can be the reason
        // to refuse it.
        QTest::newRow("too long with a line break")
            << QByteArray("raveririruvivaz://auth/callback?code=") +
                   QByteArray(SingleInstanceChannel::kMaximumMessageBytes, 'a') + '\n'
            << QStringList();
        // No line break ever comes, so the channel has to give up on the size alone instead of
        // collecting more.
        QTest::newRow("too long without a line break")
            << QByteArray(4 * SingleInstanceChannel::kMaximumMessageBytes, 'a') << QStringList();
    }

    void onlyCallbackURLsAreTaken() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, expected);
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
        // Compared without another wait: a callback must have been signalled by the time the
        // client sees the hang-up. For a refused message the list stays empty.
        QCOMPARE(texts(received), expected);
    }

    // A peer that connects and never finishes its line does not keep the connection.
    void silentPeerIsClosedAtItsDeadline_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a line") << QByteArray("raveririruvivaz://auth/callback?code=");
    }

    void silentPeerIsClosedAtItsDeadline() {
        QFETCH(QByteArray, sent);
        quillora::test::TempFolder folder;
        quillora::test::ManualTime time;
        // The factory makes the channel's timers follow the manual clock, so no real time has to
        // pass.
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")), time.timerFactory());
        QVERIFY(running.listen());
        const int peer = connectTo(running.serverName());
        QVERIFY(peer >= 0);
        QCOMPARE(::write(peer, sent.constData(), static_cast<std::size_t>(sent.size())), ssize_t(sent.size()));
        // Waits until the channel has accepted the peer. Before that no deadline is running, and
        // advancing the clock would count for nothing.
        QTRY_COMPARE(running.connectionCount(), 1);

        // One millisecond short of the deadline the peer must still be connected. The next advance
        // reaches it exactly, and that is enough to close.
        time.advance(SingleInstanceChannel::kConnectionDeadline - 1ms);
        // Gives a close that came too early the chance to show before the check.
        QCoreApplication::processEvents();
        QVERIFY(!closedByTheChannel(peer));
        time.advance(1ms);
        QTRY_VERIFY(closedByTheChannel(peer));
        QCOMPARE(running.connectionCount(), 0);
        ::close(peer);
    }

    void connectionsAreCapped() {
        quillora::test::TempFolder folder;
        quillora::test::ManualTime time;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")), time.timerFactory());
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);
        std::vector<int> peers;
        for (int i = 0; i < SingleInstanceChannel::kMaximumConnections + 4; ++i) {
            // The event loop does not turn inside this loop, so all these peers wait in the listen
            // queue at once. The queue has to hold the cap plus four, or this blocking connect
            // would not return.
            peers.push_back(connectTo(running.serverName()));
            QVERIFY(peers.back() >= 0);
        }
        // The first ones are served; those beyond the cap are closed as they arrive.
        QTRY_VERIFY(closedByTheChannel(peers.back()));
        QCOMPARE(running.connectionCount(), SingleInstanceChannel::kMaximumConnections);
        for (std::size_t i = 0; i < peers.size(); ++i) {
            // The cap splits the peers by order of arrival: indexes below it are still open, and
            // the last four are closed.
            QCOMPARE(closedByTheChannel(peers[i]), int(i) >= SingleInstanceChannel::kMaximumConnections);
        }

        // Once their deadline has passed, the channel serves again.
        time.advance(SingleInstanceChannel::kConnectionDeadline);
        // The manual clock stood still while the peers were accepted, so a single advance ends the
        // deadlines of all of them.
        QTRY_COMPARE(running.connectionCount(), 0);
        QVERIFY(SingleInstanceChannel::forward(kCallback, running.serverName()));
        QTRY_COMPARE(texts(received), QStringList{kCallback});
        for (const int peer : peers) {
            ::close(peer);
        }
    }

    // With the process out of descriptors accept() fails; the channel keeps its socket, and the peer that
    // waited is served once there is room again.
    void channelOutlivesAFailedAccept() {
        quillora::test::TempFolder folder;
        quillora::test::ManualTime time;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")), time.timerFactory());
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);
        // Connected but not yet accepted: this peer stays in the queue while the descriptors run
        // out below.
        const int waiting = connectTo(running.serverName());
        QVERIFY(waiting >= 0);

        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        // A soft limit of at most 512 keeps the filling short. The hard limit stays as it was, so
        // the old soft limit can be set again afterwards.
        const rlimit lowered{std::min<rlim_t>(limit.rlim_cur, 512), limit.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        std::vector<int> fillers;
        // Copies descriptor 0 until the process has none left, which is what makes accept() fail.
        for (int descriptor = ::dup(0); descriptor >= 0; descriptor = ::dup(0)) {
            fillers.push_back(descriptor);
        }
        // Several turns, so that the channel meets the waiting peer and the failure, and any
        // reaction to it, before its state is read.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        // Kept in a variable and checked later: a failed QVERIFY returns at once and would leave
        // the process without descriptors and with the lowered limit for the tests that follow.
        const bool listeningWhileFull = running.isListening();
        for (const int descriptor : fillers) {
            ::close(descriptor);
        }
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        QVERIFY(listeningWhileFull);
        QVERIFY(QFileInfo::exists(running.serverName()));

        // The channel tries again by timer, so the waiting peer is accepted only after this delay
        // has passed on the manual clock.
        time.advance(SingleInstanceChannel::kAcceptRetryDelay);
        const QByteArray line = kCallback.toLatin1() + '\n';
        QCOMPARE(::write(waiting, line.constData(), static_cast<std::size_t>(line.size())), ssize_t(line.size()));
        QTRY_COMPARE(texts(received), QStringList{kCallback});
        ::close(waiting);
        // A later instance still finds this one.
        SingleInstanceChannel second(running.serverName());
        // Refused because the first channel came through the failure with its claim intact.
        QVERIFY(!second.listen());
        QVERIFY(SingleInstanceChannel::isServed(running.serverName()));
    }

    void showRequestIsTakenOnlyWhole_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("shows");

        QTest::newRow("request") << QByteArray("show-workspace\n") << 1;
        // The peer hangs up after the text. A line that was not finished is not taken, even if
        // what arrived is the full request.
        QTest::newRow("without its line break") << QByteArray("show-workspace") << 0;
        QTest::newRow("with more on the line") << QByteArray("show-workspace now\n") << 0;
        QTest::newRow("other letter case") << QByteArray("Show-Workspace\n") << 0;
        // The callback on the second line is dropped with the connection, which the check for zero
        // callbacks confirms.
        QTest::newRow("one line per connection")
            << QByteArray("show-workspace\nraveririruvivaz://auth/callback?code=1\n") << 1;
    }

    void showRequestIsTakenOnlyWhole() {
        QFETCH(QByteArray, message);
        QFETCH(int, shows);
        quillora::test::TempFolder folder;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")));
        QVERIFY(running.listen());
        QSignalSpy shown(&running, &SingleInstanceChannel::showWorkspaceRequested);
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);

        QLocalSocket client;
        client.connectToServer(running.serverName());
        QVERIFY(client.waitForConnected(2000));
        client.write(message);
        QVERIFY(client.waitForBytesWritten(2000));
        // Without a line break the channel would keep waiting for the rest, so the client has to
        // end the connection. The bytes were flushed first and are not lost by this.
        if (!message.endsWith('\n')) {
            client.disconnectFromServer();
        }
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(shown.count(), shows);
        QCOMPARE(received.count(), 0);
    }

    void showRequestReachesTheRunningInstance() {
        quillora::test::TempFolder folder;
        const QString name = folder.filePath(QStringLiteral("callback"));
        // With nobody listening the request reports false, and so does one without a socket name.
        // The caller can tell from this that no running instance was reached.
        QVERIFY(!SingleInstanceChannel::requestShowWorkspace(name, 200));
        QVERIFY(!SingleInstanceChannel::requestShowWorkspace(QString(), 200));

        SingleInstanceChannel running(name);
        QVERIFY(running.listen());
        QSignalSpy shown(&running, &SingleInstanceChannel::showWorkspaceRequested);
        QVERIFY(SingleInstanceChannel::requestShowWorkspace(name));
        QTRY_COMPARE(shown.count(), 1);
        // A repeated request is signalled again, so the window can be brought up as often as the
        // user asks.
        QVERIFY(SingleInstanceChannel::requestShowWorkspace(name));
        QTRY_COMPARE(shown.count(), 2);
    }

    void forwardSendsNothingButCallbacks_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("web address") << QStringLiteral("https://example.com/");
        QTest::newRow("other custom scheme") << QStringLiteral("mailto:someone@example.com");
        QTest::newRow("empty") << QString();
        QTest::newRow("not ASCII") << QStringLiteral("raveririruvivaz://auth/callback?code=\u00e9");
        // The 37 characters in front come on top of the maximum, so the whole is over the limit
        // although the URL is otherwise valid.
        QTest::newRow("too long") << QStringLiteral("raveririruvivaz://auth/callback?code=") +
                                         QString(SingleInstanceChannel::kMaximumMessageBytes, QLatin1Char('a'));
    }

    void forwardSendsNothingButCallbacks() {
        QFETCH(QString, url);
        quillora::test::TempFolder folder;
        SingleInstanceChannel running(folder.filePath(QStringLiteral("callback")));
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);
        QVERIFY(!SingleInstanceChannel::forward(url, running.serverName()));
        // A valid callback follows the refused one as a marker. Had the refused text been sent, it
        // would have come first and been found at index 0, so no fixed wait for silence is needed.
        QVERIFY(SingleInstanceChannel::forward(kCallback, running.serverName()));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), kCallback);
    }

    void forwardWithoutRunningInstanceFails() {
        quillora::test::TempFolder folder;
        // The folder exists but holds no socket; the line below covers a start that has no socket
        // path.
        QVERIFY(!SingleInstanceChannel::forward(kCallback, folder.filePath(QStringLiteral("callback")), 200));
        QVERIFY(!SingleInstanceChannel::forward(kCallback, QString(), 200));
    }

    void oneInstanceListensAtATime() {
        quillora::test::TempFolder folder;
        const QString name = folder.filePath(QStringLiteral("callback"));
        auto first = std::make_unique<SingleInstanceChannel>(name);
        QVERIFY(first->listen());
        // Listening again on a channel that already listens is harmless and reports success.
        QVERIFY(first->listen());
        SingleInstanceChannel second(name);
        // Both channels live in one process here, so the refusal cannot rest on process ids alone.
        QVERIFY(!second.listen());
        QVERIFY(!second.isListening());
        // The first instance is still the one that receives.
        QSignalSpy received(first.get(), &SingleInstanceChannel::callbackReceived);
        QVERIFY(SingleInstanceChannel::forward(kCallback, name));
        QTRY_COMPARE(received.count(), 1);

        // Destroying the first channel gives up its claim. The second, refused before, can then be
        // used as it is and need not be created anew.
        first.reset();
        QVERIFY(second.listen());
    }

    void socketLeftByACrashIsReplaced() {
        quillora::test::TempFolder folder;
        const QString name = folder.filePath(QStringLiteral("callback"));
        // Only the socket file is left here, without a lock. Since bind() fails on an existing
        // path, listen() has to clear the file away first.
        QVERIFY(leaveStaleSocket(name));
        SingleInstanceChannel running(name);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstanceChannel::callbackReceived);
        QVERIFY(SingleInstanceChannel::forward(kCallback, name));
        QTRY_COMPARE(received.count(), 1);
    }

    void lockLeftByACrashIsTakenOver() {
        quillora::test::TempFolder folder;
        const QString name = folder.filePath(QStringLiteral("callback"));
        QVERIFY(serveAndCrash(name));
        // Both leftovers are checked before the takeover, or the test would prove nothing more
        // than a first start.
        QVERIFY(QFileInfo::exists(SingleInstanceChannel::lockFileName(name)));
        QVERIFY(QFileInfo::exists(name));

        SingleInstanceChannel running(name);
        // The lock file exists but its owner has ended. Its presence alone must not count as a
        // running instance, or no start would succeed after a crash.
        QVERIFY(running.listen());
        QVERIFY(!running.anotherInstanceRuns());
        // Held now, and by a live process: a later start is a second one.
        SingleInstanceChannel second(name);
        QVERIFY(!second.listen());
        QVERIFY(second.anotherInstanceRuns());
        // Being second is an ordinary outcome and not a failure of the lock: the two reports are
        // kept apart so that the caller can forward in one case and give up in the other.
        QCOMPARE(second.lockFailure(), std::nullopt);
    }

    // Whatever stands at the lock's path that is not a lock file of this user's, the channel neither listens nor
    // takes it for another instance, and says which file and why: the application then does not start.
    void everyUnusableLockIsRefused_data() {
        // Each row's function gets the folder, puts its obstacle at the lock's path and returns
        // the socket name to use, or an empty string if it could not be set up.
        QTest::addColumn<std::function<QString(const QString&)>>("make");
        // A part of the expected message, enough to tell the reasons apart.
        QTest::addColumn<QString>("why");
        using Make = std::function<QString(const QString&)>;
        const auto lockAt = [](const QString& folder) {
            return SingleInstanceChannel::lockFileName(QDir(folder).filePath(QStringLiteral("callback")));
        };
        // The mode is set on the open file because the mode given at creation would be narrowed by
        // the umask.
        const auto fileWithMode = [lockAt](const QString& folder, mode_t mode) {
            QFile file(lockAt(folder));
            if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), mode) != 0) {
                return QString();
            }
            return QDir(folder).filePath(QStringLiteral("callback"));
        };
        QTest::newRow("a folder") << Make([lockAt](const QString& folder) {
            return QDir().mkdir(lockAt(folder)) ? QDir(folder).filePath(QStringLiteral("callback")) : QString();
        }) << QStringLiteral("Is a directory");
        // Following this link on creation would make a new file at "gone", so the link itself has
        // to be refused.
        QTest::newRow("a dangling symbolic link") << Make([lockAt](const QString& folder) {
            return QFile::link(QDir(folder).filePath(QStringLiteral("gone")), lockAt(folder))
                       ? QDir(folder).filePath(QStringLiteral("callback"))
                       : QString();
        }) << QStringLiteral("symbolic link");
        // The target would be a usable lock file, which shows that it is the link that is refused
        // and not what it points to.
        QTest::newRow("a symbolic link to a file of this user's") << Make([lockAt](const QString& folder) {
            QFile target(QDir(folder).filePath(QStringLiteral("elsewhere")));
            return target.open(QIODevice::WriteOnly) && QFile::link(target.fileName(), lockAt(folder))
                       ? QDir(folder).filePath(QStringLiteral("callback"))
                       : QString();
        }) << QStringLiteral("symbolic link");
        // Opening a pipe can block until the other end is opened, so listen() must come back with
        // a reason instead of waiting there.
        QTest::newRow("a named pipe") << Make([lockAt](const QString& folder) {
            return ::mkfifo(QFile::encodeName(lockAt(folder)).constData(), 0600) == 0
                       ? QDir(folder).filePath(QStringLiteral("callback"))
                       : QString();
        }) << QStringLiteral("not a regular file");
        // Read-only here and write-only in the next row: both are refused, so the lock file has to
        // be open to reading as well as writing.
        QTest::newRow("mode 0400") << Make([fileWithMode](const QString& folder) { return fileWithMode(folder, 0400); })
                                   << QStringLiteral("Permission denied");
        QTest::newRow("mode 0200") << Make([fileWithMode](const QString& folder) { return fileWithMode(folder, 0200); })
                                   << QStringLiteral("Permission denied");
        QTest::newRow("another user's file, 0666") << Make([lockAt](const QString& folder) {
            QFile file(lockAt(folder));
            // Only root can give a file away.
            if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), 0666) != 0 ||
                ::fchown(file.handle(), 65534, 65534) != 0) {
                return QString();
            }
            return QDir(folder).filePath(QStringLiteral("callback"));
        }) << QStringLiteral("another user (65534)");
        // Nothing is created: the lock would lie in the same missing folder as the socket, and the
        // channel does not make that folder.
        QTest::newRow("in a folder that does not exist")
            << Make([](const QString& folder) { return QDir(folder).filePath(QStringLiteral("gone/callback")); })
            << QStringLiteral("No such file or directory");
    }

    void everyUnusableLockIsRefused() {
        QFETCH(std::function<QString(const QString&)>, make);
        QFETCH(QString, why);
        quillora::test::TempFolder folder;
        const QString name = make(folder.path());
        // Only this one row may be skipped, and only without root. An empty name from another row
        // means that its setup failed, and the check below reports it.
        if (name.isEmpty() && QTest::currentDataTag() == QLatin1String("another user's file, 0666") &&
            ::geteuid() != 0) {
            QSKIP("Only root can make a file of another user's");
        }
        QVERIFY(!name.isEmpty());
        SingleInstanceChannel channel(name);
        // The second attempt must end like the first, so a refusal neither removes the obstacle
        // nor leaves the channel in a different state.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY(!channel.listen());
            QVERIFY(!channel.isListening());
            QVERIFY(!channel.anotherInstanceRuns());
            QVERIFY(channel.lockFailure().has_value());
            QVERIFY2(channel.lockFailure()->contains(SingleInstanceChannel::lockFileName(name)),
                     qPrintable(*channel.lockFailure()));
            QVERIFY2(channel.lockFailure()->contains(why), qPrintable(*channel.lockFailure()));
        }
        // The lock comes before the socket: after a refusal no socket file may have been made.
        QVERIFY(!QFileInfo::exists(name));
    }

    // The application's lock lies beside its library: copies whose runtime folders differ (one started from su or
    // ssh, or with none) still meet, and only the first runs. One without a socket path holds the lock all the same.
    void theLibrarysLockIsMetWhateverTheSocket_data() {
        QTest::addColumn<QString>("firstSocket");
        QTest::addColumn<QString>("secondSocket");
        QTest::newRow("another runtime folder") << QStringLiteral("one/callback") << QStringLiteral("two/callback");
        QTest::newRow("the first without one") << QString() << QStringLiteral("two/callback");
        QTest::newRow("the second without one") << QStringLiteral("one/callback") << QString();
    }

    void theLibrarysLockIsMetWhateverTheSocket() {
        QFETCH(QString, firstSocket);
        QFETCH(QString, secondSocket);
        quillora::test::TempFolder folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("one")) &&
                QDir(folder.path()).mkpath(QStringLiteral("two")) &&
                QDir(folder.path()).mkpath(QStringLiteral("library")));
        // Keeps an empty entry empty, since joining it to the folder would turn "no socket" into a
        // path.
        const auto socketAt = [&folder](const QString& relative) {
            return relative.isEmpty() ? QString() : folder.filePath(relative);
        };
        const QString lock = folder.filePath(QStringLiteral("library/instance.lock"));
        QCOMPARE(SingleInstanceChannel::libraryLockFileName(folder.filePath(QStringLiteral("library"))), lock);

        auto first = std::make_unique<SingleInstanceChannel>(socketAt(firstSocket), lock);
        // Without a socket path listen() reports false although the lock was taken. The result
        // alone does not say why, so the caller also has to ask for a lock failure and for another
        // instance, both of which are absent here.
        QCOMPARE(first->listen(), !firstSocket.isEmpty());
        QCOMPARE(first->lockFailure(), std::nullopt);
        QVERIFY(!first->anotherInstanceRuns());
        SingleInstanceChannel second(socketAt(secondSocket), lock);
        // The socket paths differ or are missing, so only the shared lock can tell the second
        // channel about the first.
        QVERIFY(!second.listen());
        QVERIFY(second.anotherInstanceRuns());
        QCOMPARE(second.lockFailure(), std::nullopt);
        QVERIFY(!second.isListening());

        first.reset();
        // With the first one gone the second takes the lock. Whether it then listens depends only
        // on its having a socket path; for the row with an empty second socket this is false, yet
        // no other instance is reported.
        QCOMPARE(second.listen(), !secondSocket.isEmpty());
        QVERIFY(!second.anotherInstanceRuns());
    }

    void noRuntimeFolderIsRefused() {
        // Neither a socket path nor a separate lock path is given, so there is nothing to lock.
        // Unlike a missing socket beside a library lock, this counts as a lock failure.
        SingleInstanceChannel channel{QString()};
        QVERIFY(!channel.listen());
        QVERIFY(!channel.anotherInstanceRuns());
        QVERIFY(channel.lockFailure().has_value());
        QVERIFY(channel.lockFailure()->contains(QLatin1String("runtime folder")));
    }

    // An instance started before an update, which takes no lock, still counts.
    void listenerWithoutTheLockIsAnotherInstance() {
        quillora::test::TempFolder folder;
        const QString name = folder.filePath(QStringLiteral("callback"));
        // Holds the socket but no lock, so the second channel can notice it only by finding that
        // somebody answers at the path.
        int older = listenAt(name);
        QVERIFY(older >= 0);
        const auto closeOlder = qScopeGuard([&older] {
            if (older >= 0) {
                ::close(older);
            }
        });
        SingleInstanceChannel second(name);
        QVERIFY(!second.listen());
        QVERIFY(second.anotherInstanceRuns());
        // The file belongs to the listener that is still running; removing it would cut that one
        // off from later starts.
        QVERIFY(QFileInfo::exists(name));
        // Nor does it keep the lock from the next start that finds the older one gone.
        ::close(older);
        // Tells the guard that the descriptor is closed. Its number may be given out again, and a
        // second close would then hit something else.
        older = -1;
        // The bare listener does not remove its file when it closes, so the test does.
        QFile::remove(name);
        // The second channel still exists at this point, so this succeeds only if it let go of the
        // lock when it was refused.
        SingleInstanceChannel third(name);
        QVERIFY(third.listen());
    }

    // Two starts at the same moment after a crash left its socket file and its lock behind: exactly one of
    // them serves, and the other hands its callback to that one. Deciding by "nobody listens" let both serve,
    // the second removing the first one's socket.
    void oneOfTwoStartsAtOnceServes() {
        quillora::test::TempFolder folder;
        const QString name = folder.filePath(QStringLiteral("callback"));
        // Which start comes first depends on timing, so one good round says little; the race is
        // repeated to give a wrong order the chance to occur.
        for (int round = 0; round < 50; ++round) {
            // The first round as the tests are built; the later ones repeat it.
            const Build build = round == 0 ? Build::AsTheTests : Build::Plain;
            // Each round needs fresh leftovers, because the start that served in the round before
            // removed its socket.
            QVERIFY(serveAndCrash(name, build));

            QProcess first;
            QProcess second;
            // The added parameter marks the sender, so the output shows whose callback arrived.
            const QString firstCallback = kCallback + QStringLiteral("&start=1");
            const QString secondCallback = kCallback + QStringLiteral("&start=2");
            startAsTheApplication(first, name, firstCallback, build);
            startAsTheApplication(second, name, secondCallback, build);
            QVERIFY(first.waitForStarted());
            QVERIFY(second.waitForStarted());
            // Both are waiting on their input by now or soon: one line each lets both go at once.
            first.write("\n");
            second.write("\n");
            QVERIFY(first.waitForBytesWritten());
            QVERIFY(second.waitForBytesWritten());
            QVERIFY(first.waitForFinished(20000));
            QVERIFY(second.waitForFinished(20000));
            const QByteArray firstSaid = first.readAllStandardOutput();
            const QByteArray secondSaid = second.readAllStandardOutput();
            // If the first one serves, it prints "serving" and then the callback ending in
            // "&start=2", while the second prints only "forwarded". The line below is the same
            // with the roles exchanged.
            const QByteArray servedFirst = "serving\nreceived " + secondCallback.toLatin1() + '\n';
            const QByteArray servedSecond = "serving\nreceived " + firstCallback.toLatin1() + '\n';
            // Exactly one of the two patterns has to match in full. Two that serve, two that
            // forward or a callback that got lost all fail.
            const bool oneServed = (firstSaid == servedFirst && secondSaid == "forwarded\n") ||
                                   (secondSaid == servedSecond && firstSaid == "forwarded\n");
            QVERIFY2(oneServed, qPrintable(QStringLiteral("round %1: first said \"%2\", second said \"%3\"")
                                               .arg(round)
                                               .arg(QString::fromLatin1(firstSaid), QString::fromLatin1(secondSaid))));
            // The one that served ended cleanly and took its socket along.
            QVERIFY(!QFileInfo::exists(name));
        }
    }

    void socketIsPrivateToTheUser() {
        // Uses the real default path and not a temporary folder, so this needs a session with a
        // runtime folder and no other instance serving there.
        const QString name = SingleInstanceChannel::defaultServerName();
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        QVERIFY(!runtime.isEmpty());
        QCOMPARE(QFileInfo(name).absolutePath(), QFileInfo(runtime).absoluteFilePath());
        // No right for group or others may be left. Without the right to enter the folder, other
        // users cannot reach the socket, whatever its own mode is.
        QCOMPARE(QFileInfo(runtime).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());

        SingleInstanceChannel running(name);
        QVERIFY(running.listen());
        const QFileInfo socket(running.serverName());
        QVERIFY(socket.exists());
        QCOMPARE(socket.ownerId(), ::geteuid());
    }

    void callbackURLFromArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // empty: none

        const QString program = QStringLiteral("quillora-rivuder");
        QTest::newRow("no arguments") << QStringList{program} << QString();
        QTest::newRow("callback") << QStringList{program, kCallback} << kCallback;
        QTest::newRow("after an option") << QStringList{program, QStringLiteral("--verbose"), kCallback} << kCallback;
        // Taken as written, for the sign-in's check to judge.
        QTest::newRow("encoded path") << QStringList{program, QStringLiteral("raveririruvivaz://auth/%63allback")}
                                      << QStringLiteral("raveririruvivaz://auth/%63allback");
        // The first element is skipped as the program name, even when it looks like a callback.
        QTest::newRow("program name is not an argument") << QStringList{kCallback} << QString();
        QTest::newRow("web address") << QStringList{program, QStringLiteral("https://example.com/")} << QString();
        QTest::newRow("file") << QStringList{program, QStringLiteral("/home/me/script.txt")} << QString();
    }

    void callbackURLFromArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const auto found = SingleInstanceChannel::callbackURL(arguments);
        // The table writes "none" as an empty string, so a missing result is turned into one
        // before the comparison.
        QCOMPARE(found.value_or(QString()), expected);
    }

    void desktopEntryHandsTheSchemeToTheApplication() {
        const QByteArray entry = quillora::test::readFile(
            QDir::cleanPath(quillora::test::dataPath(QStringLiteral("../../resources/org.quillora.rivuder.desktop"))));
        QVERIFY(!entry.isEmpty());
        // Split so that whole lines are compared: a longer line that merely contains the text does
        // not pass.
        const QList<QByteArray> lines = entry.split('\n');
        QVERIFY(lines.contains(QByteArray("[Desktop Entry]")));
        // The scheme comes from the channel's own constant, so a change on one side only fails
        // here. The semicolon belongs to the entry, because MimeType holds a list.
        QVERIFY(
            lines.contains(QByteArray("MimeType=x-scheme-handler/") + SingleInstanceChannel::kCallbackScheme + ';'));
        // %u: the desktop passes the callback URL as one argument.
        QVERIFY(lines.contains(QByteArray("Exec=quillora-rivuder %u")));
    }
};

// Needs no display, but still provides the event loop on which sockets, timers and the QTRY macros
// depend.
QTEST_GUILESS_MAIN(TestSingleInstanceChannel)

#include "tst_singleinstancechannel.moc"
