#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

namespace quillora::test {

// One request as the local server received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;  // as sent, still percent-encoded
    QByteArray query; // the text after "?", empty when none
    bool hasQuery = false;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // A header's value, names compared without regard to case; nullopt when absent.
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const;
};

// Holds back the answers given with it until open() is called; opening twice does nothing.
class ResponseGate : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] bool isOpen() const { return m_open; }
    void open();

signals:
    void opened();

private:
    bool m_open = false;
};

// What the server answers to one request.
struct ScriptedResponse {
    int status = 200;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // Answer only after this long (the connection stays silent meanwhile).
    std::chrono::milliseconds delay{0};
    // When set and closed, the answer waits for the gate to open (then for the delay).
    std::shared_ptr<ResponseGate> gate;
};

// A small HTTP/1.1 server on 127.0.0.1 for integration tests: it records every request and answers from a
// script (first in, first out), then from a fallback step. Keeps connections alive like a real service.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    using Step = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // Listens on 127.0.0.1 with a free port; false when that fails.
    [[nodiscard]] bool listen();
    // http://127.0.0.1:<port>
    [[nodiscard]] QUrl baseURL() const;

    void enqueue(ScriptedResponse response);
    void enqueue(int status, QByteArray body, std::vector<std::pair<QByteArray, QByteArray>> headers = {});
    void enqueue(Step step);
    // Used once the script is empty; without one the server answers 500 with a "detail".
    void setFallback(Step step) { m_fallback = std::move(step); }

    [[nodiscard]] const QList<RecordedRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(int index);

private:
    void acceptConnections();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);

    QTcpServer m_server;
    std::deque<Step> m_steps;
    Step m_fallback;
    QList<RecordedRequest> m_requests;
};

} // namespace quillora::test
