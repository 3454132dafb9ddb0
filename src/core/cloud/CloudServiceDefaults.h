#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quillora {

// Where the account service is reached.
class CloudServiceDefaults {
public:
    CloudServiceDefaults() = delete;

    // CLOUD_BASE_URL when it is a safe base URL, else the built-in one; read afresh on every call.
    [[nodiscard]] static QUrl productionBaseURL();

    // The built-in base URL, fixed when the application is built.
    [[nodiscard]] static QUrl builtInBaseURL();

    // A base URL that keeps bearer tokens off the wire in clear text: https, or http to a loopback host
    // (127.0.0.0/8, ::1, localhost) for local testing.
    [[nodiscard]] static bool isSafeBaseURL(const QUrl& url);

    // The rule for a given variable value (none: unset). A value that is set but refused gives the built-in
    // URL and one warning per distinct value.
    [[nodiscard]] static QUrl baseURL(const std::optional<QString>& environmentValue);
};

} // namespace quillora
