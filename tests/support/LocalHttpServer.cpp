/*
 * Reads bytes from accepted sockets, cuts them into whole requests and answers each from the
 * script, the fallback or a built-in 500. acceptConnections() ties a socket to readFrom(), which
 * keeps an unfinished request on the socket and calls answer() for each finished one. The script
 * and the request log are shared by the connections, so steps are used up in the order requests
 * become complete, whichever socket they came on. The port is picked by the system, so listen()
 * has to succeed before baseURL() is of use.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace quillora::test {

namespace {

const char* kBufferProperty = "quilloraBuffer";

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

void ResponseGate::open() {
    if (!m_open) {
        // Set before the signal, so a slot that asks isOpen() already gets true.
        m_open = true;
        emit opened();
    }
}

// Repeated headers are kept in arrival order; the first match wins.
std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::acceptConnections);
}

LocalHttpServer::~LocalHttpServer() = default;

bool LocalHttpServer::listen() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpServer::baseURL() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void LocalHttpServer::enqueue(ScriptedResponse response) {
    m_steps.emplace_back([response = std::move(response)](const RecordedRequest&) { return response; });
}

void LocalHttpServer::enqueue(int status, QByteArray body, std::vector<std::pair<QByteArray, QByteArray>> headers) {
    enqueue(ScriptedResponse{status, std::move(body), std::move(headers), {}, {}});
}

void LocalHttpServer::enqueue(Step step) {
    m_steps.push_back(std::move(step));
}

void LocalHttpServer::acceptConnections() {
    // One newConnection signal can stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The socket now lives as long as this object, unless its peer disconnects first.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LocalHttpServer::readFrom(QTcpSocket* socket) {
    // One readyRead may bring half a request or several at once, so the bytes left from the last
    // read go in front of the new ones.
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            break;
        }
        // Splitting at the line feed leaves a carriage return on each line; the trimmed() calls
        // below remove it.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const qsizetype question = target.indexOf('?');
        request.path = question < 0 ? target : target.left(question);
        request.hasQuery = question >= 0;
        request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips lines with no colon or with nothing before it.
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.emplace_back(name, value);
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                contentLength = value.toLongLong();
            }
        }
        // The 4 is the blank line's length. With headerEnd 60 and a Content-Length of 10 the total
        // is 74: 70 buffered bytes wait for more, while 80 give a body from byte 64 to 73 and
        // leave 6 for the next request.
        const qsizetype total = headerEnd + 4 + contentLength;
        if (buffer.size() < total) {
            break;
        }
        request.body = buffer.mid(headerEnd + 4, contentLength);
        buffer.remove(0, total);
        answer(socket, request);
    }
    socket->setProperty(kBufferProperty, buffer);
}

void LocalHttpServer::answer(QTcpSocket* socket, const RecordedRequest& request) {
    m_requests.append(request);
    const int index = static_cast<int>(m_requests.size() - 1);

    ScriptedResponse response;
    if (!m_steps.empty()) {
        // Taken off the queue before it runs, so a step may itself enqueue more.
        const Step step = std::move(m_steps.front());
        m_steps.pop_front();
        response = step(request);
    } else if (m_fallback) {
        response = m_fallback(request);
    } else {
        response = {500, R"({"detail":"No scripted response"})", {}, {}, {}};
    }

    // The length is sent even for an empty body, since the connection stays open and its end
    // cannot mark the end of the answer.
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
                       "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
                       "\r\nConnection: keep-alive\r\n";
    if (!response.body.isEmpty()) {
        bytes += "Content-Type: application/json\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        bytes += name + ": " + value + "\r\n";
    }
    bytes += "\r\n" + response.body;

    // Comes after the request is logged and before the gate is looked at, so a directly connected
    // slot can read the request by its index and open the gate in time.
    emit requestReceived(index);
    QPointer<QTcpSocket> target(socket);
    // By the time this runs the client may have gone; the answer is then dropped.
    const auto send = [target, bytes] {
        if (target && target->state() == QAbstractSocket::ConnectedState) {
            target->write(bytes);
        }
    };
    const auto delay = response.delay;
    const auto sendAfterDelay = [socket = QPointer<QTcpSocket>(socket), send, delay] {
        if (!socket) {
            return;
        }
        if (delay.count() > 0) {
            QTimer::singleShot(delay, socket, send);
        } else {
            send();
        }
    };
    if (response.gate && !response.gate->isOpen()) {
        // With the socket as context, the wait ends if the socket is destroyed. The connection
        // does not keep the gate alive: a gate released before it opens means the answer is never
        // sent.
        connect(response.gate.get(), &ResponseGate::opened, socket, sendAfterDelay, Qt::SingleShotConnection);
    } else {
        sendAfterDelay();
    }
}

} // namespace quillora::test
