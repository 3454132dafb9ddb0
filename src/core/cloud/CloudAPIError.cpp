/*
 * Maps a service status to the sentence the user reads, and makes copies of an error with given
 * secrets cut out of its detail.
 */
#include "cloud/CloudAPIError.h"

namespace quillora {

// The base is built before the members, so message() reads the detail before it is moved into
// m_detail.
CloudAPIError::CloudAPIError(std::int64_t status, std::optional<QString> detail)
    : UserError(message(status, detail).toStdString())
    , m_status(status)
    , m_detail(std::move(detail)) {}

QString CloudAPIError::message(std::int64_t status, const std::optional<QString>& detail) {
    switch (status) {
    case 401:
        return QStringLiteral("You need to sign in again.");
    case 403:
        return QStringLiteral("Access denied by the server.");
    case 404:
        return detail ? *detail : QStringLiteral("That item could not be found.");
    case 409:
        return QStringLiteral("That sign-in identity already belongs to another account.");
    case 429:
        return QStringLiteral("Too many attempts. Please try again in a minute.");
    case 503:
        return QStringLiteral("This option is unavailable right now.");
    default:
        // Status 0, used for failures such as a malformed reply, also ends here and reads "(0)".
        return QStringLiteral("The server returned an error (%1).").arg(status);
    }
}

CloudAPIError CloudAPIError::redacted(const QStringList& secrets) const {
    if (!m_detail) {
        return *this;
    }
    QString detail = *m_detail;
    for (const auto& secret : secrets) {
        // QString::replace() with an empty search text would insert the marker around every
        // character.
        if (!secret.isEmpty()) {
            detail.replace(secret, QStringLiteral("[redacted]"));
        }
    }
    return {m_status, detail};
}

} // namespace quillora
