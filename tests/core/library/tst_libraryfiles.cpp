/*
 * Runs the private-file writer in temporary folders and checks the modes and contents it leaves,
 * and which neighbouring files it clears away. The first two tests take their umask or starting
 * mode from a data table and change the umask of the whole process around the calls. The last one
 * fills a folder with aged and fresh files, saves once, and compares what remains with a fixed
 * list.
 */
#include "TestSupport.h"
#include "library/LibraryFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace quillora;
using test::fileMode;
using test::TempFolder;

// The store's folders and files are the user's alone, whatever the umask; writes killed half-way leave
// nothing behind for long.
class TestLibraryFiles : public QObject {
    Q_OBJECT

private slots:
    void storeIsPrivateWhateverTheUmask_data() {
        QTest::addColumn<int>("umask");
        QTest::newRow("permissive") << 0000;
        QTest::newRow("usual") << 0022;
        // Takes the owner's own bits too: the folders and files must still be usable.
        QTest::newRow("strict beyond the owner") << 0277;
    }

    void storeIsPrivateWhateverTheUmask() {
        QFETCH(int, umask);
        TempFolder root;
        // None of the three levels under the root exists yet, so makeFolder has to create each of
        // them and give each its mode.
        const QString folder = root.filePath(QStringLiteral("data/accounts/ACCOUNT"));
        const QString file = folder + QStringLiteral("/library.json");
        // The mask belongs to the whole process, so it is put back before the checks: a failing
        // QCOMPARE returns at once and would leave it set for later tests. With 0277, a plain
        // creation with 0600 would give 0400, and a folder asked for with 0700 would get 0500, in
        // which its owner can create nothing.
        const mode_t previous = ::umask(static_cast<mode_t>(umask));
        libraryfiles::makeFolder(folder);
        libraryfiles::writePrivateFile(file, "{}");
        // The second write meets an existing file, so the checks cover replacing as well as
        // creating.
        libraryfiles::writePrivateFile(file, "{\"again\":1}");
        ::umask(previous);
        QCOMPARE(fileMode(root.filePath(QStringLiteral("data"))), 0700);
        QCOMPARE(fileMode(root.filePath(QStringLiteral("data/accounts"))), 0700);
        QCOMPARE(fileMode(folder), 0700);
        QCOMPARE(fileMode(file), 0600);
        QCOMPARE(test::readFile(file), QByteArray("{\"again\":1}"));
    }

    void looserFileIsTightenedOnItsNextSave_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("readable by all") << 0644;
        QTest::newRow("writable by the group") << 0660;
        QTest::newRow("open to all") << 0777;
    }

    void looserFileIsTightenedOnItsNextSave() {
        QFETCH(int, mode);
        TempFolder root;
        const QString file = root.write(QStringLiteral("library.json"), "{}");
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), static_cast<mode_t>(mode)), 0);
        // With no mask, a 0600 result can only come from the write itself.
        const mode_t previous = ::umask(0);
        libraryfiles::writePrivateFile(file, "[]");
        ::umask(previous);
        QCOMPARE(fileMode(file), 0600);
        QCOMPARE(test::readFile(file), QByteArray("[]"));
    }

    void leftoverTemporariesGoWhenTheFolderIsNextWritten() {
        TempFolder root;
        const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-3600);
        const auto leave = [&](const QString& name, bool old) {
            const QString path = root.write(name, QByteArray(4096, 'x'));
            if (old) {
                QFile file(path);
                // setFileTime works only on an open file. A failed check here leaves just the
                // lambda, though the test is still marked as failed.
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(earlier, QFileDevice::FileModificationTime));
            }
        };
        // Left by saves killed before their rename, before this process started.
        leave(QStringLiteral("library.json.AbCdEf"), true);
        leave(QStringLiteral("library.json.q1W2e3"), true);
        // Possibly a write of this process still running.
        leave(QStringLiteral("library.json.GhIjKl"), false);
        // Not of this file's temporary naming.
        leave(QStringLiteral("library.json.bak"), true);
        // Seven characters follow the last dot here, against six in the names that are removed;
        // the next has a hyphen among its six, and the third belongs to another file.
        leave(QStringLiteral("library.json.AbCdEfG"), true);
        leave(QStringLiteral("library.json.Ab-dEf"), true);
        leave(QStringLiteral("quillora-sync.json.AbCdEf"), true);
        // "Folder" has six letters too, so this name has the shape of a temporary, but it is a
        // directory.
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("library.json.Folder")));

        libraryfiles::writePrivateFile(root.filePath(QStringLiteral("library.json")), "{}");
        QStringList remaining = QDir(root.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        // Plain string order puts '-' before 'C' and capitals before small letters, hence "Ab-dEf"
        // first and "bak" after "GhIjKl".
        remaining.sort();
        QCOMPARE(remaining,
                 (QStringList{"library.json", "library.json.Ab-dEf", "library.json.AbCdEfG", "library.json.Folder",
                              "library.json.GhIjKl", "library.json.bak", "quillora-sync.json.AbCdEf"}));

        // The export is written wherever the user chooses: nothing there is removed.
        leave(QStringLiteral("export.json.AbCdEf"), true);
        libraryfiles::writeAtomically(root.filePath(QStringLiteral("export.json")), "{}");
        QVERIFY(QFileInfo::exists(root.filePath(QStringLiteral("export.json.AbCdEf"))));
    }
};

QTEST_GUILESS_MAIN(TestLibraryFiles)
#include "tst_libraryfiles.moc"
