#pragma once

#include "cloud/CloudTransporting.h"

#include <functional>
#include <memory>

namespace quillora::test {

// Forwards every request to another transport and lets a test act at two moments: just before a request
// goes out, and right after its response comes back, before the requester sees it. Whatever the requester
// does next with that response runs before any event the test queues from the second hook.
class ObservingTransport : public CloudTransporting {
public:
    using RequestHook = std::function<void(const CloudRequest&)>;
    using ResponseHook = std::function<void(const CloudRequest&, const CloudResponse&)>;

    explicit ObservingTransport(std::shared_ptr<CloudTransporting> inner)
        : m_inner(std::move(inner)) {}

    void setOnRequest(RequestHook hook) { m_onRequest = std::move(hook); }
    void setOnResponse(ResponseHook hook) { m_onResponse = std::move(hook); }

    QCoro::Task<CloudResponse> data(CloudRequest request) override {
        const auto inner = m_inner;
        const auto onRequest = m_onRequest;
        const auto onResponse = m_onResponse;
        if (onRequest) {
            onRequest(request);
        }
        const CloudRequest sent = request;
        CloudResponse response = co_await inner->data(std::move(request));
        if (onResponse) {
            onResponse(sent, response);
        }
        co_return response;
    }

private:
    std::shared_ptr<CloudTransporting> m_inner;
    RequestHook m_onRequest;
    ResponseHook m_onResponse;
};

} // namespace quillora::test
