#pragma once

#include "cloud/CloudTransporting.h"

#include <functional>
#include <memory>

namespace quillora::test {

// Forwards every request to another transport and lets a test act at two moments: just before a request
// goes out, and right after its response comes back, before the requester sees it. Whatever the requester
// does next with that response runs before any event the test queues from the second hook. A third hook can
// lose a response on the way back: the requester then gets a time-out, as from a reply that never came.
class ObservingTransport : public CloudTransporting {
public:
    using RequestHook = std::function<void(const CloudRequest&)>;
    using ResponseHook = std::function<void(const CloudRequest&, const CloudResponse&)>;
    using LossHook = std::function<bool(const CloudRequest&)>;

    explicit ObservingTransport(std::shared_ptr<CloudTransporting> inner)
        : m_inner(std::move(inner)) {}

    void setOnRequest(RequestHook hook) { m_onRequest = std::move(hook); }
    void setOnResponse(ResponseHook hook) { m_onResponse = std::move(hook); }
    void setReplyLost(LossHook hook) { m_replyLost = std::move(hook); }

    QCoro::Task<CloudResponse> data(CloudRequest request) override {
        const auto inner = m_inner;
        const auto onRequest = m_onRequest;
        const auto onResponse = m_onResponse;
        const auto replyLost = m_replyLost;
        if (onRequest) {
            onRequest(request);
        }
        const CloudRequest sent = request;
        CloudResponse response = co_await inner->data(std::move(request));
        if (replyLost && replyLost(sent)) {
            throw CloudTransportError::timedOut();
        }
        if (onResponse) {
            onResponse(sent, response);
        }
        co_return response;
    }

private:
    std::shared_ptr<CloudTransporting> m_inner;
    RequestHook m_onRequest;
    ResponseHook m_onResponse;
    LossHook m_replyLost;
};

} // namespace quillora::test
