#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace quillora::test {

// A private temporary folder per test; removed when it goes out of scope.
class TempFolder {
public:
    TempFolder();
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString& relative) const { return m_dir.filePath(relative); }
    // Writes bytes to a file below the folder, creating parent folders; returns its full path.
    QString write(const QString& relative, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
};

[[nodiscard]] QByteArray readFile(const QString& path);
// The permission bits of a file or folder (as 0600), or -1 when it does not exist.
[[nodiscard]] int fileMode(const QString& path);
// A fixture file under tests/data.
[[nodiscard]] QString dataPath(const QString& relative);
[[nodiscard]] QByteArray dataFile(const QString& relative);
// Where a test saves a rendering for a person to look at: <build folder>/screenshots/<fileName>.
[[nodiscard]] QString screenshotPath(const QString& fileName);
// A menu or button text as drawn: each access key's "&" dropped, "&&" read as "&".
[[nodiscard]] QString shownText(const QString& text);

} // namespace quillora::test
