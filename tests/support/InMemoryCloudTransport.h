#pragma once

#include "cloud/CloudTransporting.h"

#include <deque>
#include <functional>
#include <vector>

namespace quillora::test {

// A transport that answers from a script in memory and records every request it is given.
// Each reply is produced by a step that sees the request (and may throw, like a failing network);
// with no step left it fails the test loudly. Replies arrive through the event loop, as real ones do.
class InMemoryCloudTransport : public CloudTransporting {
public:
    using Step = std::function<CloudResponse(const CloudRequest&)>;

    // An HTTP reply.
    void enqueue(int status, QByteArray body = {});
    // A reply that is not HTTP (no status at all).
    void enqueueNonHttp(QByteArray body);
    // A failure below HTTP.
    void enqueueFailure(QNetworkReply::NetworkError code, QString message);
    void enqueue(Step step);
    // Answers every request once the script is used up.
    void setFallback(Step step) { m_fallback = std::move(step); }

    [[nodiscard]] const std::vector<CloudRequest>& requests() const { return m_requests; }
    [[nodiscard]] std::size_t pending() const { return m_steps.size(); }

    QCoro::Task<CloudResponse> data(CloudRequest request) override;

private:
    std::deque<Step> m_steps;
    Step m_fallback;
    std::vector<CloudRequest> m_requests;
};

} // namespace quillora::test
