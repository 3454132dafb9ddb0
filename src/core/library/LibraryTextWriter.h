#pragma once

// The library file's text, written directly in the layout nlohmann's dump(2) gives (two-space indent, keys
// sorted, non-ASCII text as UTF-8): building a JSON tree of a large library first costs several times the
// write itself. For StorableLibrary's encoding only. The small pieces, called a dozen times a script, are inline
// here; the rest is in LibraryTextWriter.cpp.
#include "library/LibraryJson.h"
#include "library/StorableLibrary.h"

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringEncoder>
#include <QUuid>

#include <xxhash.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quillora::librarytext {

// The bytes putEscaped() may store past the end it returns (the last escape table store's slack).
inline constexpr std::size_t kEscapeSlack = 8;

// Writes text as UTF-8 with the escapes JSON needs. Needs room for six bytes a unit and kEscapeSlack; returns
// the end.
[[nodiscard]] char* putEscaped(QStringEncoder& encoder, const char16_t* units, std::size_t size, char* out);

// The bytes of the file, written straight into the array that is then written to disk, or in chunks straight
// into the file itself, so that a save copies the encoded library nowhere else and never holds all of it.
class ByteSink {
public:
    explicit ByteSink(std::size_t expectedSize)
        : m_bytes(static_cast<qsizetype>(expectedSize), Qt::Uninitialized)
        , m_next(m_bytes.data())
        , m_end(m_next + m_bytes.size()) {}
    explicit ByteSink(QIODevice& device)
        : m_device(&device)
        , m_bytes(kChunkSize, Qt::Uninitialized)
        , m_next(m_bytes.data())
        , m_end(m_next + m_bytes.size()) {}

    ByteSink& operator+=(char c) {
        room(1);
        *m_next++ = c;
        return *this;
    }
    ByteSink& operator+=(std::string_view text) {
        append(text.data(), text.size());
        return *this;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void append(const char* data, std::size_t size) {
        room(size);
        std::memcpy(m_next, data, size);
        m_next += size;
    }
    void append(std::size_t count, char c) {
        room(count);
        std::memset(m_next, c, count);
        m_next += count;
    }

    // Room for up to size bytes at the returned place; advance() then says how many were written.
    [[nodiscard]] char* claim(std::size_t size) {
        room(size);
        return m_next;
    }
    void advance(char* next) { m_next = next; }

    [[nodiscard]] QByteArray take() {
        m_bytes.truncate(m_next - m_bytes.data());
        m_next = m_end = nullptr;
        return std::move(m_bytes);
    }
    // Writes what is left to the device.
    void flush();
    // The checksum of the bytes written from beginSum() to endSum().
    void beginSum() {
        m_summing = true;
        m_sumFrom = m_next - m_bytes.constData();
        m_sum.begin();
    }
    [[nodiscard]] std::uint64_t endSum() {
        m_summing = false;
        return m_sum.end(m_bytes.constData() + m_sumFrom, (m_next - m_bytes.constData()) - m_sumFrom);
    }
    // How many bytes have been written so far.
    [[nodiscard]] qint64 position() const { return m_flushed + (m_next - m_bytes.constData()); }
    // Copies the scripts of spans from source, which must give exactly the bytes they were written with: each
    // script's checksum and, between two of them, separator.
    void copy(QIODevice& source, std::span<const ScriptSpan> spans, std::string_view separator);

private:
    // Large enough that the system calls cost little beside the encoding (with 256 KiB pieces they were a tenth
    // of a large save's processor time), small enough to be nothing beside the library in memory.
    static constexpr qsizetype kChunkSize = 1024 * 1024;

    void room(std::size_t size) {
        if (static_cast<std::size_t>(m_end - m_next) < size) {
            makeRoom(size);
        }
    }
    // Kept out of line, so that the check above is inlined into the many small writes, which seldom need this.
    Q_NEVER_INLINE void makeRoom(std::size_t size);

    // A checksum made of pieces, as cheap as one call when all of it comes in one.
    class Sum {
    public:
        void begin() { m_streaming = false; }
        void add(const char* data, qint64 size);
        [[nodiscard]] std::uint64_t end(const char* data, qint64 size);

    private:
        struct Free {
            void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
        };
        std::unique_ptr<XXH3_state_t, Free> m_state;
        bool m_streaming = false;
    };

    QIODevice* m_device = nullptr;
    qint64 m_flushed = 0;
    bool m_summing = false;
    qsizetype m_sumFrom = 0;
    Sum m_sum;
    Sum m_check;
    QByteArray m_bytes;
    char* m_next;
    char* m_end;
};

class PrettyWriter {
public:
    explicit PrettyWriter(std::size_t expectedSize)
        : m_out(expectedSize) {}
    explicit PrettyWriter(QIODevice& device)
        : m_out(device) {}

