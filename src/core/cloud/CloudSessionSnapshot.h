#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace quillora {

// The session exactly as one request uses it: who owns it and the tokens stored when the request starts.
struct CloudSessionSnapshot {
    // The account store's session generation; -1 when no account store answers.
    std::int64_t generation = -1;
    std::optional<QUuid> ownerID;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;

    friend bool operator==(const CloudSessionSnapshot&, const CloudSessionSnapshot&) = default;
};

} // namespace quillora
