// The library file reader: whatever a file holds, reading it ends in a library or a refusal, and a library
// that reads can be written, laid out as nlohmann's dump(2) lays it out, and reads back the same (a file that
// loads and then cannot be saved would block the user's saves).
#include "FuzzCheck.h"

#include "library/LibraryJson.h"
#include "library/ScriptLibrary.h"
#include "library/StorableLibrary.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    StorableLibrary library;
    try {
        library = StorableLibrary::decode(bytes);
    } catch (const LibraryFormatError&) {
        return 0;
    }
    try {
        ScriptLibrary::validate(library);
    } catch (const LibraryCorruptError&) {
        // Refused when it loads; still a library the writer must handle.
    }
    QByteArray written;
    try {
        written = library.encode();
    } catch (const LibraryEncodingError&) {
        fuzz::require(false, "a library that reads can be written");
    }
    StorableLibrary again;
    try {
        again = StorableLibrary::decode(written);
    } catch (const LibraryFormatError&) {
        fuzz::require(false, "what the writer writes reads back");
    }
    fuzz::require(written == QByteArray::fromStdString(library.toJson().dump(2)),
                  "the file is laid out as nlohmann's dump(2) lays it out");
    fuzz::require(again == library, "a written library reads back unchanged");
    fuzz::require(again.encode() == written, "writing is stable");

    // A save writes the same bytes to its file, a chunk at a time.
    QByteArray streamed;
    QBuffer device(&streamed);
    device.open(QIODevice::WriteOnly);
    library.encode(device);
    fuzz::require(streamed == written, "a save writes what a whole encoding writes");
    return 0;
}
