// A library written again takes the scripts it writes as they were from the file written before: the file holds
// the same bytes as a fresh encoding, whatever changed in the library or in the earlier file meanwhile.
#include "TestSupport.h"
#include "library/LibraryFiles.h"
#include "library/LibraryWriter.h"
#include "library/ScriptLibrary.h"
#include "library/StorableLibrary.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <functional>
#include <sys/stat.h>

using namespace quillora;
using test::readFile;
using test::TempFolder;

namespace {

using Change = std::function<void(StorableLibrary&)>;

ScriptDocument script(const QString& title, const QString& content, int minute) {
    ScriptDocument made;
    made.id = QUuid::createUuid();
    made.title = title;
    made.content = content;
    made.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, minute), Qt::UTC);
    made.modifiedAt = made.createdAt.addSecs(90);
    return made;
}

// Texts with both line endings, escapes, letters outside ASCII (composed), a surrogate pair, a speed of 0.0, server
// fields, and one script larger than a piece of the write.
StorableLibrary fixture() {
    StorableLibrary library;
    library.scripts.append(
        script(QStringLiteral("Opening"), QStringLiteral("Good evening.\r\n\"Welcome\" back.\n"), 1));
    library.scripts.append(script(QStringLiteral("Café"), QStringLiteral("Un café naïve — “très” bien 🎬"), 2));
    ScriptDocument tabs = script(QStringLiteral("Tabs"), QStringLiteral("a\tb\\c\u0001"), 3);
    tabs.appearance.speedMultiplier = 0.0;
    library.scripts.append(tabs);
    library.scripts.append(
        // Some 1.1 MB: just over one piece of the write, as every row encodes it several times.
        script(QStringLiteral("Big"), QStringLiteral("a line of the long script\n").repeated(42000), 4));
    ScriptDocument extra = script(QStringLiteral("Extra"), QStringLiteral("Fields the service keeps"), 5);
    extra.serverExtraFields.emplace(QStringLiteral("score"), JSONValue::integer(1));
    extra.serverExtraFields.emplace(QStringLiteral("tags"),
                                    JSONValue::array({JSONValue::string(QStringLiteral("news"))}));
    extra.syncState = ScriptSyncState::Synced;
    extra.version = 3;
    library.scripts.append(extra);
    library.selectedID = library.scripts.first().id;
    return library;
}

// The script whose title starts with title.
ScriptDocument& titled(StorableLibrary& library, const QString& title) {
    for (auto& each : library.scripts) {
        if (each.title.startsWith(title)) {
            return each;
        }
    }
    qFatal("no script titled %s", qPrintable(title));
}

// The library with the titles of some scripts upper-cased: their length in UTF-8 stays.
StorableLibrary titlesUpper(StorableLibrary library, const QStringList& titles) {
    for (auto& each : library.scripts) {
        if (titles.contains(each.title)) {
            each.title = each.title.toUpper();
        }
    }
    return library;
}

QByteArray withTitlesUpper(const StorableLibrary& library, const QStringList& titles) {
    return titlesUpper(library, titles).encode();
}

// Another program's write of the file in place, on the same file.
void rewriteInPlace(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(0));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file system whose clock stands still: every write within one tick, so a rewrite of the same size on the same
// file keeps its stamp.
std::optional<libraryfiles::FileStamp> stampWithoutTimes(int descriptor) {
    auto stamp = libraryfiles::fileStamp(descriptor);
    if (stamp) {
        stamp->modifiedSeconds = stamp->modifiedNanoseconds = 0;
        stamp->changedSeconds = stamp->changedNanoseconds = 0;
    }
    return stamp;
}

