#pragma once

#include "cloud/CloudSessionSnapshot.h"
#include "cloud/CloudTokenResponse.h"
#include "cloud/CloudUser.h"
#include "cloud/SecureSecretStore.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace quillora {

// Saves, checks and clears one sign-in session in a secret store: the two tokens and the cached user.
// Two vaults over the same store see the same items. Never throws.
class TokenVault {
public:
    explicit TokenVault(std::shared_ptr<SecureSecretStore> store)
        : m_store(std::move(store)) {}

    [[nodiscard]] const std::shared_ptr<SecureSecretStore>& store() const { return m_store; }

    // Both tokens are stored and non-empty; the cached user is not consulted.
    [[nodiscard]] bool hasCompleteAuthSession() const;
    // The cached user, or none when the item is missing or does not decode.
    [[nodiscard]] std::optional<CloudUser> cachedUser() const;
    // Replaces the access token, the refresh token and the cached user; the token type is not kept. False when
    // the store did not take one of the two tokens.
    bool saveTokens(const CloudTokenResponse& response);
    // Removes the session only while it is still the one in the snapshot: the same generation and the
    // same stored tokens. So a rejected refresh never removes tokens a newer sign-in or refresh stored.
    bool clearAuthTokens(const CloudSessionSnapshot& snapshot, std::int64_t generation);

private:
    std::shared_ptr<SecureSecretStore> m_store;
};

} // namespace quillora
