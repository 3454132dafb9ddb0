#pragma once

#include "library/ScriptDocument.h"
#include "library/ScriptTombstone.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

#include <cstdint>
#include <optional>

class QIODevice;

namespace quillora {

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