void addRows() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("copied");
    const QStringList all{"Opening", "Café", "Tabs", "Big", "Extra"};
    const auto allBut = [&all](const QString& title) {
        QStringList rest = all;
        rest.removeAll(title);
        return rest;
    };

    QTest::newRow("only the selection") << Change([](StorableLibrary& l) { l.selectedID = l.scripts.last().id; })
                                        << all;
    QTest::newRow("a text edited") << Change([](StorableLibrary& l) { titled(l, "Tabs").content += 'x'; })
                                   << allBut("Tabs");
    QTest::newRow("a script retitled") << Change([](StorableLibrary& l) { titled(l, "Opening").title += " again"; })
                                       << allBut("Opening");
    QTest::newRow("two scripts swapped") << Change([](StorableLibrary& l) { l.scripts.swapItemsAt(1, 2); }) << all;
    QTest::newRow("the first moved last") << Change([](StorableLibrary& l) { l.scripts.move(0, 4); }) << all;
    QTest::newRow("one added first") << Change([](StorableLibrary& l) {
        l.scripts.prepend(script(QStringLiteral("New"), QStringLiteral("n"), 9));
    }) << all;
    QTest::newRow("one removed") << Change([](StorableLibrary& l) { l.scripts.removeAt(1); }) << allBut("Café");
    QTest::newRow("one written twice") << Change([](StorableLibrary& l) { l.scripts.append(l.scripts.first()); })
                                       << all;
    QTest::newRow("all removed") << Change([](StorableLibrary& l) { l.scripts.clear(); }) << QStringList();
    QTest::newRow("a speed of 0.0 made -0.0")
        << Change([](StorableLibrary& l) { titled(l, "Tabs").appearance.speedMultiplier = -0.0; }) << allBut("Tabs");
    QTest::newRow("a font size nudged") << Change([](StorableLibrary& l) {
        auto& size = titled(l, "Big").appearance.fontPointSize;
        size = std::nextafter(size, 100.0);
    }) << allBut("Big");
    QTest::newRow("a colour renamed") << Change([](StorableLibrary& l) {
        titled(l, "Café").appearance.textColorName = "yellow";
    }) << allBut("Café");
    QTest::newRow("a text decomposed") << Change([](StorableLibrary& l) {
        auto& content = titled(l, "Café").content;
        content = content.normalized(QString::NormalizationForm_D);
    }) << allBut("Café");
    QTest::newRow("modified a second later") << Change([](StorableLibrary& l) {
        titled(l, "Opening").modifiedAt = titled(l, "Opening").modifiedAt.addSecs(1);
    }) << allBut("Opening");
    QTest::newRow("a server number 1 made 1.0") << Change([](StorableLibrary& l) {
        titled(l, "Extra").serverExtraFields[QStringLiteral("score")] = JSONValue::number(1.0);
    }) << allBut("Extra");
    QTest::newRow("a sync state") << Change([](StorableLibrary& l) {
        titled(l, "Extra").syncState = ScriptSyncState::Pending;
    }) << allBut("Extra");
    QTest::newRow("a version") << Change([](StorableLibrary& l) { titled(l, "Extra").version = 4; }) << allBut("Extra");
    QTest::newRow("a tombstone added") << Change([](StorableLibrary& l) {
        l.tombstones.append(ScriptTombstone{QUuid::createUuid(), l.scripts.first().createdAt, 2, true});
    }) << all;
}

} // namespace

class TestLibraryFileReuse : public QObject {
    Q_OBJECT

private slots:
    void scriptsWrittenAlikeAreCopied_data() { addRows(); }
    void scriptsWrittenAlikeAreCopied();
    void anEarlierFileCutShortFails_data();
    void anEarlierFileCutShortFails();
    void writesInARowHoldTheirOwnBytes_data() { addRows(); }
    void writesInARowHoldTheirOwnBytes();
    void anEarlierFileChangedMeanwhileIsNotCopied_data();
    void anEarlierFileChangedMeanwhileIsNotCopied();
    void bytesUnlikeTheirChecksumAreNotCopied_data();
    void bytesUnlikeTheirChecksumAreNotCopied();
    void aRewriteTheStampCannotSeeIsNotCopied_data();
    void aRewriteTheStampCannotSeeIsNotCopied();
};

