#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <optional>
#include <vector>

namespace quillora {

// One release offered by the update feed.
struct UpdateFeedItem {
    QString versionText;
    QVersionNumber version;
    // The release's web page; kept only when it is an https address.
    QUrl pageURL;
    friend bool operator==(const UpdateFeedItem&, const UpdateFeedItem&) = default;
};

// The update feed: an RSS appcast in the Sparkle format. Each <item> names its version with
// sparkle:shortVersionString (else sparkle:version), as an element or on its <enclosure>, and its
// page with <link> (else sparkle:releaseNotesLink). Nothing in it is downloaded or run.
class UpdateFeed {
public:
    // Throws UpdateCheckError::unreadable() when the text is not a well-formed RSS document.
    [[nodiscard]] static UpdateFeed parse(const QByteArray& xml);

    [[nodiscard]] const std::vector<UpdateFeedItem>& items() const { return m_items; }
    // The highest version offered that is newer than the running one.
    [[nodiscard]] std::optional<UpdateFeedItem> newestAfter(const QVersionNumber& running) const;

private:
    std::vector<UpdateFeedItem> m_items;
};

} // namespace quillora
