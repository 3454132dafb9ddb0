#include "library/StorableLibrary.h"

#include "library/LibraryJson.h"

#include <QStringEncoder>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace quillora {

namespace {

// Writes the library file directly as text, in the layout nlohmann's dump(2) gives (two-space indent, keys
// sorted, non-ASCII text as UTF-8): building a JSON tree of a large library first costs several times the
// write itself.
class PrettyWriter {
public:
    explicit PrettyWriter(std::size_t expectedSize) { m_out.reserve(expectedSize); }

    [[nodiscard]] QByteArray take() const { return QByteArray(m_out.data(), static_cast<qsizetype>(m_out.size())); }

    void open(char bracket) {
        m_out += bracket;
        ++m_level;
        m_first = true;
    }
    void close(char bracket) {
        --m_level;
        if (!m_first) {
            newline();
        }
        m_out += bracket;
        m_first = false;
    }
    // Starts a member of the current object; the value follows.
    void key(std::string_view name) {
        element();
        m_out += '"';
        raw(name);
        raw("\": ");
    }
    // Starts an element of the current array.
    void element() {
        if (!m_first) {
            m_out += ',';
        }
        m_first = false;
        newline();
    }

    void string(const QString& text) {
        // Through one reused buffer: a fresh QByteArray per text would cost an allocation each.
        if (const auto needed = static_cast<std::size_t>(text.size()) * 3; m_scratch.size() < needed) {
            m_scratch.resize(needed);
        }
        const char* end = m_encoder.appendToBuffer(m_scratch.data(), text);
        escaped(std::string_view(m_scratch.data(), static_cast<std::size_t>(end - m_scratch.data())));
    }
    void string(std::string_view utf8) { escaped(utf8); }
    void date(const QDateTime& value) {
        std::array<char, 22> text{'"'};
        libraryjson::writeDate(text.data() + 1, value);
        text[21] = '"';
        raw(std::string_view(text.data(), text.size()));
    }
    void uuid(const QUuid& value) {
        std::array<char, 38> text{'"'};
        libraryjson::writeUuid(text.data() + 1, value);
        text[37] = '"';
        raw(std::string_view(text.data(), text.size()));
    }
    void integer(std::int64_t value) {
        std::array<char, 24> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        raw(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
    }
    // Shortest text that reads back to the same double; an integral value keeps ".0", as nlohmann writes it.
    void number(double value) {
        value = libraryjson::finiteNumber(value);
        std::array<char, 32> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
        raw(text);
        if (text.find_first_of(".e") == std::string_view::npos) {
            m_out += ".0";
        }
    }
    void boolean(bool value) { m_out += value ? "true" : "false"; }
    // A value already written by nlohmann with dump(2), moved to the current depth.
    void nested(const std::string& dumped) {
        for (const char c : dumped) {
            m_out += c;
            if (c == '\n') {
                m_out.append(static_cast<std::size_t>(m_level) * 2, ' ');
            }
        }
        m_first = false;
    }

private:
    void raw(std::string_view text) { m_out.append(text); }

    void newline() {
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(m_level) * 2, ' ');
    }

    // The high bit of a byte is set when it is a control character, a double quote or a backslash (bytes read
    // little-endian). Only the lowest mark is exact; marks above it may be false, which is all the caller uses.
    static std::uint64_t escapeMarks(std::uint64_t word) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        const auto zeroBytes = [](std::uint64_t x) {
            return (x - ones) & ~x & highs;
        };
        const std::uint64_t below = (word - ones * 0x20) & ~word & highs;
        return below | zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\'));
    }