// The earlier file is the fixture's with every title upper-cased: a script that comes out upper-cased was copied.
void TestLibraryFileReuse::scriptsWrittenAlikeAreCopied() {
    QFETCH(Change, change);
    QFETCH(QStringList, copied);
    const StorableLibrary before = fixture();
    QBuffer earlierFile;
    std::vector<ScriptSpan> earlierSpans;
    {
        // Written by the writer itself, so that the checksums of its spans are the upper-cased bytes'.
        QBuffer upper;
        upper.open(QIODevice::WriteOnly);
        titlesUpper(before, {"Opening", "Café", "Tabs", "Big", "Extra"}).encode(upper, earlierSpans, nullptr);
        QCOMPARE(upper.data().size(), before.encode().size());
        earlierFile.setData(upper.data());
    }
    QVERIFY(earlierFile.open(QIODevice::ReadOnly));
    StorableLibrary after = before;
    change(after);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    std::vector<ScriptSpan> spans;
    const EarlierLibraryFile earlier{earlierFile, before.scripts, earlierSpans};
    after.encode(out, spans, &earlier);

    QCOMPARE(out.data(), withTitlesUpper(after, copied));
    // Where each script lies, for the write after this one.
    QCOMPARE(spans.size(), static_cast<std::size_t>(after.scripts.size()));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const QByteArray bytes = out.data().mid(spans[i].offset, spans[i].size);
        QVERIFY2(bytes.startsWith('{') && bytes.endsWith('}'), qPrintable(QString::number(i)));
        QCOMPARE(bytes.count("\"id\": \""), 1);
        QVERIFY(bytes.contains(after.scripts[qsizetype(i)].id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    }
}

void TestLibraryFileReuse::anEarlierFileCutShortFails_data() {
    QTest::addColumn<int>("cutFromEnd");
    QTest::newRow("in the last script") << 100;
    QTest::newRow("in the long script") << 600000;
}

void TestLibraryFileReuse::anEarlierFileCutShortFails() {
    QFETCH(int, cutFromEnd);
    const StorableLibrary library = fixture();
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    std::vector<ScriptSpan> spans;
    library.encode(written, spans, nullptr);
    QBuffer earlierFile;
    earlierFile.setData(written.data().chopped(cutFromEnd));
    QVERIFY(earlierFile.open(QIODevice::ReadOnly));

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    std::vector<ScriptSpan> outSpans;
    const EarlierLibraryFile earlier{earlierFile, library.scripts, spans};
    QVERIFY_THROWS_EXCEPTION(EarlierLibraryFileError, library.encode(out, outSpans, &earlier));
}

// The writer the library uses, through real files: after each write the file holds exactly the encoding of what
// was asked, the change applied once, twice and three times.
void TestLibraryFileReuse::writesInARowHoldTheirOwnBytes() {
    QFETCH(Change, change);
    // Its own file is copied from each time: never found unlike what was written.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("written anew")));
    const TempFolder root;
    const QString path = root.filePath(QStringLiteral("library.json"));
    const LibraryWriter::WriteFile write = LibraryWriter::reusingWriter();
    StorableLibrary library = fixture();
    write({QStringLiteral("guest"), root.path(), path, library});
    QCOMPARE(readFile(path), library.encode());
    for (int round = 1; round <= 3; ++round) {
        change(library);
        write({QStringLiteral("guest"), root.path(), path, library});
        QCOMPARE(readFile(path), library.encode());
    }
}

void TestLibraryFileReuse::anEarlierFileChangedMeanwhileIsNotCopied_data() {
    QTest::addColumn<std::function<void(const QString&)>>("meddle");
    using Meddle = std::function<void(const QString&)>;
    QTest::newRow("rewritten in place, the same size, later") << Meddle([](const QString& path) {
        const QByteArray upper =
            withTitlesUpper(StorableLibrary::decode(readFile(path)), {"Opening", "Café", "Tabs", "Big", "Extra"});
        rewriteInPlace(path, upper);
        // What another program's later write leaves: another modification time.
        const QDateTime earlier = QFileInfo(path).lastModified().addSecs(-60);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(earlier, QFileDevice::FileModificationTime));
    });
    QTest::newRow("rewritten in place, longer") << Meddle([](const QString& path) {
        StorableLibrary other = StorableLibrary::decode(readFile(path));
        for (auto& each : other.scripts) {
            each.title += QStringLiteral(" (theirs)");
        }
        rewriteInPlace(path, other.encode());
    });
    QTest::newRow("cut short in place") << Meddle([](const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    });
    QTest::newRow("replaced at its path") << Meddle([](const QString& path) {
        StorableLibrary other = StorableLibrary::decode(readFile(path));
        other.scripts.removeFirst();
        libraryfiles::writeAtomically(path, other.encode());
    });
    QTest::newRow("removed") << Meddle([](const QString& path) { QVERIFY(QFile::remove(path)); });
    QTest::newRow("its permissions changed")
        << Meddle([](const QString& path) { QVERIFY(::chmod(QFile::encodeName(path), 0) == 0); });
}

void TestLibraryFileReuse::anEarlierFileChangedMeanwhileIsNotCopied() {
    QFETCH(std::function<void(const QString&)>, meddle);
    const TempFolder root;
    const QString path = root.filePath(QStringLiteral("library.json"));
    const LibraryWriter::WriteFile write = LibraryWriter::reusingWriter();
    StorableLibrary library = fixture();
    write({QStringLiteral("guest"), root.path(), path, library});
    meddle(path);
    if (QTest::currentTestFailed()) {
        return;
    }
    titled(library, "Tabs").content += QStringLiteral(" and more");
    write({QStringLiteral("guest"), root.path(), path, library});
    QCOMPARE(readFile(path), library.encode());
}

