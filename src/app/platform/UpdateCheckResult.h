#pragma once

#include <QString>
#include <QUrl>

namespace quillora {

// What one "Check for Updates…" found out, as the result dialog tells it.
struct UpdateCheckResult {
    enum class Outcome { upToDate, updateAvailable, failed };

    Outcome outcome = Outcome::failed;
    QString runningVersion;
    // The newest version offered, when it is newer than the running one.
    QString offeredVersion;
    // Its https page, when the feed gives one.
    QUrl pageURL;
    // The failure's sentence.
    QString errorMessage;

    friend bool operator==(const UpdateCheckResult&, const UpdateCheckResult&) = default;
};

} // namespace quillora
