#include "platform/SingleInstanceChannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillora {

namespace {

// Peers waiting to be accepted; a forwarding process only waits for a moment anyway.
constexpr int kBacklog = 16;
// The pause between a second start's attempts to reach an instance that does not listen yet.
constexpr std::chrono::milliseconds kConnectRetryDelay{10};
// The line a second start sends instead of a URL; no callback URL can read like it.
constexpr QByteArrayView kShowWorkspaceLine = "show-workspace";

// The runtime folder already keeps other users out; the peer's credentials are checked all the same,
// since the socket path can be handed over by the environment.
bool peerIsThisUser(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == geteuid();
}

// The socket address of a path; false when the path does not fit.
bool socketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= sizeof address.sun_path) {
        return false;
    }
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    return true;
}

// The descriptor holding an exclusive lock on the file at path, or -1; held says whether another process
// holds it, and failure otherwise why the file cannot serve as the lock. Only a regular file of this user's that
// this user may read and write serves, for root as for anyone: a lock another user's file stands in for is one
// that user can take away, and root too would otherwise take files it did not make.
int takeLock(const QString& path, bool& held, QString& failure) {
    held = false;
    const auto fail = [&failure](const QString& why) {
        failure = why;
        return -1;
    };
    // Not blocking: a named pipe in its place must not hold the start up.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        return fail(errno == ELOOP ? QStringLiteral("It is a symbolic link") : qt_error_string(errno));
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        const int error = errno;
        ::close(descriptor);
        return fail(qt_error_string(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return fail(QStringLiteral("It is not a regular file"));
    }
    if (info.st_uid != ::geteuid()) {
        ::close(descriptor);
        return fail(QStringLiteral("It belongs to another user (%1)").arg(info.st_uid));
    }
    if ((info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
        ::close(descriptor);
        return fail(qt_error_string(EACCES));
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        held = error == EWOULDBLOCK;
        return held ? -1 : fail(qt_error_string(error));
    }
    return descriptor;
}

bool isPrintableAscii(char16_t c) {
    return c > u' ' && c < 0x7F;
}

} // namespace

SingleInstanceChannel::SingleInstanceChannel(QString serverName, QObject* parent)
    : SingleInstanceChannel(std::move(serverName), SingleShotTimer::systemFactory(), parent) {}

SingleInstanceChannel::SingleInstanceChannel(QString serverName, SingleShotTimer::Factory timers, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
    , m_lockPath(m_serverName.isEmpty() ? QString() : lockFileName(m_serverName))
    , m_timers(std::move(timers)) {}

SingleInstanceChannel::SingleInstanceChannel(QString serverName, QString lockPath, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
    , m_lockPath(std::move(lockPath))
    , m_timers(SingleShotTimer::systemFactory()) {}

SingleInstanceChannel::~SingleInstanceChannel() {
    stopListening();
    releaseLock();
}

QString SingleInstanceChannel::defaultServerName() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        return {};
    }
    return QDir(runtime).filePath(QStringLiteral("quillora-rivuder.callback"));
}

QString SingleInstanceChannel::lockFileName(const QString& serverName) {
    return serverName + QStringLiteral(".lock");
}

QString SingleInstanceChannel::libraryLockFileName(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("instance.lock"));
}

bool SingleInstanceChannel::listen() {
    if (isListening()) {
        return true;
    }
    if (m_lockPath.isEmpty()) {
        m_lockFailure = QStringLiteral("There is no private runtime folder (XDG_RUNTIME_DIR) for the instance lock.");
        return false;
    }
    // Which of two starts serves is decided by the lock alone: seeing "nobody listens" and then taking the
    // socket's place is no decision, as two starts at the same moment both see it and both take the place,
    // one after the other. The lock is the kernel's (flock) on a file that stays: it ends with the process
    // however the process ends, so a crash leaves no lock that a later start must judge stale by a process id
    // that may have been reused.
    if (m_lock < 0) {
        QString failure;
        m_lock = takeLock(m_lockPath, m_anotherInstanceRuns, failure);
        m_lockFailure = failure.isEmpty()
                            ? std::nullopt
                            : std::optional<QString>(
                                  QStringLiteral("The instance lock %1 cannot be used: %2.").arg(m_lockPath, failure));
        if (m_lock < 0) {
            return false;
        }
    }
    if (m_serverName.isEmpty()) {
        return false;
    }
    if (bindAndListen()) {
        return true;
    }
    if (errno != EADDRINUSE) {
        return false;
    }
    if (isServed(m_serverName)) {
        // An instance that takes no lock (one started before an update of the application) runs.
        releaseLock();
        m_anotherInstanceRuns = true;
        return false;
    }
    // Nobody listens, and no other instance may while this one holds the lock: the file was left behind by an
    // instance that ended without removing it.
    QFile::remove(m_serverName);
    return bindAndListen();
}

// Bound at the path itself, never elsewhere and renamed into place: a rename would silently take the path
// over from a running instance. The runtime folder keeps others out.
bool SingleInstanceChannel::bindAndListen() {
    sockaddr_un address{};
    if (!socketAddress(m_serverName, address)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        return false;
    }
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, kBacklog) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return false;
    }
    m_listener = descriptor;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstanceChannel::acceptPending);
    return true;
}

