#pragma once

#include "library/ScriptDocument.h"
#include "library/ScriptTombstone.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace quillora {

// Each script's part of a library file as it was last written. Kept between saves of the same library, so that
// a save encodes again only the scripts that changed and copies the text of the others.
class EncodedScripts {
public:
    // Gives back the memory of every kept text.
    void clear() {
        std::vector<Entry>().swap(m_entries);
        m_image = QByteArray();
    }
    [[nodiscard]] bool isEmpty() const { return m_entries.empty(); }

private:
    friend struct StorableLibrary;
    struct Entry {
        ScriptDocument script;
        // A part of m_image, or a text of its own.
        QByteArray text;
    };
    // In the order of the last write.
    std::vector<Entry> m_entries;
    // The whole file as the last save that made it in one piece wrote it.
    QByteArray m_image;
};

// The content of one library file.
// Its code: StorableLibrary.cpp (writing the file) and StorableLibraryDecode.cpp (reading it).
struct StorableLibrary {
    static constexpr std::int64_t currentVersion = 2;

    std::int64_t version = currentVersion;
    QList<ScriptDocument> scripts;
    QList<ScriptTombstone> tombstones;
    std::optional<QUuid> selectedID;

    // Pretty-printed with sorted keys and whole-second UTC dates. Throws LibraryEncodingError.
    [[nodiscard]] QByteArray encode() const;
    // The same bytes written to the device as they are made, a piece at a time. Throws LibraryEncodingError,
    // or LibraryStorageError when the device takes less than it is given.
    void encode(QIODevice& device) const;
    // The same bytes, taking the text of each script written alike from kept, which then holds this write's
    // texts. Kept as it was when encoding fails.
    void encode(QIODevice& device, EncodedScripts& kept) const;
    // Strict reading of any version number (the caller checks it). Throws LibraryFormatError.
    [[nodiscard]] static StorableLibrary decode(const QByteArray& bytes);
    // The same, read from the device as it goes, without holding its whole content; a read error throws
    // LibraryFormatError as well.
    [[nodiscard]] static StorableLibrary decode(QIODevice& device);

    [[nodiscard]] nlohmann::json toJson() const;
    [[nodiscard]] static StorableLibrary fromJson(const nlohmann::json& json);

    friend bool operator==(const StorableLibrary&, const StorableLibrary&) = default;
};

} // namespace quillora
