#include "cloud/TokenVault.h"

#include "cloud/SecretKey.h"
#include "json/CloudJSON.h"

namespace quillora {

bool TokenVault::hasCompleteAuthSession() const {
    const auto access = m_store->string(SecretKey::accessToken);
    const auto refresh = m_store->string(SecretKey::refreshToken);
    return access && !access->isEmpty() && refresh && !refresh->isEmpty();
}

std::optional<CloudUser> TokenVault::cachedUser() const {
    const auto text = m_store->string(SecretKey::cachedUser);
    if (!text) {
        return std::nullopt;
    }
    try {
        return CloudUser::fromJson(CloudJSON::parse(text->toUtf8()));
    } catch (const std::exception&) {
        return std::nullopt; // left in place until the next save or removal
    }
}

void TokenVault::saveTokens(const CloudTokenResponse& response) {
    m_store->setString(response.accessToken, SecretKey::accessToken);
    m_store->setString(response.refreshToken, SecretKey::refreshToken);
    std::optional<QString> user;
    try {
        user = QString::fromUtf8(CloudJSON::serialize(response.user.toJson()));
    } catch (const std::exception&) {
        user.reset(); // an unwritable user removes the item rather than keeping a stale one
    }
    m_store->setString(user, SecretKey::cachedUser);
}

bool TokenVault::clearAuthTokens(const CloudSessionSnapshot& snapshot, std::int64_t generation) {
    if (snapshot.generation != generation) {
        return false;
    }
    // Texts compare exactly here: a token is an opaque value, not prose.
    if (m_store->string(SecretKey::accessToken) != snapshot.accessToken ||
        m_store->string(SecretKey::refreshToken) != snapshot.refreshToken) {
        return false;
    }
    m_store->setString(std::nullopt, SecretKey::accessToken);
    m_store->setString(std::nullopt, SecretKey::refreshToken);
    m_store->setString(std::nullopt, SecretKey::cachedUser);
    return true;
}

} // namespace quillora
