#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillora::libraryfiles {

// The file steps of the library file and the sync-state file. Scripts are private: the store's folders
// and files are for the user alone, as a password manager keeps its vault, whatever the umask says.

// Makes path and its missing parents, each new one 0700; throws LibraryStorageError with the system's
// description.
void makeFolder(const QString& path);
// Replaces a file of the store in one step, 0600 (an existing file that others could read is replaced by
// one they cannot). Temporary files that earlier writes of the same file left in the folder when they were
// killed before renaming (older than this process) are removed first. Throws LibraryStorageError.
void writePrivateFile(const QString& path, const QByteArray& bytes);
// Replaces the file at path in one step, keeping the permissions of the file it replaces (a new file gets
// the usual ones); for files outside the store, such as the recovery export. Throws LibraryStorageError.
void writeAtomically(const QString& path, const QByteArray& bytes);
// The whole file, or none when it cannot be read.
[[nodiscard]] std::optional<QByteArray> readBytes(const QString& path);

} // namespace quillora::libraryfiles
