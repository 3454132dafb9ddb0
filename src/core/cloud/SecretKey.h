#pragma once

#include <QString>

namespace quillora::SecretKey {

// Service attribute of every stored secret; deliberately not the logging prefix.
inline const QString service = QStringLiteral("org.quillora.rivuder.credentials");
inline const QString accessToken = QStringLiteral("auth.accessToken");
inline const QString refreshToken = QStringLiteral("auth.refreshToken");
inline const QString cachedUser = QStringLiteral("auth.cachedUser");

} // namespace quillora::SecretKey
