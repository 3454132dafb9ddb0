#pragma once

// A strict JSON reader that reports what it reads to a handler with the interface of nlohmann's SAX parser
// (null, boolean, number_integer, number_unsigned, number_float, string, start_object, key, end_object,
// start_array, end_array, parse_error). It accepts what nlohmann::json::sax_parse accepts in strict mode and
// reports the same events with the same values, several times faster on the library file, which is mostly
// long texts: runs of plain text are found several bytes at a time and copied whole, where nlohmann's lexer
// copies each byte twice through a character-by-character input.
//
// The bytes come from a source with one member, bool next(const char*& begin, const char*& end), giving the
// next non-empty piece of the input, or false at its end. The reader never recurses: nesting costs one byte
// per level. A reader may be given a depth past which it refuses the input, as a parse error at the bracket
// that opens one level too many.

#include <nlohmann/json.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

namespace quillora::jsonevents {

// The whole input at once.
class BufferSource {
public:
    BufferSource(const char* data, std::size_t size)
        : m_data(data)
        , m_size(size) {}

    bool next(const char*& begin, const char*& end) {
        if (m_given || m_size == 0) {
            return false;
        }
        m_given = true;
        begin = m_data;
        end = m_data + m_size;
        return true;
    }

private:
    const char* m_data;
    std::size_t m_size;
    bool m_given = false;
};

// No limit on nesting but the memory the reader and its handler have.
inline constexpr std::size_t kUnlimitedDepth = SIZE_MAX;

template <class Source, class Handler> class EventReader {
public:
    // maximumDepth: arrays and objects nest at most this deep, the outermost counting as one.
    EventReader(Source& source, Handler& handler, std::size_t maximumDepth = kUnlimitedDepth)
        : m_source(source)
        , m_handler(handler)
        , m_maximumDepth(maximumDepth) {}

    // Whether the input was one JSON value and every event was accepted by the handler.
    bool read() {
        // A UTF-8 byte-order mark may open the text.
        if (peek() == 0xEF) {
            take();
            if (take() != 0xBB || take() != 0xBF) {
                return fail("invalid byte-order mark");
            }
        }
        bool expectValue = true;
        while (true) {
            if (expectValue) {
                if (!readValue(expectValue)) {
                    return false;
                }
                if (expectValue) {
                    continue;
                }
            }
            if (m_open.empty()) {
                break;
            }
            skipSpace();
            const int c = take();
            if (m_open.back() == '{') {
                if (c == ',') {
                    skipSpace();
                    if (!readKey()) {
                        return false;
                    }
                    expectValue = true;
                } else if (c == '}') {
                    m_open.pop_back();
                    if (!m_handler.end_object()) {
                        return false;
                    }
                } else {
                    return fail("expected ',' or '}'");
                }
            } else if (c == ',') {
                expectValue = true;
            } else if (c == ']') {
                m_open.pop_back();
                if (!m_handler.end_array()) {
                    return false;
                }
            } else {
                return fail("expected ',' or ']'");
            }
        }
        skipSpace();
        // nlohmann's lexer takes a NUL byte where a token would start for the end of the input (so that it can
        // read C strings): what follows it is never read.
        const int last = peek();
        if (last != kEnd && last != 0) {
            return fail("unexpected text after the value");
        }
        return true;
    }

private:
    static constexpr int kEnd = -1;

    // Reads a value, or the opening of a container; expectValue then says whether a value follows at once
    // (the first element or member of a container that is not empty).
    bool readValue(bool& expectValue) {
        skipSpace();
        expectValue = false;
        const int c = take();
        if ((c == '{' || c == '[') && m_open.size() >= m_maximumDepth) {
            return fail("nested too deeply");
        }
        switch (c) {
        case '{':
            if (!m_handler.start_object(static_cast<std::size_t>(-1))) {
                return false;
            }
            skipSpace();
            if (peek() == '}') {
                take();
                return m_handler.end_object();
            }
            if (!readKey()) {
                return false;
            }
            m_open.push_back('{');
            expectValue = true;
            return true;
        case '[':
            if (!m_handler.start_array(static_cast<std::size_t>(-1))) {
                return false;
            }
            skipSpace();
            if (peek() == ']') {
                take();
                return m_handler.end_array();
            }
            m_open.push_back('[');
            expectValue = true;
            return true;
        case '"':
            return readText() && m_handler.string(m_text);
        case 't':
            return literal("rue") && m_handler.boolean(true);
        case 'f':
            return literal("alse") && m_handler.boolean(false);
        case 'n':
            return literal("ull") && m_handler.null();
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                return readNumber(c);
            }
            return fail("expected a value");
        }
    }

