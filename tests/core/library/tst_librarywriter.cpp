/*
 * Tests that library saves handed to a writer thread keep their order, replace one another while
 * they wait and report how they ended. Most tests put a gated disk between the writer and the
 * folder: a write signals that it has begun, then stays until the test releases a pass, so the
 * library can be looked at in the middle of a write. The first three tests drive the writer alone,
 * the others go through the library. Outcomes reach the library in the event loop or in a call
 * that applies them as it waits, so a test needs one of these before it checks them.
 */
#include "GatedDisk.h"
#include "TestSupport.h"
#include "library/LibraryWriter.h"
#include "library/ScriptLibrary.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace quillora;
using test::GatedDisk;
using test::readFile;
using test::TempFolder;

namespace {

const QString kNoSpace = GatedDisk::kFailure;

// The whole text the library shows for a failed save, so that the tests compare complete messages
// and not just their beginning.
QString failedMessage(const QString& description) {
    return QStringLiteral("Could not save scripts: ") + description +
           QStringLiteral(". Your latest changes remain available in this window; export a recovery copy before "
                          "quitting.");
}

// A job with one script, whose title tells one write from another in the checks. Every job carries
// the same "guest" key and only the folder and file differ, so jobs for two folders show that a
// waiting write is replaced by file, not by key.
LibraryWriter::Job job(const QString& folder, const QString& title) {
    ScriptDocument script;
    script.id = QUuid::createUuid();
    script.title = title;
    script.content = title + QStringLiteral(" text");
    script.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    script.modifiedAt = script.createdAt;
    StorableLibrary payload;
    payload.scripts.append(script);
    return {QStringLiteral("guest"), folder, folder + QStringLiteral("/library.json"), payload};
}

// The first-run library in a private folder, written through a gated disk; the gate opens for good when it ends.
struct GatedLibrary {
    // The order of these members matters: they are destroyed in reverse, so the library ends while
    // its disk and its folder still exist.
    TempFolder root;
    GatedDisk disk;
    // Built before the gate is in place, so the first-run sample does not pass through the disk.
    // That is why disk.written() starts empty and holds only what a test changes.
    ScriptLibrary library{root.path()};

    GatedLibrary() { library.writeInBackground(disk.writeFile()); }
    // This runs before the members go. The library's end waits for its writes, and one still held
    // at the gate would keep it waiting forever, also when a failed check leaves the test early.
    ~GatedLibrary() { disk.openForGood(); }
    GatedLibrary(const GatedLibrary&) = delete;
    GatedLibrary& operator=(const GatedLibrary&) = delete;
};

// The title identifies which write reached the file last; a file without scripts gives a null
// string, while one that does not decode throws.
QString firstTitle(const QString& file) {
    const StorableLibrary stored = StorableLibrary::decode(readFile(file));
    return stored.scripts.isEmpty() ? QString() : stored.scripts.first().title;
}

} // namespace

class TestLibraryWriter : public QObject {
    Q_OBJECT
private slots:
    void writesInOrderAndReplacesWhatWaits();
    void outcomesComeBackOnTheOwnersThread();
    void aWriteThatHasBegunFinishesBeforeTheWriterGoes();
    void aFailedWriteIsShownWhenItEnds_data();
    void aFailedWriteIsShownWhenItEnds();
    void aScopeChangeWaitsForTheWriter();
    void aChangeReturnsWhileItsWriteWaits();
    void aRecoveryExportHoldsTheNewestChange();
    void aLongWaitIsSaidBeforeItGoesOn_data();
    void aLongWaitIsSaidBeforeItGoesOn();
    void finishingWritesIsBoundedAndAppliesNothing();
    void nothingIsSavedOnceSavingStopped();
    void startedIsSaidOnceUntilTheWritesFinish();
    void aFirstStartDoesNotWaitForItsSampleToBeWritten();
    void aDragOfAppearanceStepsIsOneSaveAndCopiesNoList_data();
    void aDragOfAppearanceStepsIsOneSaveAndCopiesNoList();
};

