// The update feed: any document reads as a list of offered releases or is refused as unreadable, and a
// release's page is only ever an https address.
#include "FuzzCheck.h"

#include "platform/UpdateCheckError.h"
#include "platform/UpdateFeed.h"

#include <QByteArray>

#include <cstdint>

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const UpdateFeed feed = UpdateFeed::parse(bytes);
        for (const auto& item : feed.items()) {
            fuzz::require(!item.version.isNull(), "an offered release has a version");
            fuzz::require(item.pageURL.isEmpty() || item.pageURL.scheme() == QLatin1String("https"),
                          "a release's page is an https address");
        }
        if (const auto newest = feed.newestAfter(QVersionNumber(1, 0, 0))) {
            fuzz::require(QVersionNumber::compare(newest->version.normalized(), QVersionNumber(1)) > 0,
                          "the newest release is newer than the running one");
        }
    } catch (const UpdateCheckError&) {
    }
    return 0;
}
