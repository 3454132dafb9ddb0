#include "library/LibraryFiles.h"

#include "library/ScriptLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>

namespace quillora::libraryfiles {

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
        if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST) {
            throw LibraryStorageError(qt_error_string(errno).toStdString());
        }
    }
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw LibraryStorageError(file.errorString().toStdString());
    }
    if (file.write(bytes) != bytes.size()) {
        const QString description = file.errorString();
        file.cancelWriting();
        throw LibraryStorageError(description.toStdString());
    }
    if (!file.commit()) {
        throw LibraryStorageError(file.errorString().toStdString());
    }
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

} // namespace quillora::libraryfiles
