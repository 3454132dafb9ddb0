/*
 * Handles the files that tests read and write, and reduces menu texts to what is drawn. A
 * temporary folder or file that cannot be made throws, while reading a missing file gives an empty
 * result.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include <sys/stat.h>

namespace quillora::test {

TempFolder::TempFolder() {
    if (!m_dir.isValid()) {
        throw std::runtime_error("could not create a temporary folder");
    }
}

QString TempFolder::write(const QString& relative, const QByteArray& bytes) const {
    const QString path = filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // The count is compared too, so a write that takes fewer bytes than given throws.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("could not write " + path.toStdString());
    }
    return path;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    // The mask drops the file type and keeps the set-id and sticky bits: 0100600 becomes 0600.
    return static_cast<int>(info.st_mode & 07777);
}

QString dataPath(const QString& relative) {
    return QStringLiteral(QUILLORA_TEST_DATA_DIR "/") + relative;
}

QByteArray dataFile(const QString& relative) {
    return readFile(dataPath(relative));
}

QString screenshotPath(const QString& fileName) {
    const QString folder = QStringLiteral(QUILLORA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

QString shownText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after an ampersand is taken as it is: "&File" gives "File" and "A && B"
        // gives "A & B". An ampersand at the very end stays.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown.append(text[i]);
    }
    return shown;
}

} // namespace quillora::test
