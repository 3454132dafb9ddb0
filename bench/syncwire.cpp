// Decoding a pull of 1,000 scripts of 4 KB and encoding a push of as many: the wire share of a first sync.
#include "sync/SyncPullResponseWire.h"
#include "sync/SyncPushRequestWire.h"

#include <QElapsedTimer>
#include <QUuid>

#include <cstdio>

using namespace quillora;

int main() {
    constexpr int kScripts = 1000;
    // Plain ASCII with nothing to escape, so the text figures show the simplest case for the
    // parser and the writer.
    const std::string content(4096, 'x');
    auto body = nlohmann::json::object();
    // A reference into body, so the scripts are added in place and not copied in afterwards.
    auto& scripts = body["scripts"] = nlohmann::json::array();
    for (int i = 0; i < kScripts; ++i) {
        // Each inner pair starts with a string, which makes nlohmann build an object and not an
        // array of arrays.
        scripts.push_back({{"client_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                           {"title", "Script " + std::to_string(i)},
                           {"content", content},
                           {"font_size", 32},
                           {"scroll_speed", 1.25},
                           {"version", i},
                           {"updated_at", "2024-05-01T12:34:56.789Z"},
                           {"deleted_at", nullptr},
                           {"folder", "talks"}});
    }
    body["cursor"] = "2024-05-01T12:34:56.789Z";
    // The text is made before the timer starts, so building the input is not measured.
    const std::string text = body.dump();

    QElapsedTimer timer;
    timer.start();
    const auto parsed = nlohmann::json::parse(text);
    const qint64 parseNs = timer.nsecsElapsed();
    timer.restart();
    // Reads the records from the parsed tree, so its time is separate from that of parsing the
    // text.
    const auto pull = SyncPullResponseWire::fromJson(parsed);
    const qint64 readNs = timer.nsecsElapsed();

    SyncPushRequestWire push;
    // Reuses the records just read, so the push carries as many scripts; the timer restarts
    // afterwards to leave this step out.
    push.scripts = pull.scripts;
    timer.restart();
    // Covers both building the JSON tree and writing it as text.
    const auto written = push.toJson().dump();
    const qint64 writeNs = timer.nsecsElapsed();

    std::printf("pull body %.1f MB, %d scripts\n", double(text.size()) / 1e6, kScripts);
    std::printf("  parse JSON text:      %7.2f ms\n", double(parseNs) / 1e6);
    std::printf("  read wire records:    %7.2f ms\n", double(readNs) / 1e6);
    std::printf("  write push body:      %7.2f ms (%.1f MB)\n", double(writeNs) / 1e6, double(written.size()) / 1e6);
    // Exits with 1 if the reader lost a record, since the times would then cover less work than
    // printed.
    return pull.scripts.size() == kScripts ? 0 : 1;
}