    // A member's name and the colon after it.
    bool readKey() {
        if (take() != '"') {
            return fail("expected a member's name");
        }
        if (!readText() || !m_handler.key(m_text)) {
            return false;
        }
        skipSpace();
        if (take() != ':') {
            return fail("expected ':'");
        }
        return true;
    }

    bool literal(const char* rest) {
        for (; *rest != '\0'; ++rest) {
            if (take() != static_cast<unsigned char>(*rest)) {
                return fail("invalid literal");
            }
        }
        return true;
    }

    // A text's characters into m_text, its opening quote already read.
    bool readText() {
        m_text.clear();
        while (true) {
            const char* run = m_next;
            const char* stop = plainRunEnd(run, m_end);
            m_text.append(run, static_cast<std::size_t>(stop - run));
            m_next = stop;
            if (stop == m_end) {
                if (!refill()) {
                    return fail("unterminated text");
                }
                continue;
            }
            const auto c = static_cast<unsigned char>(*stop);
            if (c == '"') {
                ++m_next;
                return true;
            }
            if (c == '\\') {
                ++m_next;
                if (!readEscape()) {
                    return false;
                }
            } else if (c < 0x20) {
                return fail("control character in a text");
            } else if (!readUtf8Sequence()) {
                return false;
            }
        }
    }

    // Where the run of bytes that need no check (printable ASCII other than '"' and '\\') ends.
    static const char* plainRunEnd(const char* p, const char* end) {
#ifdef __SSE2__
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        // Bytes below 0x20 or at 0x80 and above are those whose signed value is below 0x20.
        const __m128i space = _mm_set1_epi8(0x20);
        while (end - p >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                             _mm_cmplt_epi8(chunk, space));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) {
                return p + std::countr_zero(static_cast<unsigned>(mask));
            }
            p += 16;
        }