// An earlier file whose bytes differ from what its spans were written with, in a script or between two, the
// same size: nothing of it is copied.
void TestLibraryFileReuse::bytesUnlikeTheirChecksumAreNotCopied_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("a title") << QByteArray("\"Tabs\"") << QByteArray("\"TABS\"");
    QTest::newRow("in the long script, past its first piece") << QByteArray("script\\na line of the long script\\n\"")
                                                              << QByteArray("script\\na line of the long scrip!\\n\"");
    QTest::newRow("between two scripts") << QByteArray("},\n    {") << QByteArray("}, \n   {");
}

void TestLibraryFileReuse::bytesUnlikeTheirChecksumAreNotCopied() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    const StorableLibrary library = fixture();
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    std::vector<ScriptSpan> spans;
    library.encode(written, spans, nullptr);
    QByteArray changed = written.data();
    const qsizetype at = changed.indexOf(from);
    QVERIFY(at >= 0);
    changed.replace(at, from.size(), to);
    QCOMPARE(changed.size(), written.data().size());
    QBuffer earlierFile;
    earlierFile.setData(changed);
    QVERIFY(earlierFile.open(QIODevice::ReadOnly));

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    std::vector<ScriptSpan> outSpans;
    const EarlierLibraryFile earlier{earlierFile, library.scripts, spans};
    QVERIFY_THROWS_EXCEPTION(EarlierLibraryFileError, library.encode(out, outSpans, &earlier));
}

// Another program rewrites the file in place, the same size, where the stamp cannot tell: within one tick of a
// coarse clock, or right after the file is renamed into place, before the writer looks at it again. The next
// write holds the library's own bytes, and so does the one after it.
void TestLibraryFileReuse::aRewriteTheStampCannotSeeIsNotCopied_data() {
    QTest::addColumn<bool>("clockStands");
    QTest::addColumn<bool>("atTheRename");
    QTest::addColumn<bool>("betweenScripts");
    QTest::newRow("in one tick, before the next write") << true << false << false;
    QTest::newRow("in one tick, between two scripts") << true << false << true;
    QTest::newRow("right after the rename") << false << true << false;
    QTest::newRow("right after the rename, in one tick") << true << true << false;
    QTest::newRow("right after the rename, in one tick, between two scripts") << true << true << true;
}

void TestLibraryFileReuse::aRewriteTheStampCannotSeeIsNotCopied() {
    QFETCH(bool, clockStands);
    QFETCH(bool, atTheRename);
    QFETCH(bool, betweenScripts);
    const TempFolder root;
    const QString path = root.filePath(QStringLiteral("library.json"));
    const auto meddle = [betweenScripts](const QString& file) {
        QByteArray bytes = readFile(file);
        if (betweenScripts) {
            const QByteArray from("},\n    {");
            const qsizetype at = bytes.indexOf(from);
            QVERIFY(at >= 0);
            bytes.replace(at, from.size(), QByteArray("}, \n   {"));
        } else {
            bytes = withTitlesUpper(StorableLibrary::decode(bytes), {"Opening", "Café", "Tabs", "Big", "Extra"});
        }
        const auto before = libraryfiles::fileStamp(file);
        rewriteInPlace(file, bytes);
        QCOMPARE(libraryfiles::fileStamp(file)->inode, before->inode);
        QCOMPARE(libraryfiles::fileStamp(file)->size, before->size);
    };
    int writes = 0;
    LibraryWriter::ReuseSeams seams;
    if (clockStands) {
        seams.stamp = stampWithoutTimes;
    }
    if (atTheRename) {
        seams.replaced = [&writes, &meddle](const QString& file) {
            if (++writes == 1) {
                meddle(file);
            }
        };
    }
    const LibraryWriter::WriteFile write = LibraryWriter::reusingWriter(seams);
    StorableLibrary library = fixture();
    write({QStringLiteral("guest"), root.path(), path, library});
    if (!atTheRename) {
        meddle(path);
    }
    if (QTest::currentTestFailed()) {
        return;
    }
    if (clockStands) {
        // The writer did take the file for its own, and found out by the checksums.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("The library is written anew")));
    }
    for (int round = 1; round <= 2; ++round) {
        titled(library, "Tabs").content += QStringLiteral(" and more");
        write({QStringLiteral("guest"), root.path(), path, library});
        QCOMPARE(readFile(path), library.encode());
    }
}

QTEST_GUILESS_MAIN(TestLibraryFileReuse)
#include "tst_libraryfilereuse.moc"
