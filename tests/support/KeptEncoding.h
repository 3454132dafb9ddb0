#pragma once

// A library written as a save writes it, keeping each script's text for the next save; shared by the tests and
// the fuzz target.
#include "library/StorableLibrary.h"

#include <QBuffer>
#include <QByteArray>

namespace quillora::test {

inline QByteArray encodedKeeping(const StorableLibrary& library, EncodedScripts& kept) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    library.encode(buffer, kept);
    return bytes;
}

} // namespace quillora::test
