#pragma once

#include "UserError.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace quillora {

// A failure of the account service. what() is the user message for the status; the detail is shown
// only for 404 and otherwise stays available for equality and diagnostics.
class CloudAPIError : public UserError {
public:
    CloudAPIError(std::int64_t status, std::optional<QString> detail);

    [[nodiscard]] std::int64_t status() const { return m_status; }
    [[nodiscard]] const std::optional<QString>& detail() const { return m_detail; }
    [[nodiscard]] bool isUnauthorized() const { return m_status == 401; }
    [[nodiscard]] bool isConflict() const { return m_status == 409; }
    [[nodiscard]] bool isUnavailable() const { return m_status == 503; }
    [[nodiscard]] QString errorDescription() const { return message(m_status, m_detail); }

    // The user message for a status and detail.
    [[nodiscard]] static QString message(std::int64_t status, const std::optional<QString>& detail);

    // The same error with every occurrence of the given secrets cut out of its detail: a service that
    // echoes a token in its error text must not put that token on screen.
    [[nodiscard]] CloudAPIError redacted(const QStringList& secrets) const;

    friend bool operator==(const CloudAPIError& lhs, const CloudAPIError& rhs) {
        return lhs.m_status == rhs.m_status && lhs.m_detail == rhs.m_detail;
    }

    static inline const QString kBadRequestURL = QStringLiteral("Bad request URL");
    static inline const QString kSignInAgain = QStringLiteral("You need to sign in again.");
    static inline const QString kRefreshFailed = QStringLiteral("Could not refresh the current sign-in.");
    static inline const QString kMalformedResponse = QStringLiteral("Malformed server response");
    static inline const QString kLinkUnavailable = QStringLiteral("Link is unavailable right now.");

private:
    std::int64_t m_status;
    std::optional<QString> m_detail;
};

} // namespace quillora