// Five jobs are asked for while the first is held at the gate, and three are written: A, then C in
// place of B, then F in place of E.
void TestLibraryWriter::writesInOrderAndReplacesWhatWaits() {
    TempFolder root;
    GatedDisk disk;
    LibraryWriter writer(disk.writeFile());
    // Declared after the writer, so it runs before the writer is destroyed: a check that fails
    // with a write at the gate must not leave the writer's end waiting for it.
    const auto opened = qScopeGuard([&disk] { disk.openForGood(); });
    QSignalSpy written(&writer, &LibraryWriter::written);
    QSignalSpy idle(&writer, &LibraryWriter::idle);
    const QString first = root.filePath(QStringLiteral("one"));
    const QString second = root.filePath(QStringLiteral("two"));

    writer.write(job(first, QStringLiteral("A")));
    // Without this wait A might still be queued when B arrives, and B would then replace it.
    disk.begun.acquire();
    // A is being written: B waits and is replaced by C; E waits behind C (another file) and is replaced by F.
    writer.write(job(first, QStringLiteral("B")));
    writer.write(job(first, QStringLiteral("C")));
    writer.write(job(second, QStringLiteral("E")));
    writer.write(job(second, QStringLiteral("F")));
    QVERIFY(writer.isBusy());
    // One pass for each write expected: A, C and F. A fourth write would find no pass.
    disk.pass.release(3);
    writer.waitForIdle();

    QCOMPARE(disk.written(), (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("F")}));
    QCOMPARE(written.size(), 3);
    QStringList announced;
    // The signal carries the job itself and an optional error, so the order announced can be
    // compared with the order written.
    for (const auto& arguments : written) {
        const auto done = arguments.at(0).value<LibraryWriter::Job>();
        announced.append(done.payload.scripts.first().title);
        QVERIFY(!arguments.at(1).value<std::optional<QString>>().has_value());
    }
    QCOMPARE(announced, (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("F")}));
    // Idle comes once for the whole run of writes, not after each one.
    QCOMPARE(idle.size(), 1);
    QVERIFY(!writer.isBusy());
    QCOMPARE(firstTitle(first + QStringLiteral("/library.json")), QStringLiteral("C"));
    QCOMPARE(firstTitle(second + QStringLiteral("/library.json")), QStringLiteral("F"));

    // A write asked for after an idle writer is written too, not replaced by anything older.
    disk.pass.release(1);
    // The pass was released beforehand, so this write does not stop at the gate and the wait can
    // be made on this thread.
    writer.write(job(first, QStringLiteral("G")));
    writer.waitForIdle();
    QCOMPARE(firstTitle(first + QStringLiteral("/library.json")), QStringLiteral("G"));
    QCOMPARE(idle.size(), 2);
}

// Uses a writer without a gate, on a real folder, so the error text here comes from an actual
// failure to make the folder.
void TestLibraryWriter::outcomesComeBackOnTheOwnersThread() {
    TempFolder root;
    LibraryWriter writer;
    Qt::HANDLE announcedOn = nullptr;
    std::optional<QString> error;
    connect(&writer, &LibraryWriter::written, this,
            [&](const LibraryWriter::Job&, const std::optional<QString>& outcome) {
                announcedOn = QThread::currentThreadId();
                error = outcome;
            });
    QSignalSpy idle(&writer, &LibraryWriter::idle);
    // A folder that cannot be made: a file lies where it should be.
    const QString blocked = root.write(QStringLiteral("taken"), "x");
    writer.write(job(blocked, QStringLiteral("A")));
    // The outcome is delivered through this thread's event loop, which runs only inside this wait.
    QVERIFY(idle.wait());
    QCOMPARE(announcedOn, QThread::currentThreadId());
    QCOMPARE(error, std::optional(QStringLiteral("Not a directory")));
}