#endif
        while (p != end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
                break;
            }
            ++p;
        }
        return p;
    }

    // One well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
    bool readUtf8Sequence() {
        const int lead = take();
        int length = 0;
        int low = 0x80;
        int high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return fail("invalid UTF-8 byte");
        }
        m_text += static_cast<char>(lead);
        for (int i = 1; i < length; ++i) {
            const int c = take();
            if (c < low || c > high) {
                return fail("invalid UTF-8 byte");
            }
            m_text += static_cast<char>(c);
            low = 0x80;
            high = 0xBF;
        }
        return true;
    }

    bool readEscape() {
        const int c = take();
        switch (c) {
        case '"':
        case '\\':
        case '/':
            m_text += static_cast<char>(c);
            return true;
        case 'b':
            m_text += '\b';
            return true;
        case 'f':
            m_text += '\f';
            return true;
        case 'n':
            m_text += '\n';
            return true;
        case 'r':
            m_text += '\r';
            return true;
        case 't':
            m_text += '\t';
            return true;
        case 'u':
            break;
        default:
            return fail("invalid escape");
        }
        int code = hexQuad();
        if (code < 0) {
            return fail("invalid \\u escape");
        }
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail("a low surrogate without a high one");
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (take() != '\\' || take() != 'u') {
                return fail("a high surrogate without a low one");
            }
            const int low = hexQuad();
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail("a high surrogate without a low one");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(code);
        return true;
    }

    // Four hexadecimal digits, or -1.
    int hexQuad() {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = take();
            int digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return -1;
            }
            value = value * 16 + digit;
        }
        return value;
    }

    void appendUtf8(int code) {
        if (code < 0x80) {
            m_text += static_cast<char>(code);
        } else if (code < 0x800) {
            m_text += static_cast<char>(0xC0 | (code >> 6));
            m_text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            m_text += static_cast<char>(0xE0 | (code >> 12));
            m_text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            m_text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            m_text += static_cast<char>(0xF0 | (code >> 18));
            m_text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            m_text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            m_text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    static bool isDigit(int c) {
        return c >= '0' && c <= '9';
    }

    bool takeDigits() {
        if (!isDigit(peek())) {
            return false;
        }
        while (isDigit(peek())) {
            m_number += static_cast<char>(take());
        }
        return true;
    }

    // A number, its first character already read. As in nlohmann: a number without fraction or exponent is a
    // signed integer when negative and an unsigned one otherwise, unless it does not fit 64 bits; everything
    // else is a double, and one beyond the double's range is an error.
    bool readNumber(int first) {
        m_number.clear();
        m_number += static_cast<char>(first);
        int c = first;
        if (c == '-') {
            c = take();
            if (!isDigit(c)) {
                return fail("invalid number");
            }
            m_number += static_cast<char>(c);
        }
        if (c != '0') {
            while (isDigit(peek())) {
                m_number += static_cast<char>(take());
            }
        }
        bool integral = true;
        if (peek() == '.') {
            m_number += static_cast<char>(take());
            if (!takeDigits()) {
                return fail("invalid number");
            }
            integral = false;
        }
        if (peek() == 'e' || peek() == 'E') {
            m_number += static_cast<char>(take());
            if (peek() == '+' || peek() == '-') {
                m_number += static_cast<char>(take());
            }
            if (!takeDigits()) {
                return fail("invalid number");
            }
            integral = false;
        }
        if (integral) {
            const bool negative = m_number.front() == '-';
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (std::size_t i = negative ? 1 : 0; i < m_number.size() && fits; ++i) {
                const auto digit = static_cast<std::uint64_t>(m_number[i] - '0');
                fits = magnitude <= (UINT64_MAX - digit) / 10;
                magnitude = magnitude * 10 + digit;
            }
            if (fits && !negative) {
                return m_handler.number_unsigned(magnitude);
            }
            if (fits && magnitude <= std::uint64_t(INT64_MAX) + 1) {
                return m_handler.number_integer(
                    magnitude == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude));
            }
        }
        // Read the way strtod reads it in the C locale, whatever the user's locale says of decimal points.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const double value = strtod_l(m_number.c_str(), nullptr, cLocale);
        if (!std::isfinite(value)) {
            return fail("number out of range");
        }
        return m_handler.number_float(value, m_number);
    }

    void skipSpace() {
        while (true) {
            while (m_next != m_end) {
                const char c = *m_next;
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                    return;
                }
                ++m_next;
            }
            if (!refill()) {
                return;
            }
        }
    }

    int peek() {
        if (m_next == m_end && !refill()) {
            return kEnd;
        }
        return static_cast<unsigned char>(*m_next);
    }
    int take() {
        if (m_next == m_end && !refill()) {
            return kEnd;
        }
        const int c = static_cast<unsigned char>(*m_next);
        ++m_next;
        return c;
    }
    bool refill() {
        m_offset += static_cast<std::size_t>(m_end - m_begin);
        if (m_ended || !m_source.next(m_begin, m_end)) {
            m_ended = true;
            m_begin = m_next = m_end = nullptr;
            return false;
        }
        m_next = m_begin;
        return true;
    }

    bool fail(const char* what) {
        const std::size_t position = m_offset + static_cast<std::size_t>(m_next - m_begin);
        m_handler.parse_error(position, std::string(),
                              nlohmann::json::parse_error::create(101, position, what, nullptr));
        return false;
    }

    Source& m_source;
    Handler& m_handler;
    std::size_t m_maximumDepth;
    const char* m_begin = nullptr;
    const char* m_next = nullptr;
    const char* m_end = nullptr;
    // Bytes of the input before m_begin.
    std::size_t m_offset = 0;
    bool m_ended = false;
    // The containers open, innermost last: '{' or '['.
    std::vector<char> m_open;
    std::string m_text;
    std::string m_number;
};

// Reads the input from source as events to handler; whether it was one JSON value and the handler took
// every event.
template <class Source, class Handler>
bool readEvents(Source& source, Handler& handler, std::size_t maximumDepth = kUnlimitedDepth) {
    return EventReader<Source, Handler>(source, handler, maximumDepth).read();
}

} // namespace quillora::jsonevents