void SingleInstanceChannel::stopListening() {
    if (!isListening()) {
        return;
    }
    delete m_notifier;
    m_notifier = nullptr;
    m_acceptRetry.reset();
    ::close(m_listener);
    m_listener = -1;
    QFile::remove(m_serverName);
    // The socket goes first: a start that takes the lock next finds no socket of this instance.
    releaseLock();
}

void SingleInstanceChannel::releaseLock() {
    if (m_lock >= 0) {
        ::close(m_lock);
        m_lock = -1;
    }
}

bool SingleInstanceChannel::isServed(const QString& serverName) {
    sockaddr_un address{};
    if (!socketAddress(serverName, address)) {
        return false;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        return false;
    }
    // A full queue of waiting peers still means a live listener; only a socket nobody listens on refuses.
    const bool served = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                        errno == EAGAIN || errno == EINPROGRESS;
    ::close(descriptor);
    return served;
}

bool SingleInstanceChannel::forward(const QString& callbackURL, const QString& serverName, int timeoutMs) {
    if (!isCallbackURL(callbackURL) || serverName.isEmpty()) {
        return false;
    }
    return sendLine(callbackURL.toLatin1(), serverName, timeoutMs);
}

bool SingleInstanceChannel::requestShowWorkspace(const QString& serverName, int timeoutMs) {
    if (serverName.isEmpty()) {
        return false;
    }
    return sendLine(kShowWorkspaceLine.toByteArray(), serverName, timeoutMs);
}

bool SingleInstanceChannel::sendLine(const QByteArray& line, const QString& serverName, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(serverName);
        if (socket.waitForConnected(deadline.remainingTime())) {
            break;
        }
        // No socket yet, or the one a crashed instance left: the instance holding the lock is about to listen.
        const bool notYetListening = socket.error() == QLocalSocket::ServerNotFoundError ||
                                     socket.error() == QLocalSocket::ConnectionRefusedError;
        socket.abort();
        if (!notYetListening || deadline.remainingTime() <= kConnectRetryDelay.count()) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(kConnectRetryDelay.count()));
    }
    socket.write(line + '\n');
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs)) {
            return false;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return true;
}

bool SingleInstanceChannel::isCallbackURL(const QString& text) {
    if (text.size() >= kMaximumMessageBytes ||
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return isPrintableAscii(c.unicode()); })) {
        return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String(kCallbackScheme);
}

std::optional<QString> SingleInstanceChannel::callbackLine(QByteArrayView line) {
    // An encoded URL is printable ASCII; anything else is not a forwarded callback.
    if (line.size() >= kMaximumMessageBytes || !std::all_of(line.begin(), line.end(), [](char c) {
            return isPrintableAscii(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    QString text = QString::fromLatin1(line);
    if (!isCallbackURL(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> SingleInstanceChannel::callbackURL(const QStringList& arguments) {
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        if (isCallbackURL(arguments.at(index))) {
            return arguments.at(index);
        }
    }
    return std::nullopt;
}

void SingleInstanceChannel::acceptPending() {
    while (isListening()) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the socket stays, and so do the peers queued on it.
                pauseAccepting();
            }
            return;
        }
        if (!peerIsThisUser(descriptor) || connectionCount() >= kMaximumConnections) {
            ::close(descriptor);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(descriptor);
            delete socket;
            continue;
        }
        socket->setReadBufferSize(kMaximumMessageBytes + 1);
        std::shared_ptr<SingleShotTimer> deadline = m_timers();
        deadline->start(kConnectionDeadline, [this, socket] { close(socket); });
        m_connections.emplace(socket, std::move(deadline));
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            read(socket);
            close(socket);
        });
        read(socket);
    }
}

void SingleInstanceChannel::pauseAccepting() {
    m_notifier->setEnabled(false);
    if (!m_acceptRetry) {
        m_acceptRetry = m_timers();
    }
    m_acceptRetry->start(kAcceptRetryDelay, [this] {
        m_notifier->setEnabled(true);
        acceptPending();
    });
}

// One line per connection: the URL followed by a line break. The connection is closed after it, and
// at once when it grows past any callback's size.
void SingleInstanceChannel::read(QLocalSocket* socket) {
    if (!m_connections.contains(socket)) {
        return;
    }
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= kMaximumMessageBytes) {
            close(socket);
        }
        return;
    }
    QByteArray line = socket->readLine(kMaximumMessageBytes + 1);
    close(socket);
    if (!line.endsWith('\n')) {
        return;
    }
    line.chop(1);
    if (line == kShowWorkspaceLine) {
        emit showWorkspaceRequested();
        return;
    }
    if (const auto text = callbackLine(line)) {
        emit callbackReceived(*text);
    }
}

void SingleInstanceChannel::close(QLocalSocket* socket) {
    const auto found = m_connections.find(socket);
    if (found == m_connections.end()) {
        return;
    }
    const auto deadline = found->second;
    m_connections.erase(found);
    deadline->stop();
    // The deadline may be the caller: it goes with the socket, once this call is long over.
    connect(socket, &QObject::destroyed, [deadline] {});
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace quillora
