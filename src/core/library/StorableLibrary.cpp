#include "library/StorableLibrary.h"

#include "library/LibraryJson.h"
#include "library/ScriptLibrary.h"

#include <QHash>
#include <QIODevice>
#include <QStringEncoder>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <xxhash.h>
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <span>
#include <string>

namespace quillora {

namespace {

// The checksum of a script's bytes, with the widest vector unit the processor has where the library can choose
// it (the build itself targets the oldest x86-64).
std::uint64_t checksum(const char* data, std::size_t size) {
#if defined(__x86_64__)
    return XXH3_64bits_dispatch(data, size);
#else
    return XXH3_64bits(data, size);
#endif
}

void addToChecksum(XXH3_state_t* state, const char* data, std::size_t size) {
#if defined(__x86_64__)
    XXH3_64bits_update_dispatch(state, data, size);
#else
    XXH3_64bits_update(state, data, size);
#endif
}

// Writes the library file directly as text, in the layout nlohmann's dump(2) gives (two-space indent, keys
// sorted, non-ASCII text as UTF-8): building a JSON tree of a large library first costs several times the
// write itself.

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
    void flush() {
        const qint64 used = m_next - m_bytes.data();
        if (m_summing) {
            m_sum.add(m_bytes.constData() + m_sumFrom, used - m_sumFrom);
            m_sumFrom = 0;
        }
        if (used > 0 && m_device->write(m_bytes.constData(), used) != used) {
            throw LibraryStorageError(m_device->errorString().toStdString());
        }
        m_flushed += used;
        m_next = m_bytes.data();
    }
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
    void copy(QIODevice& source, std::span<const ScriptSpan> spans, std::string_view separator) {
        for (std::size_t k = 1; k < spans.size(); ++k) {
            if (spans[k].offset - (spans[k - 1].offset + spans[k - 1].size) != static_cast<qint64>(separator.size())) {
                throw EarlierLibraryFileError("The earlier library file's scripts lie apart");
            }
        }
        const qint64 begin = spans.front().offset;
        const qint64 end = spans.back().offset + spans.back().size;
        if (source.pos() != begin && !source.seek(begin)) {
            throw EarlierLibraryFileError(source.errorString().toStdString());
        }
        std::size_t k = 0;
        for (qint64 at = begin; at < end;) {
            const qint64 piece = std::min(end - at, kChunkSize);
            char* out = claim(static_cast<std::size_t>(piece));
            for (qint64 got = 0; got < piece;) {
                const qint64 read = source.read(out + got, piece - got);
                if (read <= 0) {
                    throw EarlierLibraryFileError(read < 0 ? source.errorString().toStdString()
                                                           : std::string("The earlier library file ends early"));
                }
                got += read;
            }
            // What was read is checked before it counts as written.
            for (const qint64 pieceEnd = at + piece; at < pieceEnd;) {
                const ScriptSpan& span = spans[k];
                const char* bytes = out + (at - (pieceEnd - piece));
                if (at < span.offset) {
                    const qint64 count = std::min(span.offset, pieceEnd) - at;
                    const auto from = static_cast<std::size_t>(at - (span.offset - qint64(separator.size())));
                    if (std::memcmp(bytes, separator.data() + from, static_cast<std::size_t>(count)) != 0) {
                        throw EarlierLibraryFileError("The earlier library file changed between its scripts");
                    }
                    at += count;
                    continue;
                }
                const qint64 spanEnd = span.offset + span.size;
                const qint64 count = std::min(spanEnd, pieceEnd) - at;
                if (at == span.offset) {
                    m_check.begin();
                }
                if (at + count < spanEnd) {
                    m_check.add(bytes, count);
                } else {
                    if (m_check.end(bytes, count) != span.checksum) {
                        throw EarlierLibraryFileError("The earlier library file holds other bytes than were written");
                    }
                    ++k;
                }
                at += count;
            }
            m_next = out + piece;
        }
    }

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
    Q_NEVER_INLINE void makeRoom(std::size_t size) {
        if (m_device != nullptr) {
            flush();
            if (static_cast<std::size_t>(m_end - m_next) >= size) {
                return;
            }
        }
        const qsizetype used = m_next - m_bytes.data();
        m_bytes.resize(std::max(m_bytes.size() * 2, used + static_cast<qsizetype>(size)));
        m_next = m_bytes.data() + used;
        m_end = m_bytes.data() + m_bytes.size();
    }

