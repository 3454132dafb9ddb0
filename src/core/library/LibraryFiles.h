#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillora::libraryfiles {

// The file steps of the library file and the sync-state file.

// Makes path and its missing parents; throws LibraryStorageError with the system's description.
void makeFolder(const QString& path);
// Replaces the file at path in one step; throws LibraryStorageError.
void writeAtomically(const QString& path, const QByteArray& bytes);
// The whole file, or none when it cannot be read.
[[nodiscard]] std::optional<QByteArray> readBytes(const QString& path);

} // namespace quillora::libraryfiles
