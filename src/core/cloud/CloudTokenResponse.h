#pragma once

#include "cloud/CloudUser.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace quillora {

// The reply of the sign-in exchange and of the token refresh. The token type is carried, never stored.
struct CloudTokenResponse {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    CloudUser user;

    // Strict: all four keys are required.
    [[nodiscard]] static CloudTokenResponse fromJson(const nlohmann::json& json);
    [[nodiscard]] nlohmann::json toJson() const;

    friend bool operator==(const CloudTokenResponse&, const CloudTokenResponse&) = default;
};

} // namespace quillora
