#pragma once

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

namespace quillora {

// The signed-in user as the account service describes it; identified by `id`.
struct CloudUser {
    QUuid id;
    QString email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    bool isVerified = false;

    // Strict: "id" (a UUID text), "email" and "is_verified" are required; the names may be absent or null.
    // Throws on a missing or mistyped key; other keys are ignored.
    [[nodiscard]] static CloudUser fromJson(const nlohmann::json& json);
    // Writes the id upper-case and the names only when present.
    [[nodiscard]] nlohmann::json toJson() const;

    // Field by field; texts compare by canonical equivalence.
    friend bool operator==(const CloudUser& lhs, const CloudUser& rhs);
};

} // namespace quillora
