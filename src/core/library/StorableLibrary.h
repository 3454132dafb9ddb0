#pragma once

#include "library/ScriptDocument.h"
#include "library/ScriptTombstone.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

class QIODevice;

namespace quillora {

// Where one script's bytes lie in a written library file, and their checksum.
struct ScriptSpan {
    qint64 offset = 0;
    qint64 size = 0;
    std::uint64_t checksum = 0;
};

// A library file written earlier, open for reading, with the scripts it was written from and where each lies in
// it: a script written again as it was then is copied from it instead of being encoded again.
struct EarlierLibraryFile {
    QIODevice& file;
    const QList<ScriptDocument>& scripts;
    const std::vector<ScriptSpan>& spans;
};

// The earlier file did not give the bytes it should have (it was cut short, could not be read, or holds other
// bytes than its spans' checksums say).
class EarlierLibraryFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The content of one library file.
// Its code: StorableLibrary.cpp (writing the file), StorableLibraryReuse.cpp (which scripts a write copies from
// the earlier file), LibraryTextWriter.cpp (the JSON text, its checksums, the copying) and StorableLibraryDecode.cpp
// (reading it).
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
    // The same, recording where each script lies in spans; a script alike in every byte it writes to one of the
    // earlier file's is copied from there, once the bytes read match their span's checksum. Throws
    // EarlierLibraryFileError too, having written part of the file.
    void encode(QIODevice& device, std::vector<ScriptSpan>& spans, const EarlierLibraryFile* earlier) const;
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
