#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <cstdint>
#include <optional>

class QIODevice;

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
// The same with the content that writeContent writes into the file as it makes it; whatever it throws leaves
// the file as it was and is thrown on.
void writePrivateFile(const QString& path, const std::function<void(QIODevice&)>& writeContent);
// Replaces the file at path in one step, keeping the permissions of the file it replaces (a new file gets
// the usual ones); for files outside the store, such as the recovery export. Throws LibraryStorageError.
void writeAtomically(const QString& path, const QByteArray& bytes);
// The whole file, or none when it cannot be read.
[[nodiscard]] std::optional<QByteArray> readBytes(const QString& path);

// Which file lies at a path and when it last changed: a replaced or rewritten file gets another stamp.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// None when nothing lies at path (or it cannot be looked at).
[[nodiscard]] std::optional<FileStamp> fileStamp(const QString& path);
// The same for an open file.
[[nodiscard]] std::optional<FileStamp> fileStamp(int descriptor);

} // namespace quillora::libraryfiles
