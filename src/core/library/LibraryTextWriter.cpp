// The library file's text: escaping, the checksums of what is written, and copying from an earlier file.
#include "library/LibraryTextWriter.h"

#include "library/ScriptLibrary.h"

#include <QIODevice>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#endif

#include <array>
#include <bit>
#include <new>

namespace quillora::librarytext {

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

// What JSON writes for an ASCII character: the character itself, or its escape. Eight bytes, so that a form is
// stored with one fixed-size copy: the size rides in the last byte, past the longest form (six bytes), and the
// next store overwrites it.
struct AsciiForm {
    std::array<char, 7> text{};
    std::uint8_t size = 0;
};
static_assert(sizeof(AsciiForm) == kEscapeSlack);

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

// The high bit of a byte is set when it is a control character, a double quote or a backslash (bytes read
// little-endian). Only the lowest mark is exact; marks above it may be false, which is all the caller uses.
std::uint64_t escapeMarks(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto zeroBytes = [](std::uint64_t x) {
        return (x - ones) & ~x & highs;
    };
    const std::uint64_t below = (word - ones * 0x20) & ~word & highs;
    return below | zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\'));
}

} // namespace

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

void ByteSink::flush() {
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

void ByteSink::copy(QIODevice& source, std::span<const ScriptSpan> spans, std::string_view separator) {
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

void ByteSink::makeRoom(std::size_t size) {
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

void ByteSink::Sum::add(const char* data, qint64 size) {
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

std::uint64_t ByteSink::Sum::end(const char* data, qint64 size) {
    if (!m_streaming) {
        return checksum(data, static_cast<std::size_t>(size));
    }
    add(data, size);
    return XXH3_64bits_digest(m_state.get());
}

void PrettyWriter::copied(QIODevice& source, std::span<const ScriptSpan> spans) {
    std::string separator(1 + lineRoom(), ' ');
    separator.resize(static_cast<std::size_t>(newline(separator.data() + 1) - separator.data()));
    separator.front() = ',';
    m_out.copy(source, spans, separator);
    m_first = false;
}

void PrettyWriter::escaped(std::string_view utf8) {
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

} // namespace quillora::librarytext
