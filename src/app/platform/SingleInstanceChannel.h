#pragma once

#include "sync/SingleShotTimer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QLocalSocket;
class QSocketNotifier;

namespace quillora {

// Carries the browser sign-in's callback URL ("raveririruvivaz://auth/callback?…") from a second
// process, which the desktop starts for the URL, to the running instance. The running instance holds a
// lock on a file beside its socket for as long as it runs, and listens on the socket under that lock, in
// the user's private runtime folder (the application keeps its lock beside its library instead); the second
// process forwards the URL and exits. Only callback URLs of
// bounded size from a peer of the same user are taken, as the text that arrived: the sign-in checks that
// text, not a normalised form of it. A second start without a URL asks the running instance, over the
// same socket, to bring its window forward.
//
// No peer can shut the channel: each connection has a short deadline to deliver its line, only a few
// are served at once, and the listening socket stays through a failed accept (for example when the
// process runs out of file descriptors); accepting resumes a moment later.
class SingleInstanceChannel final : public QObject {
    Q_OBJECT

public:
    static constexpr auto kCallbackScheme = "raveririruvivaz";
    // A callback carries a code and a state: a few hundred bytes. Anything longer is not one.
    static constexpr qint64 kMaximumMessageBytes = 8 * 1024;
    static constexpr int kDefaultTimeoutMs = 2000;
    // A forwarding process writes its line at once; a connection that has not within this is closed.
    static constexpr std::chrono::milliseconds kConnectionDeadline{kDefaultTimeoutMs};
    // Connections served at once; more are closed as they arrive.
    static constexpr int kMaximumConnections = 8;
    // The pause before accepting again after accept() failed.
    static constexpr std::chrono::milliseconds kAcceptRetryDelay{250};

    // serverName: a socket path, with the instance lock beside it (lockFileName()); tests pass one in their own
    // folder, and timers of their own for the connection deadline and the accept retry.
    explicit SingleInstanceChannel(QString serverName, QObject* parent = nullptr);
    SingleInstanceChannel(QString serverName, SingleShotTimer::Factory timers, QObject* parent = nullptr);
    // The application's: the lock at lockPath, beside the library it guards, so that every copy that opens that
    // library sees it whatever its runtime folder; the socket at serverName, where none is made when it is empty.
    SingleInstanceChannel(QString serverName, QString lockPath, QObject* parent = nullptr);
    ~SingleInstanceChannel() override;

    // The socket path of this user's running instance, in the runtime folder (0700, owned by the user);
    // empty when there is no such folder.
    [[nodiscard]] static QString defaultServerName();
    // The instance lock of the library in folder.
    [[nodiscard]] static QString libraryLockFileName(const QString& folder);

    // Running instance: takes the instance lock and starts listening under it; false when another live
    // instance holds the lock, the lock cannot be taken, or the socket cannot be made (without a socket path the
    // lock is held all the same). The lock ends with its process, however that ends; a socket file left behind by
    // an instance that crashed is replaced.
    [[nodiscard]] bool listen();
    [[nodiscard]] bool isListening() const { return m_listener >= 0; }
    // Whether listen() found another live instance, holding the lock or listening: this process is then a
    // second start.
    [[nodiscard]] bool anotherInstanceRuns() const { return m_anotherInstanceRuns; }
    // Why listen() could not take the instance lock, other than another instance holding it: the lock file's path
    // and what is wrong with it (or that there is no folder for it). A process that cannot take the lock cannot
    // know that it runs alone.
    [[nodiscard]] std::optional<QString> lockFailure() const { return m_lockFailure; }
    // The lock file of an instance listening at serverName with the lock beside its socket. It stays when the
    // instance ends; only its lock goes.
    [[nodiscard]] static QString lockFileName(const QString& serverName);
    [[nodiscard]] QString serverName() const { return m_serverName; }
    [[nodiscard]] QString lockPath() const { return m_lockPath; }
    // Connections open now (each waiting for its line).
    [[nodiscard]] int connectionCount() const { return static_cast<int>(m_connections.size()); }

    // Whether an instance listens at serverName, busy or not.
    [[nodiscard]] static bool isServed(const QString& serverName);

    // Second process: hands a callback URL, as given, to the running instance; true once it was written.
    // Anything but a callback URL is not sent. An instance that has just taken the lock may not listen yet:
    // connecting is tried again until timeoutMs is over.
    [[nodiscard]] static bool forward(const QString& callbackURL, const QString& serverName = defaultServerName(),
                                      int timeoutMs = kDefaultTimeoutMs);

    // Second process started without a callback: asks the running instance to bring its workspace window
    // forward; true once the request was written.
    [[nodiscard]] static bool requestShowWorkspace(const QString& serverName = defaultServerName(),
                                                   int timeoutMs = kDefaultTimeoutMs);

    // A URL with the callback scheme (in any letter case, as the desktop dispatches it), in printable
    // ASCII and of bounded size. Whether it is the exact callback of a sign-in is the sign-in's check.
    [[nodiscard]] static bool isCallbackURL(const QString& text);
    // The callback URL one received line (without its line break) carries, as text; none when it is
    // no callback URL.
    [[nodiscard]] static std::optional<QString> callbackLine(QByteArrayView line);
    // The first callback URL among a process's arguments (the program name excluded).
    [[nodiscard]] static std::optional<QString> callbackURL(const QStringList& arguments);

signals:
    // On the main thread, once per forwarded callback URL.
    void callbackReceived(const QString& callbackURL);
    // On the main thread, once per request from a second start.
    void showWorkspaceRequested();

private:
    // Connects, writes one line and waits until it is sent; false when any step takes longer than timeoutMs.
    static bool sendLine(const QByteArray& line, const QString& serverName, int timeoutMs);
    bool bindAndListen();
    void stopListening();
    void releaseLock();
    void acceptPending();
    void pauseAccepting();
    void read(QLocalSocket* socket);
    void close(QLocalSocket* socket);

    QString m_serverName;
    QString m_lockPath;
    SingleShotTimer::Factory m_timers;
    // The descriptor holding the instance lock, or -1.
    int m_lock = -1;
    bool m_anotherInstanceRuns = false;
    std::optional<QString> m_lockFailure;
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::unique_ptr<SingleShotTimer> m_acceptRetry;
    std::map<QLocalSocket*, std::shared_ptr<SingleShotTimer>> m_connections;
};

} // namespace quillora
