/*
 * Every enqueue overload ends as one step at the back of a single queue, and data() takes one from
 * the front for each request, so the order of scripting decides who gets what. The request is
 * recorded and its step taken before data() suspends. Calls that overlap are therefore matched in
 * the order they were made, not the order they finish.
 */
#include "InMemoryCloudTransport.h"

#include <QCoro/QCoroTimer>

#include <stdexcept>

namespace quillora::test {

void InMemoryCloudTransport::enqueue(int status, QByteArray body) {
    m_steps.emplace_back([status, body = std::move(body)](const CloudRequest&) { return CloudResponse{body, status}; });
}

void InMemoryCloudTransport::enqueueNonHttp(QByteArray body) {
    m_steps.emplace_back([body = std::move(body)](const CloudRequest&) { return CloudResponse{body, std::nullopt}; });
}

void InMemoryCloudTransport::enqueueFailure(QNetworkReply::NetworkError code, QString message) {
    m_steps.emplace_back([code, message = std::move(message)](const CloudRequest&) -> CloudResponse {
        throw CloudTransportError(code, message);
    });
}

void InMemoryCloudTransport::enqueue(Step step) {
    m_steps.push_back(std::move(step));
}

QCoro::Task<CloudResponse> InMemoryCloudTransport::data(CloudRequest request) {
    m_requests.push_back(request);
    Step step;
    if (!m_steps.empty()) {
        step = std::move(m_steps.front());
        m_steps.pop_front();
    } else if (m_fallback) {
        step = m_fallback;
    } else {
        throw std::logic_error("InMemoryCloudTransport: no scripted reply for " + request.url.toString().toStdString());
    }
    // The zero timer makes the coroutine suspend until the event loop runs, so a step's reply or
    // exception is never produced inside the caller's own call.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    co_return step(request);
}

} // namespace quillora::test
