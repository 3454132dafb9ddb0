/*
 * Checks when a label saying a save is running appears and goes away. Each test changes a script
 * in a library that writes in the background through a gated disk, so the test decides how long
 * the write lasts by holding the gate and moving a manual clock. Opening the gate lets the write
 * end, and the library's signals then tell the test to look at the label again.
 */
#include "shell/SlowSaveNotice.h"

#include "GatedDisk.h"
#include "ManualTime.h"
#include "TestSupport.h"
#include "library/ScriptLibrary.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace quillora;
using namespace std::chrono_literals;
using test::GatedDisk;
using test::ManualTime;
using test::TempFolder;

namespace {

// A window with the notice under its content, and a library writing through a gated disk; the notice measures
// time on a clock of the test's own.
struct NoticeFixture {
    TempFolder root;
    GatedDisk disk;
    ScriptLibrary library{root.path()};
    ManualTime time;
    QWidget window;
    QLabel* content;
    QLabel* notice;
    // Declared last so that it is destroyed first, while the label, clock and library it was given
    // still exist.
    std::unique_ptr<SlowSaveNotice> slowSave;

    NoticeFixture() {
        library.writeInBackground(disk.writeFile());
        auto* layout = new QVBoxLayout(&window);
        content = new QLabel(QStringLiteral("Content"), &window);
        layout->addWidget(content, 1);
        notice = new QLabel(&window);
        layout->addWidget(notice);
        slowSave = std::make_unique<SlowSaveNotice>(library, *notice, time.timerFactory());
        window.resize(400, 300);
        window.show();
    }
    // Runs before the members are destroyed, so a write still held at the gate, as after a failed
    // check, can end.
    ~NoticeFixture() { disk.openForGood(); }
    NoticeFixture(const NoticeFixture&) = delete;
    NoticeFixture& operator=(const NoticeFixture&) = delete;

    void change(const QString& title) {
        // Needs a library that starts with at least one script, since first() must not be called
        // on an empty list.
        library.updateScript(library.scripts().first().id, title, QStringLiteral("words"));
    }
};

} // namespace

class TestSlowSaveNotice : public QObject {
    Q_OBJECT

private slots:
    void showsWhileAWriteRunsLong_data() {
        QTest::addColumn<std::chrono::milliseconds>("runs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("shown");
        // This row and the next pin the threshold: hidden at 999 ms, shown at exactly 1000 ms.
        QTest::newRow("quick") << std::chrono::milliseconds(999ms) << false << false;
        QTest::newRow("slow") << std::chrono::milliseconds(1000ms) << false << true;
        QTest::newRow("quick, fails") << std::chrono::milliseconds(200ms) << true << false;
        QTest::newRow("slow, fails") << std::chrono::milliseconds(3000ms) << true << true;
    }

    void showsWhileAWriteRunsLong() {
        QFETCH(std::chrono::milliseconds, runs);
        QFETCH(bool, fails);
        QFETCH(bool, shown);
        NoticeFixture f;
        QSignalSpy finished(&f.library, &ScriptLibrary::writesFinished);
        QVERIFY(f.notice->isHidden());

        f.disk.failing = fails;
        f.change(QStringLiteral("One"));
        // Blocks until the write has begun, so the clock moves only while it is held at the gate.
        f.disk.begun.acquire();
        f.time.advance(runs);
        QCOMPARE(f.notice->isVisible(), shown);
        QCOMPARE(f.notice->text(), QStringLiteral("Saving\u2026"));

        f.disk.openForGood();
        QVERIFY(finished.wait());
        QVERIFY(f.notice->isHidden());
        // A failed write is still shown as the library's error.
        QCOMPARE(f.library.errorMessage().has_value(), fails);
        // The next write is measured afresh.
        f.change(QStringLiteral("Two"));
        // Time carried over from the first write would show here: 999 + 999 ms is past the 1000 ms
        // threshold.
        f.time.advance(999ms);
        QVERIFY(f.notice->isHidden());
        QVERIFY(finished.wait());
    }

    void aWriteThatEndsBeforeTheDelayShowsNothingLater() {
        NoticeFixture f;
        QSignalSpy finished(&f.library, &ScriptLibrary::writesFinished);
        f.disk.openForGood();
        f.change(QStringLiteral("One"));
        QVERIFY(finished.wait());
        f.time.advance(5s);
        QVERIFY(f.notice->isHidden());
        // The end of the write must also leave no timer running.
        QCOMPARE(f.time.activeTimers(), 0);
    }

    void aLongWaitShowsTheNoticeAtOnce() {
        NoticeFixture f;
        f.library.setSlowWriteDelay(20ms);
        f.change(QStringLiteral("One"));
        f.disk.begun.acquire();

        // While the wait holds the thread, the notice is laid out under the content without the event loop.
        bool shownWhileWaiting = false;
        // The clock is never advanced in this test, so the one-second timer cannot be what shows
        // the notice. Opening the gate in the handler lets the wait below end.
        connect(&f.library, &ScriptLibrary::writesStalled, this, [&] {
            shownWhileWaiting = f.notice->isVisible() && f.notice->y() > f.content->geometry().bottom() &&
                                f.notice->geometry().bottom() < f.window.height();
            f.disk.openForGood();
        });
        f.library.waitForWrites();
        QVERIFY(shownWhileWaiting);
        QVERIFY(f.notice->isHidden());
    }
};

QTEST_MAIN(TestSlowSaveNotice)
#include "tst_slowsavenotice.moc"
