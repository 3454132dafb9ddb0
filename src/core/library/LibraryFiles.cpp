#include "library/LibraryFiles.h"

#include "library/ScriptLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::libraryfiles {

namespace {

// Taken when the library is loaded, that is as the process starts: a temporary file older than this
// cannot belong to a write still running.
const auto kProcessStart = std::chrono::system_clock::now();

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name an atomic write gives its temporary file: the file's own name, a dot and six random characters.
bool isTemporaryName(const char* name, const QByteArray& fileName) {
    const QByteArray candidate(name);
    if (candidate.size() != fileName.size() + 7 || !candidate.startsWith(fileName) ||
        candidate.at(fileName.size()) != '.') {
        return false;
    }
    for (qsizetype i = fileName.size() + 1; i < candidate.size(); ++i) {
        if (!isAsciiLetterOrDigit(candidate.at(i))) {
            return false;
        }
    }
    return true;
}

// A write killed between writing its temporary file and renaming it leaves a copy of the whole file behind;
// nothing else would ever remove it. Only the user's own regular files of that name go, and only those
// that were last written before this process started.
void removeLeftoverTemporaries(const QString& path) {
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray fileName = QFile::encodeName(target.fileName());
    DIR* directory = ::opendir(folder.constData());
    if (directory == nullptr) {
        return;
    }
    const auto started = std::chrono::duration_cast<std::chrono::nanoseconds>(kProcessStart.time_since_epoch());
    while (const dirent* entry = ::readdir(directory)) {
        if (!isTemporaryName(entry->d_name, fileName)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        const auto written = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
        if (written < started) {
            // A file that cannot be removed stays; the write itself does not depend on it.
            ::unlinkat(::dirfd(directory), entry->d_name, 0);
        }
    }
    ::closedir(directory);
}

void writeBytes(QIODevice& file, const QByteArray& bytes) {
    if (file.write(bytes) != bytes.size()) {
        throw LibraryStorageError(file.errorString().toStdString());
    }
}

void write(const QString& path, const std::function<void(QIODevice&)>& writeContent, bool privateFile) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw LibraryStorageError(file.errorString().toStdString());
    }
    // QSaveFile gives its temporary file the permissions of the file it replaces (or the umask's): made
    // private before a single byte is written.
    if (privateFile && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        file.cancelWriting();
        throw LibraryStorageError(qt_error_string(error).toStdString());
    }
    try {
        writeContent(file);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit()) {
        throw LibraryStorageError(file.errorString().toStdString());
    }
}

} // namespace

void makeFolder(const QString& path) {
    if (QFileInfo(path).isDir()) {
        return;
    }
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString current;
    for (const auto& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat info {};
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                throw LibraryStorageError(qt_error_string(ENOTDIR).toStdString());
            }
            continue;
        }
        if (::mkdir(native.constData(), S_IRWXU) != 0) {
            if (errno != EEXIST) {
                throw LibraryStorageError(qt_error_string(errno).toStdString());
            }
            continue;
        }
        // The umask may have taken more than the group's and others' bits.
        if (::chmod(native.constData(), S_IRWXU) != 0) {
            throw LibraryStorageError(qt_error_string(errno).toStdString());
        }
    }
}

void writePrivateFile(const QString& path, const QByteArray& bytes) {
    writePrivateFile(path, [&bytes](QIODevice& file) { writeBytes(file, bytes); });
}

void writePrivateFile(const QString& path, const std::function<void(QIODevice&)>& writeContent) {
    // Leftovers come only from runs before this one: looking once a run is enough, and a save looks no further.
    // Never destroyed: a writer thread may still save while exit() destroys the process's statics.
    struct Looked {
        QMutex mutex;
        QSet<QString> paths;
    };
    static Looked& looked = *new Looked;
    bool first = false;
    {
        const QMutexLocker lock(&looked.mutex);
        first = !looked.paths.contains(path);
        looked.paths.insert(path);
    }
    if (first) {
        removeLeftoverTemporaries(path);
    }
    write(path, writeContent, true);
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    write(
        path, [&bytes](QIODevice& file) { writeBytes(file, bytes); }, false);
}

std::optional<QByteArray> readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

namespace {

FileStamp stampOf(const struct stat& info) {
    return FileStamp{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec),
                     info.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(info.st_ctim.tv_sec),
                     info.st_ctim.tv_nsec};
}

} // namespace

std::optional<FileStamp> fileStamp(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return stampOf(info);
}

std::optional<FileStamp> fileStamp(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        return std::nullopt;
    }
    return stampOf(info);
}

} // namespace quillora::libraryfiles