    [[nodiscard]] QByteArray take() { return m_out.take(); }
    void flush() { m_out.flush(); }
    [[nodiscard]] qint64 position() const { return m_out.position(); }
    // Elements written earlier at the current depth, one after the other, copied as they are once they are found
    // to be what was written then.
    void copied(QIODevice& source, std::span<const ScriptSpan> spans);
    void beginSum() { m_out.beginSum(); }
    [[nodiscard]] std::uint64_t endSum() { return m_out.endSum(); }

    // The small pieces below claim their room once and copy in fixed sizes: a library has a dozen of them a
    // script, and a check and a variable-size copy for each byte or two cost as much as a script's text.
    void open(char bracket) {
        m_out += bracket;
        ++m_level;
        m_first = true;
    }
    void close(char bracket) {
        --m_level;
        char* out = m_out.claim(lineRoom() + 1);
        if (!m_first) {
            out = newline(out);
        }
        *out++ = bracket;
        m_out.advance(out);
        m_first = false;
    }
    // Starts a member of the current object; the value follows.
    template <std::size_t N> void key(const char (&name)[N]) {
        constexpr std::size_t size = N - 1;
        char* out = startLine(size + 4);
        *out = '"';
        std::memcpy(out + 1, name, size);
        std::memcpy(out + 1 + size, "\": ", 3);
        m_out.advance(out + size + 4);
    }
    // Starts an element of the current array.
    void element() { m_out.advance(startLine(0)); }

    void string(const QString& text) {
        const auto* units = reinterpret_cast<const char16_t*>(text.constData());
        const auto size = static_cast<std::size_t>(text.size());
        m_out += '"';
        // A piece at a time, so that the room claimed (six bytes a unit at most, for an escaped control
        // character, and the last table store's slack) stays small however long the text is.
        for (std::size_t done = 0; done < size;) {
            std::size_t end = std::min(size, done + kPieceUnits);
            // A surrogate pair stays in one piece.
            if (end < size && QChar::isHighSurrogate(units[end - 1])) {
                --end;
            }
            char* out = m_out.claim(6 * (end - done) + kEscapeSlack);
            m_out.advance(putEscaped(m_encoder, units + done, end - done, out));
            done = end;
        }
        m_out += '"';
    }
    void string(std::string_view utf8) { escaped(utf8); }
    void date(const QDateTime& value) {
        char* out = m_out.claim(22);
        out[0] = '"';
        libraryjson::writeDate(out + 1, value);
        out[21] = '"';
        m_out.advance(out + 22);
    }
    void uuid(const QUuid& value) {
        char* out = m_out.claim(38);
        out[0] = '"';
        libraryjson::writeUuid(out + 1, value);
        out[37] = '"';
        m_out.advance(out + 38);
    }
    void integer(std::int64_t value) {
        // Twenty characters hold any 64-bit integer with its sign.
        char* out = m_out.claim(20);
        m_out.advance(std::to_chars(out, out + 20, value).ptr);
    }
    // A short text that reads back to the same double, formed by nlohmann's own routine, so that a number reads
    // as dump(2) writes it: 100000.0 and 0.0001, not 1e+05 and 1e-04; an integral value keeps ".0".
    void number(double value) {
        value = libraryjson::finiteNumber(value);
        // The size of nlohmann's own number buffer; a double takes at most 25 characters.
        constexpr std::size_t room = 64;
        char* out = m_out.claim(room);
        m_out.advance(nlohmann::detail::to_chars(out, out + room, value));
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
    // Units of a text encoded in one piece.
    static constexpr std::size_t kPieceUnits = 32 * 1024;
    // Wider than the deepest level the library reaches, so that an indent is one fixed-size copy.
    static constexpr std::string_view kSpaces = "                ";

    // Room for a line break and its indent.
    [[nodiscard]] std::size_t lineRoom() const {
        return 1 + std::max(static_cast<std::size_t>(m_level) * 2, kSpaces.size());
    }
    char* newline(char* out) const {
        *out++ = '\n';
        const auto width = static_cast<std::size_t>(m_level) * 2;
        std::memcpy(out, kSpaces.data(), kSpaces.size());
        if (width > kSpaces.size()) {
            std::memset(out, ' ', width);
        }
        return out + width;
    }
    // The comma after the member or element before, the line break and the indent, with room for more bytes
    // after them; where those go.
    char* startLine(std::size_t more) {
        char* out = m_out.claim(1 + lineRoom() + more);
        *out = ',';
        out += m_first ? 0 : 1;
        m_first = false;
        return newline(out);
    }

    void escaped(std::string_view utf8);

    ByteSink m_out;
    QStringEncoder m_encoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
    int m_level = 0;
    bool m_first = true;
};

} // namespace quillora::librarytext