    // A checksum made of pieces, as cheap as one call when all of it comes in one.
    class Sum {
    public:
        void begin() { m_streaming = false; }
        void add(const char* data, qint64 size) {
            if (!m_streaming) {
                if (!m_state) {
                    m_state.reset(XXH3_createState());
                    if (!m_state) {
                        throw std::bad_alloc();
                    }
                }
                XXH3_64bits_reset(m_state.get());
                m_streaming = true;
            }
            addToChecksum(m_state.get(), data, static_cast<std::size_t>(size));
        }
        [[nodiscard]] std::uint64_t end(const char* data, qint64 size) {
            if (!m_streaming) {
                return checksum(data, static_cast<std::size_t>(size));
            }
            add(data, size);
            return XXH3_64bits_digest(m_state.get());
        }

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

// What JSON writes for an ASCII character: the character itself, or its escape. Eight bytes, so that a form is
// stored with one fixed-size copy: the size rides in the last byte, past the longest form (six bytes), and the
// next store overwrites it.
struct AsciiForm {
    std::array<char, 7> text{};
    std::uint8_t size = 0;
};
static_assert(sizeof(AsciiForm) == 8);

constexpr std::array<AsciiForm, 128> kAsciiForms = [] {
    constexpr char hex[] = "0123456789abcdef";
    std::array<AsciiForm, 128> forms{};
    for (int c = 0; c < 128; ++c) {
        AsciiForm& form = forms[static_cast<std::size_t>(c)];
        const auto escape = [&form](char letter) {
            form.text = {'\\', letter};
            form.size = 2;
        };
        switch (c) {
        case '"':
        case '\\':
            escape(static_cast<char>(c));
            break;
        case '\n':
            escape('n');
            break;
        case '\r':
            escape('r');
            break;
        case '\t':
            escape('t');
            break;
        case '\b':
            escape('b');
            break;
        case '\f':
            escape('f');
            break;
        default:
            if (c < 0x20) {
                form.text = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                form.size = 6;
            } else {
                form.text = {static_cast<char>(c)};
                form.size = 1;
            }
            break;
        }
    }
    return forms;
}();

// One table store whatever the form's size; the room for it is there.
char* putAscii(char* out, char16_t c) {
    std::memcpy(out, &kAsciiForms[c], sizeof(AsciiForm));
    return out + kAsciiForms[c].size;
}

// Writes the unit at i as UTF-8; where the next unit is.
inline std::size_t putUnit(QStringEncoder& encoder, const char16_t* units, std::size_t i, std::size_t size,
                           char*& out) {
    const char16_t c = units[i];
    if (c < 0x80) {
        out = putAscii(out, c);
    } else if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        out += 2;
    } else if (c < 0xD800 || c > 0xDFFF) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        out += 3;
    } else {
        // With the run of surrogates it starts, through Qt's encoder, as every text once was, so that an unpaired
        // one becomes the replacement character as before.
        std::size_t end = i + 1;
        while (end < size && units[end] >= 0xD800 && units[end] <= 0xDFFF) {
            ++end;
        }
        out = encoder.appendToBuffer(out, QStringView(units + i, static_cast<qsizetype>(end - i)));
        return end;
    }
    return i + 1;
}

// Writes text as UTF-8 with the escapes JSON needs, eight units at a time: a block of plain ASCII is narrowed as
// a whole, a block of ASCII with escapes goes unit by unit through the table without a branch, and only a block
// holding other characters takes the branches per unit. Script text has an escape or a non-ASCII letter every
// dozen characters or so, so stopping the block scan at each of them cost more than the rest of the save. Needs
// room for six bytes a unit and the slack of the last form's store; returns the end.
char* putEscaped(QStringEncoder& encoder, const char16_t* units, std::size_t size, char* out) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    while (i + 8 <= size) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const int ascii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, notAscii), _mm_setzero_si128()));
        // Signed, so units from 0x8000 count as "below 0x20" too; they are not ASCII anyway.
        const int escapes = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmplt_epi16(block, space),
                         _mm_or_si128(_mm_cmpeq_epi16(block, quote), _mm_cmpeq_epi16(block, backslash))));
        if (ascii == 0xFFFF && escapes == 0) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(block, block));
            out += 8;
            i += 8;
        } else if (ascii == 0xFFFF) {
            for (const std::size_t end = i + 8; i < end; ++i) {
                out = putAscii(out, units[i]);
            }
        } else {
            // A surrogate run may end past the block; the next block starts after it.
            for (const std::size_t end = i + 8; i < end;) {
                i = putUnit(encoder, units, i, size, out);
            }
        }
    }
#endif
    while (i < size) {
        i = putUnit(encoder, units, i, size, out);
    }
    return out;
}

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
    void copied(QIODevice& source, std::span<const ScriptSpan> spans) {
        std::string separator(1 + lineRoom(), ' ');
        separator.resize(static_cast<std::size_t>(newline(separator.data() + 1) - separator.data()));
        separator.front() = ',';
        m_out.copy(source, spans, separator);
        m_first = false;
    }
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
            char* out = m_out.claim(6 * (end - done) + sizeof(AsciiForm));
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

    ByteSink m_out;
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