    void escaped(std::string_view utf8) {
        static constexpr char hex[] = "0123456789abcdef";
        m_out += '"';
        const char* data = utf8.data();
        const std::size_t size = utf8.size();
        std::size_t runStart = 0;
        std::size_t i = 0;
        while (i < size) {
            // Most text needs no escape at all: skip it eight bytes at a time, up to the first byte that does.
            if (i + 8 <= size) {
                std::uint64_t word = 0;
                std::memcpy(&word, data + i, 8);
                const std::uint64_t marks = escapeMarks(word);
                if (marks == 0) {
                    i += 8;
                    continue;
                }
                i += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
            }
            const auto c = static_cast<unsigned char>(data[i]);
            if (c >= 0x20 && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            m_out.append(data + runStart, i - runStart);
            runStart = ++i;
            switch (c) {
            case '"':
                m_out += R"(\")";
                break;
            case '\\':
                m_out += R"(\\)";
                break;
            case '\n':
                m_out += R"(\n)";
                break;
            case '\r':
                m_out += R"(\r)";
                break;
            case '\t':
                m_out += R"(\t)";
                break;
            case '\b':
                m_out += R"(\b)";
                break;
            case '\f':
                m_out += R"(\f)";
                break;
            default:
                m_out += R"(\u00)";
                m_out += hex[c >> 4];
                m_out += hex[c & 0xF];
                break;
            }
        }
        m_out.append(data + runStart, size - runStart);
        m_out += '"';
    }

    std::string m_out;
    std::string m_scratch;
    QStringEncoder m_encoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
    int m_level = 0;
    bool m_first = true;
};

std::string_view rawSyncState(ScriptSyncState state) {
    switch (state) {
    case ScriptSyncState::LocalOnly:
        return "localOnly";
    case ScriptSyncState::Pending:
        return "pending";
    case ScriptSyncState::Synced:
        return "synced";
    case ScriptSyncState::Error:
        return "error";
    }
    return {};
}

void writeAppearance(PrettyWriter& out, const ScriptAppearance& appearance) {
    out.open('{');
    out.key("background_color_name");
    out.string(appearance.backgroundColorName);
    out.key("font_point_size");
    out.number(appearance.fontPointSize);
    out.key("speed_multiplier");
    out.number(appearance.speedMultiplier);
    out.key("text_color_name");
    out.string(appearance.textColorName);
    out.close('}');
}

void writeScript(PrettyWriter& out, const ScriptDocument& script) {
    out.open('{');
    out.key("appearance");
    writeAppearance(out, script.appearance);
    out.key("content");
    out.string(script.content);
    out.key("createdAt");
    out.date(script.createdAt);
    out.key("id");
    out.uuid(script.id);
    out.key("modifiedAt");
    out.date(script.modifiedAt);
    out.key("server_extra_fields");
    if (script.serverExtraFields.empty()) {
        out.nested("{}");
    } else {
        out.nested(quillora::toJson(script.serverExtraFields).dump(2));
    }
    out.key("syncState");
    out.string(rawSyncState(script.syncState));
    out.key("title");
    out.string(script.title);
    out.key("version");
    out.integer(script.version);
    out.close('}');
}

void writeTombstone(PrettyWriter& out, const ScriptTombstone& tombstone) {
    out.open('{');
    out.key("deletedAt");
    out.date(tombstone.deletedAt);
    out.key("id");
    out.uuid(tombstone.id);
    out.key("lastKnownVersion");
    out.integer(tombstone.lastKnownVersion);
    out.key("pending");
    out.boolean(tombstone.pending);
    out.close('}');
}

} // namespace

nlohmann::json StorableLibrary::toJson() const {
    auto json = nlohmann::json::object();
    json["version"] = version;
    auto scriptArray = nlohmann::json::array();
    scriptArray.get_ref<nlohmann::json::array_t&>().reserve(static_cast<std::size_t>(scripts.size()));
    for (const auto& script : scripts) {
        scriptArray.push_back(script.toJson());
    }
    json["scripts"] = std::move(scriptArray);
    auto tombstoneArray = nlohmann::json::array();
    for (const auto& tombstone : tombstones) {
        tombstoneArray.push_back(tombstone.toJson());
    }
    json["tombstones"] = std::move(tombstoneArray);
    if (selectedID) {
        json["selectedID"] = libraryjson::uuidString(*selectedID);
    }
    return json;
}

StorableLibrary StorableLibrary::fromJson(const nlohmann::json& json) {
    using namespace libraryjson;
    requireObject(json);
    StorableLibrary library;
    library.version = readInt64(requiredMember(json, "version"));
    const auto& scriptArray = requiredMember(json, "scripts");
    if (!scriptArray.is_array()) {
        throw LibraryFormatError("expected an array of scripts");
    }
    library.scripts.reserve(static_cast<qsizetype>(scriptArray.size()));
    for (const auto& element : scriptArray) {
        library.scripts.append(ScriptDocument::fromJson(element));
    }
    if (const auto* tombstoneArray = member(json, "tombstones")) {
        if (!tombstoneArray->is_array()) {
            throw LibraryFormatError("expected an array of deletion records");
        }
        for (const auto& element : *tombstoneArray) {
            library.tombstones.append(ScriptTombstone::fromJson(element));
        }
    }
    // Null here means no selection, unlike everywhere else in the file.
    if (const auto* selected = member(json, "selectedID"); selected != nullptr && !selected->is_null()) {
        library.selectedID = readUuid(*selected);
    }
    return library;
}

QByteArray StorableLibrary::encode() const {
    try {
        std::size_t expectedSize = 256;
        for (const auto& script : scripts) {
            expectedSize += 640 + static_cast<std::size_t>(script.title.size() + script.content.size()) * 11 / 10;
        }
        PrettyWriter out(expectedSize + static_cast<std::size_t>(tombstones.size()) * 160);
        out.open('{');
        out.key("scripts");
        out.open('[');
        for (const auto& script : scripts) {
            out.element();
            writeScript(out, script);
        }
        out.close(']');
        if (selectedID) {
            out.key("selectedID");
            out.uuid(*selectedID);
        }
        out.key("tombstones");
        out.open('[');
        for (const auto& tombstone : tombstones) {
            out.element();
            writeTombstone(out, tombstone);
        }
        out.close(']');
        out.key("version");
        out.integer(version);
        out.close('}');
        return out.take();
    } catch (const nlohmann::json::exception& error) {
        throw LibraryEncodingError(error.what());
    } catch (const std::domain_error& error) {
        // A server field holding a number that is not finite.
        throw LibraryEncodingError(error.what());
    }
}

StorableLibrary StorableLibrary::decode(const QByteArray& bytes) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(bytes.cbegin(), bytes.cend());
    } catch (const nlohmann::json::exception& error) {
        throw LibraryFormatError(error.what());
    }
    return fromJson(json);
}

} // namespace quillora
