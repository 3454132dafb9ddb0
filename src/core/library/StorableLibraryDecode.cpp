// Reading a library file. The file is parsed as a stream of events and each script is decoded as soon as
// its object ends, so that no JSON tree of the whole library is ever held beside the decoded library: a
// load needs little more memory than the library it produces. The rules are those of one strict reading of
// the whole document (the last of two equal keys wins, as in a parsed JSON object), except that a member of the
// file's own object given twice makes the file unreadable: a save would keep only one of them.
#include "library/JsonEventReader.h"
#include "library/LibraryJson.h"
#include "library/StorableLibrary.h"

#include <QIODevice>

#include <exception>
#include <string>
#include <vector>

namespace quillora {

namespace {

using json = nlohmann::json;

// A script's fields from the service nest at most as deep as a value on the wire may, inside the file's object,
// its scripts array and the script; nothing else in the file needs more. A file nested deeper anywhere is
// refused as it is read, before a tree of it is built: a member nobody reads costs no memory.
constexpr std::size_t kMaximumDepth = static_cast<std::size_t>(JSONValue::kMaximumDepth) + 3;

// Members other than "scripts", read the same way from a whole document and from a stream.
void readOtherMembers(const json& object, StorableLibrary& library) {
    using namespace libraryjson;
    if (const auto* tombstoneArray = member(object, "tombstones")) {
        if (!tombstoneArray->is_array()) {
            throw LibraryFormatError("expected an array of deletion records");
        }
        for (const auto& element : *tombstoneArray) {
            library.tombstones.append(ScriptTombstone::fromJson(element));
        }
    }
    // Null here means no selection, unlike everywhere else in the file.
    if (const auto* selected = member(object, "selectedID"); selected != nullptr && !selected->is_null()) {
        library.selectedID = readUuid(*selected);
    }
}

// Builds the document as nlohmann's own parser would, except that the elements of the top-level "scripts"
// array are decoded one by one as they end and then dropped.
class StreamingReader {
public:
    bool null() { return addValue(json(nullptr)); }
    bool boolean(bool value) { return addValue(json(value)); }
    bool number_integer(json::number_integer_t value) { return addValue(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return addValue(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return addValue(json(value)); }
    // Copied, not moved: the parser keeps reusing its buffer, where a moved-out one would grow again from
    // nothing for every text.
    bool string(std::string& value) { return addValue(json(value)); }
    bool binary(json::binary_t&) {
        // JSON text has no binary values.
        m_failure = "unexpected binary value";
        return false;
    }

    bool start_object(std::size_t) { return openContainer(json(json::value_t::object)); }
    bool start_array(std::size_t) {
        if (m_stack.size() == 1 && m_atScripts) {
            m_scriptsStreamed = true;
            m_stack.push_back(nullptr);
            return true;
        }
        return openContainer(json(json::value_t::array));
    }
    bool key(std::string& name) {
        if (m_stack.size() == 1 && m_stack.back()->contains(name)) {
            m_failure = "a member of the library given twice";
            return false;
        }
        m_atScripts = m_stack.size() == 1 && name == "scripts";
        m_member = &(*m_stack.back())[name];
        return true;
    }
    bool end_object() { return closeContainer(); }
    bool end_array() { return closeContainer(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        m_failure = error.what();
        return false;
    }

    // The library read; parsed tells whether the parser accepted the whole input.
    StorableLibrary finish(bool parsed) {
        using namespace libraryjson;
        if (!parsed) {
            throw LibraryFormatError(m_failure.empty() ? std::string("unreadable JSON") : m_failure);
        }
        requireObject(m_root);
        StorableLibrary library;
        library.version = readInt64(requiredMember(m_root, "version"));
        if (!m_scriptsStreamed) {
            // Missing, or something other than an array.
            if (!requiredMember(m_root, "scripts").is_array()) {
                throw LibraryFormatError("expected an array of scripts");
            }
        } else if (m_scriptsError) {
            std::rethrow_exception(m_scriptsError);
        }
        library.scripts = std::move(m_scripts);
        readOtherMembers(m_root, library);
        return library;
    }

private:
    bool addValue(json value) {
        if (m_stack.empty()) {
            // A document that is not an object is no library.
            m_failure = "expected an object";
            return false;
        }
        json* container = m_stack.back();
        if (container == nullptr) {
            decodeScript(value);
        } else if (container->is_array()) {
            container->push_back(std::move(value));
        } else {
            *m_member = std::move(value);
        }
        return true;
    }

    bool openContainer(json value) {
        if (m_stack.empty()) {
            if (!value.is_object()) {
                m_failure = "expected an object";
                return false;
            }
            m_root = std::move(value);
            m_stack.push_back(&m_root);
            return true;
        }
        json* container = m_stack.back();
        json* placed = nullptr;
        if (container == nullptr) {
            m_element = std::move(value);
            placed = &m_element;
        } else if (container->is_array()) {
            container->push_back(std::move(value));
            placed = &container->back();
        } else {
            *m_member = std::move(value);
            placed = m_member;
        }
        m_stack.push_back(placed);
        return true;
    }

    bool closeContainer() {
        m_stack.pop_back();
        if (!m_stack.empty() && m_stack.back() == nullptr) {
            // A script's object (or whatever stands in its place) has ended.
            decodeScript(m_element);
            m_element = json();
        }
        return true;
    }

    void decodeScript(const json& element) {
        // Once one element is unreadable, the whole member is; the rest need not be decoded.
        if (m_scriptsError) {
            return;
        }
        try {
            m_scripts.append(ScriptDocument::fromJson(element));
        } catch (const std::exception&) {
            // Thrown by finish() unless a later "scripts" member replaces this one.
            m_scriptsError = std::current_exception();
        }
    }

    json m_root;
    // The containers being built, innermost last; a null entry is the streamed "scripts" array.
    std::vector<json*> m_stack;
    // The member the next value of the innermost object goes to.
    json* m_member = nullptr;
    // The script element being built.
    json m_element;
    bool m_atScripts = false;
    bool m_scriptsStreamed = false;
    QList<ScriptDocument> m_scripts;
    std::exception_ptr m_scriptsError;
    std::string m_failure;
};

// The bytes of a device in chunks; a read error ends the input early.
class DeviceChunks {
public:
    explicit DeviceChunks(QIODevice& device)
        : m_device(device)
        , m_buffer(kChunkSize, Qt::Uninitialized) {}

    bool next(const char*& begin, const char*& end) {
        if (m_failed) {
            return false;
        }
        const qint64 size = m_device.read(m_buffer.data(), kChunkSize);
        if (size < 0) {
            m_failed = true;
        }
        if (size <= 0) {
            return false;
        }
        begin = m_buffer.constData();
        end = begin + size;
        return true;
    }
    [[nodiscard]] bool failed() const { return m_failed; }

private:
    static constexpr qsizetype kChunkSize = 64 * 1024;

    QIODevice& m_device;
    QByteArray m_buffer;
    bool m_failed = false;
};

} // namespace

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
    readOtherMembers(json, library);
    return library;
}

StorableLibrary StorableLibrary::decode(const QByteArray& bytes) {
    jsonevents::BufferSource source(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    StreamingReader reader;
    const bool parsed = jsonevents::readEvents(source, reader, kMaximumDepth);
    return reader.finish(parsed);
}

StorableLibrary StorableLibrary::decode(QIODevice& device) {
    DeviceChunks chunks(device);
    StreamingReader reader;
    const bool parsed = jsonevents::readEvents(chunks, reader, kMaximumDepth);
    if (chunks.failed()) {
        throw LibraryFormatError(device.errorString().toStdString());
    }
    return reader.finish(parsed);
}

} // namespace quillora
