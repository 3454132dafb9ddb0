// The account service's sync endpoints.
#include "cloud/AccessAPI.h"

#include "sync/SyncPullResponseWire.h"
#include "sync/SyncPushRequestWire.h"
#include "sync/SyncPushResponseWire.h"

namespace quillora {

QCoro::Task<SyncPullResponseWire> AccessAPI::pull() const {
    // The client and session are copied into the coroutine's own locals before it suspends, so the
    // request goes on with the ones this object held when the call began.
    const auto client = http;
    const auto session = expectedSession;
    const auto response =
        co_await client->send(QStringLiteral("/api/v1/sync/pull"), "GET", std::nullopt, true, {}, session);
    co_return decode<SyncPullResponseWire>(response.data);
}

QCoro::Task<SyncPushResponseWire> AccessAPI::push(SyncPushRequestWire request) const {
    const auto client = http;
    const auto session = expectedSession;
    // The request is taken by value and so doesn't depend on the caller's copy during the wait.
    // Once moved into the body, it must not be read again.
    std::optional<AnyEncodable> body = std::move(request);
    const auto response =
        co_await client->send(QStringLiteral("/api/v1/sync/push"), "POST", std::move(body), true, {}, session);
    co_return decode<SyncPushResponseWire>(response.data);
}

} // namespace quillora
