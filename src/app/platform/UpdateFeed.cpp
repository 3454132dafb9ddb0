/*
 * Reads RSS bytes in one forward pass into a list of releases, from which the highest version
 * above a given one can be picked. Parsing descends from rss through channel to item, gathers the
 * raw fields of one item, and keeps it only if its version text yields a number. Each branch has
 * to consume the element it matched up to its end tag, because the nested loops tell their level
 * only by the next end tag they meet.
 */
#include "platform/UpdateFeed.h"

#include "platform/UpdateCheckError.h"

#include <QXmlStreamReader>

namespace quillora {

namespace {

constexpr auto kSparkleNamespace = QLatin1StringView("http://www.andymatuschak.org/xml-namespaces/sparkle");

bool isSparkle(const QXmlStreamReader& reader, QLatin1StringView name) {
    return reader.namespaceUri() == kSparkleNamespace && reader.name() == name;
}

bool isPlain(const QXmlStreamReader& reader, QLatin1StringView name) {
    return reader.namespaceUri().isEmpty() && reader.name() == name;
}

// Gives an empty QUrl for a relative address, another scheme or a missing host, which finish()
// treats like an absent link.
QUrl httpsURL(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() ? url : QUrl();
}

struct ItemFields {
    QString shortVersion;
    QString version;
    QUrl link;
    QUrl releaseNotes;
};

// The text needs leading digits: "1.2 beta" gives version 1.2 and keeps the full text for display,
// while "beta" gives a null version and the item is dropped.
std::optional<UpdateFeedItem> finish(const ItemFields& fields) {
    const QString text = !fields.shortVersion.isEmpty() ? fields.shortVersion : fields.version;
    const QVersionNumber version = QVersionNumber::fromString(text);
    if (version.isNull()) {
        return std::nullopt;
    }
    return UpdateFeedItem{text, version, !fields.link.isEmpty() ? fields.link : fields.releaseNotes};
}

void readItem(QXmlStreamReader& reader, std::vector<UpdateFeedItem>& items) {
    ItemFields fields;
    while (reader.readNextStartElement()) {
        if (isSparkle(reader, QLatin1StringView("shortVersionString"))) {
            fields.shortVersion = reader.readElementText().trimmed();
        } else if (isSparkle(reader, QLatin1StringView("version"))) {
            fields.version = reader.readElementText().trimmed();
        } else if (isPlain(reader, QLatin1StringView("link"))) {
            fields.link = httpsURL(reader.readElementText());
        } else if (isSparkle(reader, QLatin1StringView("releaseNotesLink"))) {
            fields.releaseNotes = httpsURL(reader.readElementText());
        } else if (isPlain(reader, QLatin1StringView("enclosure"))) {
            const auto attributes = reader.attributes();
            // The enclosure fills gaps only, whereas an element assigns unconditionally, so a
            // non-empty element wins whichever of the two comes first.
            if (fields.shortVersion.isEmpty()) {
                fields.shortVersion =
                    attributes.value(kSparkleNamespace, QLatin1StringView("shortVersionString")).toString().trimmed();
            }
            if (fields.version.isEmpty()) {
                fields.version = attributes.value(kSparkleNamespace, QLatin1StringView("version")).toString().trimmed();
            }
            // Reading attributes does not move the reader. Without this skip the loop would take
            // the enclosure's end tag for the item's and lose the fields after it.
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    if (auto item = finish(fields)) {
        items.push_back(std::move(*item));
    }
}

} // namespace

UpdateFeed UpdateFeed::parse(const QByteArray& xml) {
    UpdateFeed feed;
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || !isPlain(reader, QLatin1StringView("rss"))) {
        throw UpdateCheckError::unreadable();
    }
    while (reader.readNextStartElement()) {
        if (!isPlain(reader, QLatin1StringView("channel"))) {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (isPlain(reader, QLatin1StringView("item"))) {
                readItem(reader, feed.m_items);
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    // readNextStartElement() returns false both at an end tag and on an error, so the loops above
    // end alike in either case. Items collected before an error are discarded with the feed.
    if (reader.hasError()) {
        throw UpdateCheckError::unreadable();
    }
    return feed;
}

std::optional<UpdateFeedItem> UpdateFeed::newestAfter(const QVersionNumber& running) const {
    // Trailing zeros do not make a version newer: 1.0.0 and 1.0 are the same release.
    const QVersionNumber current = running.normalized();
    std::optional<UpdateFeedItem> newest;
    for (const auto& item : m_items) {
        const QVersionNumber offered = item.version.normalized();
        // Segments compare as numbers. With 1.2 running and 1.3, 1.10 and 1.10.0 offered in that
        // order, 1.3 is taken, 1.10 replaces it, and 1.10.0 ties after normalizing, so the earlier
        // 1.10 stays.
        if (QVersionNumber::compare(offered, current) > 0 &&
            (!newest || QVersionNumber::compare(offered, newest->version.normalized()) > 0)) {
            newest = item;
        }
    }
    return newest;
}

} // namespace quillora
