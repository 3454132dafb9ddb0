#pragma once

#include <QUuid>

#include <cstdint>
#include <optional>

namespace quillora {

// The account store's session generation and signed-in user at one moment. An asynchronous account step
// keeps the binding it started under and gives up when a later one differs. Never serialised.
struct SessionBinding {
    std::int64_t generation = 0;
    std::optional<QUuid> userID;

    friend bool operator==(const SessionBinding&, const SessionBinding&) = default;
};

} // namespace quillora
