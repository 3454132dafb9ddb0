#include "platform/SingleInstanceChannel.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace quillora {

namespace {

constexpr int kStaleProbeTimeoutMs = 500;

// The runtime folder already keeps other users out; the peer's credentials are checked all the same,
// since the socket path can be handed over by the environment.
bool peerIsThisUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 ||
        getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == geteuid();
}

} // namespace

SingleInstanceChannel::SingleInstanceChannel(QObject* parent)
    : SingleInstanceChannel(defaultServerName(), parent) {}

SingleInstanceChannel::SingleInstanceChannel(QString serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName)) {
    // No socket options: with them Qt binds elsewhere and renames the socket into place, which would
    // silently take the path over from a running instance. The runtime folder keeps others out.
    m_server.setMaxPendingConnections(8);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstanceChannel::accept);
}

SingleInstanceChannel::~SingleInstanceChannel() = default;

QString SingleInstanceChannel::defaultServerName() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        return {};
    }
    return QDir(runtime).filePath(QStringLiteral("quillora-rivuder.callback"));
}

bool SingleInstanceChannel::listen() {
    if (m_server.isListening()) {
        return true;
    }
    if (m_serverName.isEmpty()) {
        return false;
    }
    if (m_server.listen(m_serverName)) {
        return true;
    }
    if (m_server.serverError() != QAbstractSocket::AddressInUseError) {
        return false;
    }
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    if (probe.waitForConnected(kStaleProbeTimeoutMs)) {
        return false;
    }
    // Nobody answers: the file was left behind by an instance that ended without closing it.
    QLocalServer::removeServer(m_serverName);
    return m_server.listen(m_serverName);
}

bool SingleInstanceChannel::forward(const QUrl& url, const QString& serverName, int timeoutMs) {
    if (!isCallbackURL(url) || serverName.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(url.toEncoded() + '\n');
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

bool SingleInstanceChannel::isCallbackURL(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String(kCallbackScheme) &&
           url.toEncoded().size() < kMaximumMessageBytes;
}

std::optional<QUrl> SingleInstanceChannel::callbackURL(const QStringList& arguments) {
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QUrl url(arguments.at(index), QUrl::StrictMode);
        if (isCallbackURL(url)) {
            return url;
        }
    }
    return std::nullopt;
}

void SingleInstanceChannel::accept() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        socket->setReadBufferSize(kMaximumMessageBytes + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

// One line per connection: the URL followed by a line break. The connection is closed after it, and
// at once when it grows past any callback's size.
void SingleInstanceChannel::read(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= kMaximumMessageBytes) {
            socket->abort();
        }
        return;
    }
    QByteArray line = socket->readLine(kMaximumMessageBytes + 1);
    socket->disconnect(this);
    socket->disconnectFromServer();
    if (!line.endsWith('\n')) {
        return;
    }
    line.chop(1);
    // An encoded URL is printable ASCII; anything else is not a forwarded callback.
    const bool printable = std::all_of(line.cbegin(), line.cend(), [](char c) { return c > ' ' && c < 0x7F; });
    const QUrl url = printable ? QUrl::fromEncoded(line, QUrl::StrictMode) : QUrl();
    if (!isCallbackURL(url)) {
        return;
    }
    emit callbackReceived(url);
}

} // namespace quillora