// The fields of a record in the order the file holds them (its keys sorted), each a key and a member: writing a
// record and telling whether two records write alike both go through these lists.
template <typename Visit> void appearanceFields(Visit&& visit) {
    visit("background_color_name", &ScriptAppearance::backgroundColorName);
    visit("font_point_size", &ScriptAppearance::fontPointSize);
    visit("speed_multiplier", &ScriptAppearance::speedMultiplier);
    visit("text_color_name", &ScriptAppearance::textColorName);
}

template <typename Visit> void scriptFields(Visit&& visit) {
    visit("appearance", &ScriptDocument::appearance);
    visit("content", &ScriptDocument::content);
    visit("createdAt", &ScriptDocument::createdAt);
    visit("id", &ScriptDocument::id);
    visit("modifiedAt", &ScriptDocument::modifiedAt);
    visit("server_extra_fields", &ScriptDocument::serverExtraFields);
    visit("syncState", &ScriptDocument::syncState);
    visit("title", &ScriptDocument::title);
    visit("version", &ScriptDocument::version);
}

void put(PrettyWriter& out, const ScriptAppearance& appearance);

void put(PrettyWriter& out, const QString& text) {
    out.string(text);
}
void put(PrettyWriter& out, double value) {
    out.number(value);
}
void put(PrettyWriter& out, std::int64_t value) {
    out.integer(value);
}
void put(PrettyWriter& out, const QDateTime& value) {
    out.date(value);
}
void put(PrettyWriter& out, const QUuid& value) {
    out.uuid(value);
}
void put(PrettyWriter& out, ScriptSyncState state) {
    out.string(rawSyncState(state));
}
std::string dumped(const JSONValue::Object& fields) {
    return fields.empty() ? std::string("{}") : quillora::toJson(fields).dump(2);
}
void put(PrettyWriter& out, const JSONValue::Object& fields) {
    out.nested(dumped(fields));
}

template <typename Record, typename Fields> void putRecord(PrettyWriter& out, const Record& record, Fields fields) {
    out.open('{');
    fields([&out, &record](const auto& key, auto member) {
        out.key(key);
        put(out, record.*member);
    });
    out.close('}');
}

void put(PrettyWriter& out, const ScriptAppearance& appearance) {
    putRecord(out, appearance, [](auto&& visit) { appearanceFields(visit); });
}

void writeScript(PrettyWriter& out, const ScriptDocument& script) {
    putRecord(out, script, [](auto&& visit) { scriptFields(visit); });
}

// Whether two values write the same bytes. A false "no" costs only an encoding; a false "yes" would write stale
// bytes, so texts compare unit by unit (not by canonical equivalence) and numbers bit by bit (0.0 and -0.0
// write differently).
bool alike(const ScriptAppearance& a, const ScriptAppearance& b);