// Destroying the writer finishes the write under way and the one still waiting, so B reaches the
// file although nobody waits for idle.
void TestLibraryWriter::aWriteThatHasBegunFinishesBeforeTheWriterGoes() {
    TempFolder root;
    GatedDisk disk;
    const QString folder = root.filePath(QStringLiteral("lib"));
    auto writer = std::make_unique<LibraryWriter>(disk.writeFile());
    writer->write(job(folder, QStringLiteral("A")));
    disk.begun.acquire();
    writer->write(job(folder, QStringLiteral("B")));
    // The gates open from another thread, while this one is ending the writer: A's, then B's once it has begun.
    std::thread opener([&disk] {
        // The first pass lets A end. The test has already taken A's begun signal, so the one taken
        // next is B's, and the second pass is B's as well.
        disk.pass.release();
        disk.begun.acquire();
        disk.pass.release();
    });
    // Blocks until both writes have ended, which is why the passes have to come from the other
    // thread.
    writer.reset();
    opener.join();
    QCOMPARE(disk.written(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(firstTitle(folder + QStringLiteral("/library.json")), QStringLiteral("B"));
}

void TestLibraryWriter::aFailedWriteIsShownWhenItEnds_data() {
    QTest::addColumn<bool>("firstFails");
    QTest::addColumn<bool>("lastFails");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("onDisk");
    // Here "One" is written and "Two" fails, so the file still holds "One" and the message is
    // shown. In the next row "One" fails and "Two" is written, which clears the message.
    QTest::newRow("the last write fails") << false << true << failedMessage(kNoSpace) << QStringLiteral("One");
    QTest::newRow("a later write succeeds") << true << false << QString() << QStringLiteral("Two");
}

void TestLibraryWriter::aFailedWriteIsShownWhenItEnds() {
    QFETCH(bool, firstFails);
    QFETCH(bool, lastFails);
    QFETCH(QString, message);
    QFETCH(QString, onDisk);
    GatedLibrary gated;
    const TempFolder& root = gated.root;
    GatedDisk& disk = gated.disk;
    ScriptLibrary& library = gated.library;
    const QUuid id = library.scripts().first().id;
    QSignalSpy finished(&library, &ScriptLibrary::writesFinished);

    // Set before the change is handed over, so that the writer thread cannot begin this write with
    // the old value.
    disk.failing = firstFails;
    library.updateScript(id, QStringLiteral("One"), QStringLiteral("first"));
    disk.begun.acquire();
    // The interface went on: nothing is known about the write yet.
    QVERIFY(library.hasPendingWrites());
    QCOMPARE(library.errorMessage(), std::nullopt);
    disk.pass.release();
    QVERIFY(finished.wait());
    QCOMPARE(library.errorMessage().has_value(), firstFails);
    // A failed write is kept as one recovery for its scope; a successful one leaves none.
    QCOMPARE(library.writeRecoveries().size(), std::size_t(firstFails ? 1 : 0));

    disk.failing = lastFails;
    // The pass comes first this time, so the second write goes straight through and only its
    // outcome is waited for.
    disk.pass.release();
    library.updateScript(id, QStringLiteral("Two"), QStringLiteral("second"));
    QVERIFY(finished.wait());
    QCOMPARE(library.errorMessage().value_or(QString()), message);
    if (lastFails) {
        // The recovery holds the state that failed to be written, together with the message shown
        // for it, so neither depends on the file, which still has "One".
        const auto& kept = library.writeRecoveries().at(QStringLiteral("guest"));
        QCOMPARE(kept.payload.scripts.first().title, QStringLiteral("Two"));
        QCOMPARE(kept.message, message);
    } else {
        QVERIFY(library.writeRecoveries().empty());
    }
    QCOMPARE(firstTitle(root.filePath(QStringLiteral("library.json"))), onDisk);

    // A retry waits for its write and says how it went.
    disk.failing = false;
    // The retry blocks this thread until its write ends, so its pass must be there before the
    // call.
    disk.pass.release();
    QVERIFY(library.retryPersistence());
    QCOMPARE(firstTitle(root.filePath(QStringLiteral("library.json"))), QStringLiteral("Two"));
}

// Changing scope must first learn how the old scope's write ended: otherwise a late failure would
// be shown in, or lost to, the scope that was opened meanwhile.
void TestLibraryWriter::aScopeChangeWaitsForTheWriter() {
    GatedLibrary gated;
    GatedDisk& disk = gated.disk;
    ScriptLibrary& library = gated.library;
    const QUuid id = library.scripts().first().id;
    const QUuid account = QUuid::createUuid();

    disk.failing = true;
    library.updateScript(id, QStringLiteral("Unsaved"), QStringLiteral("words"));
    // Enough for every write to come.
    std::thread opener([&disk] {
        disk.begun.acquire();
        disk.pass.release(100);
    });
    // Blocks until the guest write has ended; only the other thread can open the gate while it
    // does.
    library.useAccountScope(account);
    opener.join();
    // The guest write failed before the account scope was read: it is kept for the guest scope, not shown here.
    QCOMPARE(library.errorMessage(), std::nullopt);
    QCOMPARE(library.writeRecoveries().at(QStringLiteral("guest")).payload.scripts.first().title,
             QStringLiteral("Unsaved"));
    QVERIFY(!library.hasPendingWrites());

    disk.failing = false;
    // The guest scope comes back with the kept change and its message. The title can only come
    // from the recovery, since the one write that carried it failed.
    library.useAccountScope(std::nullopt);
    QCOMPARE(library.scripts().first().title, QStringLiteral("Unsaved"));
    QCOMPARE(library.errorMessage(), std::optional(failedMessage(kNoSpace)));
}

// Three changes are made while the first write is held. Each later one replaces what waits, so two
// writes are made in all: the one under way and the newest state.
void TestLibraryWriter::aChangeReturnsWhileItsWriteWaits() {
    TempFolder root;
    GatedDisk disk;
    const QString file = root.filePath(QStringLiteral("library.json"));
    auto library = std::make_unique<ScriptLibrary>(root.path());
    // Declared after the library, so that it opens the gate before the library is destroyed if a
    // check fails.
    const auto opened = qScopeGuard([&disk] { disk.openForGood(); });
    library->writeInBackground(disk.writeFile());
    const QByteArray before = readFile(file);

    const QUuid first = library->createScript(QStringLiteral("First"), QStringLiteral("words"));
    disk.begun.acquire();
    library->setSelectedID(library->scripts().first().id);
    // Selecting the sample and then the new script again leaves only this last selection to be
    // written; the file is checked for it after the library is gone.
    library->setSelectedID(first);
    // Nothing reached the disk yet, and the library already holds every change.
    QCOMPARE(readFile(file), before);
    QCOMPARE(library->selectedID(), std::optional(first));
    QCOMPARE(library->scripts().size(), 2);

    // Quitting now: the write that has begun and the newest one waiting both end before the library is gone.
    std::thread opener([&disk] { disk.pass.release(2); });
    library.reset();
    opener.join();
    // Two and not three: the state in which the sample was selected was replaced before its turn
    // came.
    QCOMPARE(disk.written().size(), 2);
    const StorableLibrary stored = StorableLibrary::decode(readFile(file));
    QCOMPARE(stored.scripts.size(), 2);
    QCOMPARE(stored.selectedID, std::optional(first));
}

void TestLibraryWriter::aRecoveryExportHoldsTheNewestChange() {
    GatedLibrary gated;
    const TempFolder& root = gated.root;
    GatedDisk& disk = gated.disk;
    ScriptLibrary& library = gated.library;
    const QUuid id = library.scripts().first().id;
    disk.failing = true;
    // With the pass given in advance the failed write ends inside waitForWrites, which also
    // applies its outcome; no event loop is needed before the check below.
    disk.pass.release();
    library.updateScript(id, QStringLiteral("One"), QStringLiteral("first"));
    library.waitForWrites();
    QVERIFY(library.errorMessage().has_value());

    // The next change's write has not ended when the export is asked for; it fails too.
    library.updateScript(id, QStringLiteral("Two"), QStringLiteral("second"));
    // The first signal taken is left over from "One", the second is that of "Two". Releasing the
    // pass only then makes sure that the second write has begun.
    std::thread opener([&disk] {
        disk.begun.acquire();
        disk.begun.acquire();
        disk.pass.release();
    });
    const QString exported = root.filePath(QStringLiteral("recovery.json"));
    // Waits for the write under way before it exports. Had it taken the recovery kept so far, the
    // exported title would be "One".
    library.exportRecovery(exported);
    opener.join();
    QCOMPARE(firstTitle(exported), QStringLiteral("Two"));
}

// Each of the four calls that wait for the writer is tried with a held write, which must be
// announced, and with a quick one, which must not.
void TestLibraryWriter::aLongWaitIsSaidBeforeItGoesOn_data() {
    QTest::addColumn<QString>("waiter");
    QTest::addColumn<bool>("held");
    for (const QString& waiter : {QStringLiteral("wait"), QStringLiteral("retry"), QStringLiteral("scope change"),
                                  QStringLiteral("recovery export")}) {
        QTest::addRow("%s, write held", qPrintable(waiter)) << waiter << true;
        QTest::addRow("%s, write quick", qPrintable(waiter)) << waiter << false;
    }
}

void TestLibraryWriter::aLongWaitIsSaidBeforeItGoesOn() {
    QFETCH(QString, waiter);
    QFETCH(bool, held);
    GatedLibrary gated;
    const TempFolder& root = gated.root;
    GatedDisk& disk = gated.disk;
    ScriptLibrary& library = gated.library;
    // With a held write 30 ms pass quickly and the signal is due. For a quick one 5000 ms is far
    // longer than the wait should take, so a signal would be wrong.
    library.setSlowWriteDelay(std::chrono::milliseconds(held ? 30 : 5000));
    if (!held) {
        disk.openForGood();
    }
    const QString file = root.filePath(QStringLiteral("library.json"));
    const QUuid id = library.scripts().first().id;
    library.updateScript(id, QStringLiteral("Kept"), QStringLiteral("words"));
    if (!held) {
        // Over before anyone waits: the wait is short, and nothing is said.
        QTRY_COMPARE(disk.written().size(), 1);
    }

    // Said while the write is still under way, on the waiting thread; the gate opens only then.
    int said = 0;
    bool underWayWhenSaid = false;
    // In the held rows this handler alone opens the gate. If the signal came only after the wait,
    // the waiting call would never return.
    connect(&library, &ScriptLibrary::writesStalled, this, [&] {
        ++said;
        underWayWhenSaid = library.hasPendingWrites() && disk.written().isEmpty();
        disk.openForGood();
    });
    if (waiter == QStringLiteral("wait")) {
        library.waitForWrites();
    } else if (waiter == QStringLiteral("retry")) {
        QVERIFY(library.retryPersistence());
    } else if (waiter == QStringLiteral("scope change")) {
        library.useAccountScope(QUuid::createUuid());
    } else {
        library.exportRecovery(root.filePath(QStringLiteral("recovery.json")));
    }
    QCOMPARE(said, held ? 1 : 0);
    // For a quick write the handler never ran, so the flag keeps its starting value, false, which
    // equals held.
    QCOMPARE(underWayWhenSaid, held);
    QCOMPARE(firstTitle(file), QStringLiteral("Kept"));
    QVERIFY(!library.hasPendingWrites());
}

// finishWrites only lets the writer come to its end within a deadline. It returns false when time
// runs out, and even when it returns true the error and the signal are left for the event loop.
void TestLibraryWriter::finishingWritesIsBoundedAndAppliesNothing() {
    GatedLibrary gated;
    GatedDisk& disk = gated.disk;
    ScriptLibrary& library = gated.library;
    QSignalSpy finished(&library, &ScriptLibrary::writesFinished);
    disk.failing = true;
    library.updateScript(library.scripts().first().id, QStringLiteral("Lost"), QStringLiteral("words"));
    disk.begun.acquire();

    QVERIFY(!library.finishWrites(QDeadlineTimer(std::chrono::milliseconds(20))));
    // Running out of time does not give the write up: it stays pending and can be waited for
    // again.
    QVERIFY(library.hasPendingWrites());

    disk.pass.release();
    QVERIFY(library.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
    // Ended, and nothing of it applied yet: that is the event loop's to do.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(library.errorMessage(), std::nullopt);
    QVERIFY(finished.wait());
    QCOMPARE(library.errorMessage(), std::optional(failedMessage(kNoSpace)));
}

// The factory has the writer in place before the sample is made, unlike the constructor followed
// by writeInBackground, where the sample's write does not go through the given disk.
void TestLibraryWriter::aFirstStartDoesNotWaitForItsSampleToBeWritten() {
    TempFolder root;
    GatedDisk disk;
    const auto library = ScriptLibrary::writingInBackground(root.path(), disk.writeFile());
    const auto opened = qScopeGuard([&disk] { disk.openForGood(); });
    // The sample is there to read while its write waits at the gate.
    QCOMPARE(library->scripts().size(), 1);
    // Waits at most ten seconds, so a write that never begins fails the test instead of hanging
    // it.
    QVERIFY(disk.begun.tryAcquire(1, 10000));
    QVERIFY(library->hasPendingWrites());
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("library.json"))));

    disk.openForGood();
    library->waitForWrites();
    // One write only: the sample is not written a second time once the library is open.
    QCOMPARE(disk.written(), QStringList{library->scripts().first().title});
    QVERIFY(readFile(root.filePath(QStringLiteral("library.json")))
                .contains(library->scripts().first().id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
}

void TestLibraryWriter::aDragOfAppearanceStepsIsOneSaveAndCopiesNoList_data() {
    QTest::addColumn<QString>("then");
    // Let alone, it saves once the steps have rested.
    QTest::newRow("rested") << "rested";
    // Anything that waits for the writes (a scope change, a retry) saves it first.
    QTest::newRow("writes waited for") << "waited";
    // A signal's end still saves what the user saw accepted.
    QTest::newRow("saving stopped") << "stopped";
    // Another change's save holds it.
    QTest::newRow("another change") << "changed";
}

// Twenty steps of the font size change the library at once but make one save between them. "Held"
// and that save are the two writes expected in every row.
void TestLibraryWriter::aDragOfAppearanceStepsIsOneSaveAndCopiesNoList() {
    QFETCH(QString, then);
    GatedLibrary gated;
    GatedDisk& disk = gated.disk;
    ScriptLibrary& library = gated.library;
    const QUuid id = library.scripts().first().id;
    // A write under way holds the script list, as one often does while the user drags a slider.
    library.updateScript(id, QStringLiteral("Held"), QStringLiteral("words"));
    QVERIFY(disk.begun.tryAcquire(1, 10000));

    ScriptAppearance appearance = library.scripts().first().appearance;
    // The address of the list's data shows whether it was copied: lists that share their data have
    // the same address, and a deep copy has another.
    const ScriptDocument* list = nullptr;
    for (int step = 1; step <= 20; ++step) {
        appearance.fontPointSize = 40 + step;
        library.updateAppearance(id, appearance);
        QCOMPARE(library.scripts().first().appearance.fontPointSize, 40.0 + step);
        // The first step parts from the list the write holds; no later step copies it again.
        if (step == 1) {
            list = library.scripts().constData();
        }
        QCOMPARE(library.scripts().constData(), list);
    }
    // Nothing of the drag was handed to the writer yet.
    disk.openForGood();
    QVERIFY(library.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
    // All writes handed over have ended and the drag is not among them, so its save was still
    // being held back.
    QCOMPARE(disk.written(), QStringList{QStringLiteral("Held")});

    if (then == QLatin1String("rested")) {
        // The check is repeated while the event loop runs, so the delayed save gets its chance to
        // start.
        QTRY_COMPARE(disk.written().size(), 2);
    } else if (then == QLatin1String("waited")) {
        library.waitForWrites();
    } else if (then == QLatin1String("stopped")) {
        // Hands over the save held back so far before it refuses new ones, so the drag still
        // reaches the disk.
        library.stopSaving();
        QVERIFY(library.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
    } else {
        library.updateScript(id, QStringLiteral("Renamed"), QStringLiteral("words"));
    }
    // Waiting hands over any appearance save still held back, so a needless third write would show
    // in the count below.
    library.waitForWrites();
    QCOMPARE(disk.written().size(), 2);
    const StorableLibrary stored =
        StorableLibrary::decode(readFile(gated.root.filePath(QStringLiteral("library.json"))));
    // The last step, 40 + 20, is the one saved.
    QCOMPARE(stored.scripts.first().appearance.fontPointSize, 60.0);
}

// Changes made after stopSaving are not written, while the write that had already begun still
// ends.
void TestLibraryWriter::nothingIsSavedOnceSavingStopped() {
    GatedLibrary gated;
    const TempFolder& root = gated.root;
    GatedDisk& disk = gated.disk;
    ScriptLibrary& library = gated.library;
    const QUuid id = library.scripts().first().id;
    library.updateScript(id, QStringLiteral("Accepted"), QStringLiteral("words"));
    disk.begun.acquire();

    library.stopSaving();
    library.updateScript(id, QStringLiteral("Typed later"), QStringLiteral("words"));
    library.createScript(QStringLiteral("Made later"), QStringLiteral("words"));
    // With the gate fully open, a write of a later change would pass and appear in the list, so
    // the check cannot succeed merely because something was held.
    disk.openForGood();
    library.waitForWrites();
    QCOMPARE(disk.written(), QStringList{QStringLiteral("Accepted")});
    QCOMPARE(firstTitle(root.filePath(QStringLiteral("library.json"))), QStringLiteral("Accepted"));
}

void TestLibraryWriter::startedIsSaidOnceUntilTheWritesFinish() {
    GatedLibrary gated;
    GatedDisk& disk = gated.disk;
    ScriptLibrary& library = gated.library;
    QSignalSpy started(&library, &ScriptLibrary::writesStarted);
    QSignalSpy finished(&library, &ScriptLibrary::writesFinished);
    const QUuid id = library.scripts().first().id;

    library.updateScript(id, QStringLiteral("One"), QStringLiteral("words"));
    disk.begun.acquire();
    // The writer is already busy, so this change joins the same period of writing: no second start
    // is announced, and one finish covers both writes.
    library.updateScript(id, QStringLiteral("Two"), QStringLiteral("words"));
    QCOMPARE(started.count(), 1);
    disk.openForGood();
    QVERIFY(finished.wait());
    QCOMPARE(finished.count(), 1);

    library.updateScript(id, QStringLiteral("Three"), QStringLiteral("words"));
    // After the finish a new period begins, and with it a new start is announced.
    QCOMPARE(started.count(), 2);
    QVERIFY(finished.wait());
}

QTEST_GUILESS_MAIN(TestLibraryWriter)
#include "tst_librarywriter.moc"
