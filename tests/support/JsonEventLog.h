#pragma once

// The events a JSON reader reports, written down one per entry, so that two readers can be compared: the
// library file's own reader and nlohmann's SAX parser must report the same values in the same order and
// accept the same inputs.

#include "library/JsonEventReader.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::test {

class JsonEventLog {
public:
    bool null() { return add("null"); }
    bool boolean(bool value) { return add(value ? "true" : "false"); }
    bool number_integer(std::int64_t value) { return add("int " + std::to_string(value)); }
    bool number_unsigned(std::uint64_t value) { return add("unsigned " + std::to_string(value)); }
    // The bits, so that -0.0 and 0.0 differ and every rounding shows.
    bool number_float(double value, const std::string&) {
        return add("double " + std::to_string(std::bit_cast<std::uint64_t>(value)));
    }
    bool string(std::string& value) { return add("string " + value); }
    bool binary(nlohmann::json::binary_t&) { return add("binary"); }
    bool start_object(std::size_t) { return add("{"); }
    bool key(std::string& name) { return add("key " + name); }
    bool end_object() { return add("}"); }
    bool start_array(std::size_t) { return add("["); }
    bool end_array() { return add("]"); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        m_failed = true;
        return false;
    }

    // The events, or nothing when the input was refused (what was reported before the refusal does not
    // matter: a refused input is dropped whole).
    [[nodiscard]] std::optional<std::vector<std::string>> result(bool accepted) const {
        if (!accepted || m_failed) {
            return std::nullopt;
        }
        return m_events;
    }

private:
    bool add(std::string event) {
        m_events.push_back(std::move(event));
        return true;
    }

    std::vector<std::string> m_events;
    bool m_failed = false;
};

// The input in pieces of at most pieceSize bytes, as a file read in chunks gives them.
class PiecewiseSource {
public:
    PiecewiseSource(std::string_view bytes, std::size_t pieceSize)
        : m_bytes(bytes)
        , m_pieceSize(pieceSize) {}

    bool next(const char*& begin, const char*& end) {
        if (m_position >= m_bytes.size()) {
            return false;
        }
        begin = m_bytes.data() + m_position;
        m_position = std::min(m_bytes.size(), m_position + m_pieceSize);
        end = m_bytes.data() + m_position;
        return true;
    }

private:
    std::string_view m_bytes;
    std::size_t m_pieceSize;
    std::size_t m_position = 0;
};

inline std::optional<std::vector<std::string>> nlohmannEvents(std::string_view bytes) {
    JsonEventLog log;
    const bool accepted = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &log);
    return log.result(accepted);
}

// pieceSize 0: the whole input as one buffer.
inline std::optional<std::vector<std::string>> readerEvents(std::string_view bytes, std::size_t pieceSize = 0,
                                                            std::size_t maximumDepth = jsonevents::kUnlimitedDepth) {
    JsonEventLog log;
    bool accepted = false;
    if (pieceSize == 0) {
        jsonevents::BufferSource source(bytes.data(), bytes.size());
        accepted = jsonevents::readEvents(source, log, maximumDepth);
    } else {
        PiecewiseSource source(bytes, pieceSize);
        accepted = jsonevents::readEvents(source, log, maximumDepth);
    }
    return log.result(accepted);
}

} // namespace quillora::test