bool alike(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}
bool alike(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool alike(std::int64_t a, std::int64_t b) {
    return a == b;
}
bool alike(const QDateTime& a, const QDateTime& b) {
    // Equal instants write the same whole-second UTC text.
    return a == b;
}
bool alike(const QUuid& a, const QUuid& b) {
    return a == b;
}
bool alike(ScriptSyncState a, ScriptSyncState b) {
    return a == b;
}
bool alike(const JSONValue::Object& a, const JSONValue::Object& b) {
    return (a.empty() && b.empty()) || dumped(a) == dumped(b);
}

template <typename Record, typename Fields> bool alikeRecords(const Record& a, const Record& b, Fields fields) {
    bool same = true;
    fields([&](const auto&, auto member) { same = same && alike(a.*member, b.*member); });
    return same;
}

bool alike(const ScriptAppearance& a, const ScriptAppearance& b) {
    return alikeRecords(a, b, [](auto&& visit) { appearanceFields(visit); });
}

bool writtenAlike(const ScriptDocument& a, const ScriptDocument& b) {
    return alikeRecords(a, b, [](auto&& visit) { scriptFields(visit); });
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

namespace {

// Runs write, turning what the JSON library or a server field throws into LibraryEncodingError.
template <typename Write> void encoding(Write&& write) {
    try {
        write();
    } catch (const nlohmann::json::exception& error) {
        throw LibraryEncodingError(error.what());
    } catch (const std::domain_error& error) {
        // A server field holding a number that is not finite.
        throw LibraryEncodingError(error.what());
    }
}

std::size_t expectedScriptSize(const ScriptDocument& script) {
    return 640 + static_cast<std::size_t>(script.title.size() + script.content.size()) * 11 / 10;
}

// Finds, for each script in turn, the earlier file's script of the same id: the one after the last found, as a
// library mostly keeps its order, else by a lookup made the first time the order differs.
class EarlierScripts {
public:
    explicit EarlierScripts(const QList<ScriptDocument>& earlier)
        : m_scripts(earlier) {}

    [[nodiscard]] std::optional<qsizetype> find(const QUuid& id) {
        if (m_next < m_scripts.size() && m_scripts[m_next].id == id) {
            return m_next;
        }
        if (!m_index) {
            m_index.emplace();
            m_index->reserve(m_scripts.size());
            for (qsizetype i = m_scripts.size() - 1; i >= 0; --i) {
                m_index->insert(m_scripts[i].id, i);
            }
        }
        const auto found = m_index->constFind(id);
        return found == m_index->cend() ? std::nullopt : std::optional<qsizetype>(*found);
    }
    void foundUpTo(qsizetype end) { m_next = end; }

private:
    const QList<ScriptDocument>& m_scripts;
    qsizetype m_next = 0;
    std::optional<QHash<QUuid, qsizetype>> m_index;
};

void writeScripts(PrettyWriter& out, const QList<ScriptDocument>& scripts, std::vector<ScriptSpan>* spans,
                  const EarlierLibraryFile* earlier) {
    if (earlier != nullptr && earlier->spans.size() != static_cast<std::size_t>(earlier->scripts.size())) {
        earlier = nullptr;
    }
    std::optional<EarlierScripts> earlierScripts;
    if (earlier != nullptr) {
        earlierScripts.emplace(earlier->scripts);
    }
    for (qsizetype i = 0; i < scripts.size();) {
        out.element();
        const qint64 start = out.position();
        const std::optional<qsizetype> match = earlierScripts ? earlierScripts->find(scripts[i].id) : std::nullopt;
        if (match && writtenAlike(scripts[i], earlier->scripts[*match])) {
            // The run of scripts that follow each other alike in both is one copy, the separators between them
            // included.
            const auto& earlierList = earlier->scripts;
            qsizetype end = i + 1;
            qsizetype earlierEnd = *match + 1;
            while (end < scripts.size() && earlierEnd < earlierList.size() &&
                   earlierList[earlierEnd].id == scripts[end].id &&
                   writtenAlike(scripts[end], earlierList[earlierEnd])) {
                ++end;
                ++earlierEnd;
            }
            const std::span<const ScriptSpan> run(earlier->spans.data() + *match,
                                                  static_cast<std::size_t>(earlierEnd - *match));
            out.copied(earlier->file, run);
            if (spans != nullptr) {
                for (const ScriptSpan& span : run) {
                    spans->push_back({start + span.offset - run.front().offset, span.size, span.checksum});
                }
            }
            earlierScripts->foundUpTo(earlierEnd);
            i = end;
            continue;
        }
        if (spans != nullptr) {
            out.beginSum();
            writeScript(out, scripts[i]);
            const std::uint64_t checksum = out.endSum();
            spans->push_back({start, out.position() - start, checksum});
        } else {
            writeScript(out, scripts[i]);
        }
        if (match) {
            earlierScripts->foundUpTo(*match + 1);
        }
        ++i;
    }
}

void writeLibrary(PrettyWriter& out, const StorableLibrary& library, std::vector<ScriptSpan>* spans = nullptr,
                  const EarlierLibraryFile* earlier = nullptr) {
    encoding([&] {
        out.open('{');
        out.key("scripts");
        out.open('[');
        writeScripts(out, library.scripts, spans, earlier);
        out.close(']');
        if (library.selectedID) {
            out.key("selectedID");
            out.uuid(*library.selectedID);
        }
        out.key("tombstones");
        out.open('[');
        for (const auto& tombstone : library.tombstones) {
            out.element();
            writeTombstone(out, tombstone);
        }
        out.close(']');
        out.key("version");
        out.integer(library.version);
        out.close('}');
    });
}

} // namespace

QByteArray StorableLibrary::encode() const {
    std::size_t expectedSize = 256 + static_cast<std::size_t>(tombstones.size()) * 160;
    for (const auto& script : scripts) {
        expectedSize += expectedScriptSize(script);
    }
    PrettyWriter out(expectedSize);
    writeLibrary(out, *this);
    return out.take();
}

void StorableLibrary::encode(QIODevice& device) const {
    PrettyWriter out(device);
    writeLibrary(out, *this);
    out.flush();
}

void StorableLibrary::encode(QIODevice& device, std::vector<ScriptSpan>& spans,
                             const EarlierLibraryFile* earlier) const {
    spans.clear();
    spans.reserve(static_cast<std::size_t>(scripts.size()));
    PrettyWriter out(device);
    writeLibrary(out, *this, &spans, earlier);
    out.flush();
}

} // namespace quillora
