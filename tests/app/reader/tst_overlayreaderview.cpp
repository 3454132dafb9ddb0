/*
 * Drives the reader view through playback, resizing, wheel and key input, and checks the scroll
 * offset, the status texts and the visibility of the controls. Each test that needs a reader
 * builds a Fixture, whose view, library and settings are its own and whose clock reads a time that
 * the test advances. A frame then moves the shared playback controller's offset by speed times
 * elapsed time, and the view and its text layer follow that offset. Scrolling depends on measured
 * text, so tests that expect movement first wait for showLaidOut or for configured.
 */
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "reader/OverlayReaderView.h"
#include "reader/ReaderChromeParts.h"
#include "reader/ReaderChromeView.h"
#include "reader/ReaderClock.h"
#include "reader/ReaderInteractionView.h"
#include "reader/ReaderPanel.h"
#include "reader/ReaderTextLayer.h"
#include "reader/ReadingMarkers.h"
#include "settings/SettingsStore.h"
#include "theme/BrandResources.h"

#include "TestSupport.h"

#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <memory>

using namespace quillora;
using VoiceMode = PlaybackController::VoiceMode;

namespace {

// A reader over a library in its own folder, with time in the test's hands.
struct Fixture {
    // The view gets plain pointers to the members below, and the date source keeps `this`, so the
    // fixture has to stay where it was built.
    Fixture()
        : settings(folder.filePath("settings.ini"), QSettings::IniFormat)
        , library(folder.path()) {
        view = std::make_unique<OverlayReaderView>(&library, &playback, &settings);
        view->clock()->setDateSource([this] { return now; });
        // With reduced motion the controls change opacity at once, so tests can compare it
        // straight after a change. controlsFadeOut turns this off again.
        view->setReduceMotion(true);
    }
    // Shows the reader and waits until its text is measured.
    bool showLaidOut(QSize size = {600, 400}) {
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            return false;
        }
        return QTest::qWaitFor([this] { return view->configured(); }, 5000);
    }
    // One clock frame `seconds` after the previous one.
    void frameAfter(double seconds) {
        // The time has to move before the clock fires, because the frame reads it through the date
        // source. Nothing else changes `now`, so the test decides how much time a frame covers.
        now += seconds;
        view->clock()->fire();
    }

    // The order matters: settings and library are built from the folder's path, and the view comes
    // after everything it points to, so it is destroyed before them.
    test::TempFolder folder;
    SettingsStore settings;
    ScriptLibrary library;
    PlaybackController playback;
    std::unique_ptr<OverlayReaderView> view;
    double now = 1000;
};

// Builds a text of exactly `bytes` characters, which is also its size in bytes as UTF-8 because
// the paragraph is plain ASCII. Whole paragraphs are added until the length is reached, and the
// surplus is cut off, so the text may end in the middle of a word.
QString longScript(qsizetype bytes) {
    const QString paragraph = QStringLiteral("Every word of this paragraph is read aloud at an even pace, "
                                             "and the next paragraph follows after a blank line.\n\n");
    QString text;
    // The loop overshoots by less than one paragraph, so this room is enough and the text is not
    // reallocated while it grows.
    text.reserve(bytes + paragraph.size());
    while (text.size() < bytes) {
        text += paragraph;
    }
    text.truncate(bytes);
    return text;
}

} // namespace

class TestOverlayReaderView : public QObject {
    Q_OBJECT
private slots:
    // Registered once before any reader measures text, since line widths and heights depend on the
    // fonts.
    void initTestCase() { BrandResources::registerFonts(); }
    void clockSteps();
    void clockRunsWhileShown();
    void emptyStateWithoutReadableText_data();
    void emptyStateWithoutReadableText();
    void playRequestWaitsForLayout();
    void longScriptScrollsAtTheSetSpeed();
    void editingOrFontSizeRestarts();
    void wheelTicksNudge();
    void textShorterThanTheViewportNeverAdvances();
    void resizingKeepsTheReadingPlace();
    void heightOnlyResizesKeepTheReadingPlace();
    void toggleAction();
    void controlsShowByPolicy();
    void controlsFadeOut();
    void status_data();
    void status();
    void layoutNumbers();
};

void TestOverlayReaderView::clockSteps() {
    ReaderClock clock;
    // The first frame has no earlier one to measure from, so it counts as zero.
    QCOMPARE(clock.consumeDelta(10), 0.0);
    QCOMPARE(clock.consumeDelta(10.05), 10.05 - 10);
    // 11 - 10.05 would be 0.95 seconds, which is cut to the limit of 0.1.
    QCOMPARE(clock.consumeDelta(11), 0.1);   // a late frame is clamped
    QCOMPARE(clock.consumeDelta(10.5), 0.0); // and time never runs backwards
    // Forgetting the last frame makes the next one a first frame again. Without this the jump to
    // 20 would come out as 0.1.
    clock.clearLastFrame();
    QCOMPARE(clock.consumeDelta(20), 0.0);
}

void TestOverlayReaderView::clockRunsWhileShown() {
    Fixture f;
    QVERIFY(!f.view->clock()->isRunning());
    QVERIFY(f.showLaidOut());
    QVERIFY(f.view->clock()->isRunning());
    f.view->readerDidClose();
    QVERIFY(!f.view->clock()->isRunning());
    f.view->readerDidShow();
    QVERIFY(f.view->clock()->isRunning());
    // Leaves a last frame behind as a marker. If the next readerDidShow restarted the clock
    // afresh, the marker would be gone.
    f.view->clock()->consumeDelta(5);
    f.view->readerDidShow(); // already running: nothing, not even a fresh start
    QVERIFY(f.view->clock()->lastFrame().has_value());
    // Hiding the widget directly stops the clock too, without a call to readerDidClose.
    f.view->hide();
    QVERIFY(!f.view->clock()->isRunning());
}

void TestOverlayReaderView::emptyStateWithoutReadableText_data() {
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("content");
    // The content column is unused in this row, because the test creates no script when `select`
    // is false.
    QTest::newRow("nothing selected") << false << QString();
    QTest::newRow("only spaces and newlines") << true << QStringLiteral("  \n\t\n  ");
}

void TestOverlayReaderView::emptyStateWithoutReadableText() {
    QFETCH(bool, select);
    QFETCH(QString, content);
    Fixture f;
    if (select) {
        f.library.createScript(QStringLiteral("Blank"), content);
    } else {
        // Clears the selection explicitly, so the result does not depend on what a new library
        // selects by itself.
        f.library.setSelectedID(std::nullopt);
    }
    f.view->resize(600, 400);
    f.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
    QVERIFY(!f.view->hasReadableContent());
    QVERIFY(!f.view->textLayer()->hasText());
    QVERIFY(!f.view->markers()->isVisible());
    QVERIFY(!f.view->chrome()->canPlay());
    QVERIFY(!f.view->chrome()->playButton()->isEnabled());
    // Three ways to ask for play, by call, by click and by key, and none may start a script
    // without readable text.
    f.view->togglePlayback();
    QTest::mouseClick(f.view->chrome()->playButton(), Qt::LeftButton);
    QTest::keyClick(f.view.get(), Qt::Key_Space);
    QVERIFY(!f.playback.isPlaying());
    // The identity is the script's id in upper case without braces, a bar and the raw content. The
    // blank content appears in it untrimmed, even though it does not count as readable.
    QCOMPARE(f.view->scriptIdentity(),
             select ? f.library.selectedID()->toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + content
                    : QStringLiteral("none"));
}

void TestOverlayReaderView::playRequestWaitsForLayout() {
    Fixture f;
    f.library.createScript(QStringLiteral("Talk"), longScript(20000));
    // A finished script with a pending request, before the reader has any size.
    f.playback.setOffset(300);
    f.playback.setIsFinished(true);
    f.playback.requestPlay();
    // Frames that arrive before layout must leave the request pending, neither dropping it nor
    // starting on a range that is still unknown.
    f.frameAfter(0.1);
    f.frameAfter(0.1);
    QVERIFY(f.playback.isPlayRequested());
    QVERIFY(!f.playback.isPlaying());

    QVERIFY(f.showLaidOut());
    // The first frame after layout takes up the request: it clears it, rewinds and starts playing.
    f.frameAfter(0.03);
    QVERIFY(!f.playback.isPlayRequested());
    QVERIFY(f.playback.isPlaying());
    QVERIFY(!f.playback.isFinished());
    QCOMPARE(f.playback.offset(), 0.0);
    f.frameAfter(0.05); // the first frame after the start steps by zero
    QCOMPARE(f.playback.offset(), 0.0);
    f.frameAfter(0.05);
    // 0.05 seconds moved the text by 2.5 points, which is a default speed of 50 points per second.
    QCOMPARE(f.playback.offset(), 2.5);
}

void TestOverlayReaderView::longScriptScrollsAtTheSetSpeed() {
    Fixture f;
    f.library.createScript(QStringLiteral("Long"), longScript(1 << 20));
    QVERIFY(f.showLaidOut());
    // Makes sure that the end is far away, so neither the 120 points nor the 12 after them can be
    // cut short by it.
    QVERIFY(f.view->maxOffset() > 100000);
    f.playback.setSpeed(120);
    f.view->togglePlayback();
    QVERIFY(f.playback.isPlaying());
    f.frameAfter(0); // zero step after the start
    // Thirty frames of 1/30 second add up to one second, so a speed of 120 gives 120 points. The
    // small tolerance allows for rounding in the thirty additions.
    for (int i = 0; i < 30; ++i) {
        f.frameAfter(1.0 / 30);
    }
    QVERIFY(qAbs(f.playback.offset() - 120.0) < 1e-6);
    QCOMPARE(f.view->displayedOffset(), f.playback.offset());
    QCOMPARE(f.view->textLayer()->offset(), f.playback.offset());
    // A late frame moves by at most 0.1 s of reading.
    f.frameAfter(2);
    // Two seconds are cut to 0.1, and 0.1 x 120 adds 12 points to the 120.
    QVERIFY(qAbs(f.playback.offset() - 132.0) < 1e-6);
    // Only the tiles around the viewport are drawn and kept, however long the text.
    f.view->repaint();
    QVERIFY(f.view->textLayer()->cachedTileCount() <= 6);
}

void TestOverlayReaderView::editingOrFontSizeRestarts() {
    Fixture f;
    const QUuid id = f.library.createScript(QStringLiteral("Talk"), longScript(5000));
    QVERIFY(f.showLaidOut());
    f.view->togglePlayback();
    f.frameAfter(0);
    f.frameAfter(0.1);
    QVERIFY(f.playback.offset() > 0);

    // The added words come at the very end, far from the reading place, and the script still
    // returns to the top and stops.
    f.library.updateScript(id, QStringLiteral("Talk"), longScript(5000) + QStringLiteral(" More."));
    QCOMPARE(f.playback.offset(), 0.0);
    QVERIFY(!f.playback.isPlaying());

    f.view->togglePlayback();
    f.frameAfter(0);
    f.frameAfter(0.1);
    QVERIFY(f.playback.offset() > 0);
    f.playback.setFontSize(f.playback.fontSize()); // the same size again changes nothing
    QVERIFY(f.playback.isPlaying());
    f.playback.setFontSize(40);
    QCOMPARE(f.playback.offset(), 0.0);
    QVERIFY(!f.playback.isPlaying());
    // The offset is reset at once, but the layout in the new size may follow later and can be null
    // until then, hence the null check and the wait.
    QTRY_VERIFY(f.view->textLayer()->textLayout() && f.view->textLayer()->textLayout()->font().pixelSize() == 40);
}

void TestOverlayReaderView::wheelTicksNudge() {
    Fixture f;
    f.library.createScript(QStringLiteral("Talk"), longScript(20000));
    ReaderPanel panel;
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout hands this view to the panel, which deletes it. The panel is declared after the
    // fixture, so the view is gone before the library, playback and settings it points to.
    auto* view = new OverlayReaderView(&f.library, &f.playback, &f.settings);
    layout->addWidget(view);
    QObject::connect(&panel, &ReaderPanel::scrollDeltas, view, &OverlayReaderView::scrollBy);
    panel.resize(600, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_VERIFY(view->configured());

    const auto wheel = [&](QPoint pixel, QPoint angle) {
        QWheelEvent event(QPointF(300, 200), panel.mapToGlobal(QPointF(300, 200)), pixel, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent to the native window and not to a widget, so the event takes the panel's own route
        // to scrollDeltas, as a real wheel would.
        QCoreApplication::sendEvent(panel.windowHandle(), &event);
    };
    wheel({}, {0, -120});
    // One notch is an angle of 120 and moves 16 points. A negative angle moves forward in the
    // text.
    QCOMPARE(f.playback.offset(), 16.0);
    // When a pixel delta is present it is used and the angle is ignored: 16 + 5 = 21.
    wheel({0, -5}, {0, -50});
    QCOMPARE(f.playback.offset(), 21.0);
    // Three notches back are 48 points, and 21 - 48 would be -27, so the offset stops at 0.
    wheel({}, {0, 360});
    QCOMPARE(f.playback.offset(), 0.0); // never above the top
    // Nudging to the very end does not finish; nudging back from a finished end clears it.
    f.playback.nudge(1e9, view->maxOffset());
    QCOMPARE(f.playback.offset(), view->maxOffset());
    QVERIFY(!f.playback.isFinished());
}

void TestOverlayReaderView::textShorterThanTheViewportNeverAdvances() {
    Fixture f;
    f.library.createScript(QStringLiteral("Short"), QStringLiteral("Hello."));
    f.playback.setVoiceMode(VoiceMode::followSpeech);
    f.playback.setVoiceReady(true);
    QVERIFY(f.showLaidOut());
    QCOMPARE(f.view->maxOffset(), 0.0);
    f.view->togglePlayback();
    QCOMPARE(f.view->playbackStatus(), QStringLiteral("Listening"));
    // In this mode speech is what lets the text move, so from here on the empty range alone holds
    // it still.
    f.playback.setIsSpeaking(true);
    f.frameAfter(0);
    f.frameAfter(0.1);
    QCOMPARE(f.playback.offset(), 0.0);
    // With a range of 0 the offset is at its start and its end together, and that must not count
    // as finished.
    QVERIFY(!f.playback.isFinished());
}

void TestOverlayReaderView::resizingKeepsTheReadingPlace() {
    Fixture f;
    f.library.createScript(QStringLiteral("Talk"), longScript(20000));
    QVERIFY(f.showLaidOut({700, 400}));
    const double range = f.view->maxOffset();
    // The offset starts at 0, so this puts it exactly a quarter into the range.
    f.playback.nudge(range / 4, range);
    // Narrower: the text wraps into more lines and the range grows; the place stays a quarter in.
    f.view->resize(420, 400);
    QTRY_VERIFY(f.view->maxOffset() > range * 1.2);
    // The share of the range is kept, not the number of points. If the range grew from 1000 to
    // 1300, the offset would go from 250 to 325.
    QVERIFY(qAbs(f.playback.offset() / f.view->maxOffset() - 0.25) < 1e-9);
}

void TestOverlayReaderView::heightOnlyResizesKeepTheReadingPlace() {
    Fixture f;
    f.library.createScript(QStringLiteral("Talk"), longScript(20000));
    QVERIFY(f.showLaidOut({600, 400}));
    const double range = f.view->maxOffset();
    f.playback.nudge(range / 4, range);
    const double start = f.playback.offset();
    // Comparing the viewport height as well makes sure that the view has taken in the resize,
    // since the old range would also give a quarter.
    const auto placeIsAQuarterIn = [&f](int height) {
        return f.view->viewportHeight() == height && qAbs(f.playback.offset() / f.view->maxOffset() - 0.25) < 1e-9;
    };

    // Taller in one step: the paddings grow with the height, so the range changes; the place stays a quarter in.
    f.view->resize(600, 800);
    QTRY_VERIFY(placeIsAQuarterIn(800));
    // The width is unchanged, so the text is as tall as before. The paddings grow by less than the
    // 400 points the viewport gains, and the range shrinks.
    QVERIFY(f.view->maxOffset() < range);

    // Dragged shorter and taller again in 10-point steps, as a resize by the mouse does: nothing drifts.
    for (int height = 790; height >= 400; height -= 10) {
        f.view->resize(600, height);
        QVERIFY2(placeIsAQuarterIn(height), qPrintable(QString::number(height)));
    }
    for (int height = 410; height <= 800; height += 10) {
        f.view->resize(600, height);
        QVERIFY2(placeIsAQuarterIn(height), qPrintable(QString::number(height)));
    }
    f.view->resize(600, 400);
    QVERIFY(placeIsAQuarterIn(400));
    QVERIFY(qAbs(f.playback.offset() - start) < 1e-6);
}

void TestOverlayReaderView::toggleAction() {
    Fixture f;
    f.library.createScript(QStringLiteral("Talk"), longScript(5000));
    QVERIFY(f.showLaidOut());
    int prepared = 0;
    bool allow = false;
    // The hook is asked before play starts, and its answer decides. Counting the calls shows when
    // it was asked as well as what came of it.
    f.view->setPrepareToPlay([&] {
        ++prepared;
        return allow;
    });
    QTest::mouseClick(f.view->chrome()->playButton(), Qt::LeftButton);
    QCOMPARE(prepared, 1);
    QVERIFY(!f.playback.isPlaying());
    allow = true;
    QTest::keyClick(f.view.get(), Qt::Key_Space);
    QCOMPARE(prepared, 2);
    QVERIFY(f.playback.isPlaying());
    QTest::keyClick(f.view.get(), Qt::Key_Space); // pausing asks nothing
    QCOMPARE(prepared, 2);
    QVERIFY(!f.playback.isPlaying());

    // A finished script restarts from the top.
    f.playback.toggle();
    f.frameAfter(0);
    f.playback.setSpeed(180);
    // At 180 points per second a frame of 0.1 moves 18 points, the most the clock allows, so the
    // loop reaches the end in few rounds.
    while (!f.playback.isFinished()) {
        f.frameAfter(0.1);
    }
    // The picture changes to a restart arrow, while the tooltip keeps saying Play.
    QCOMPARE(f.view->chrome()->playButton()->symbol(), QStringLiteral("arrow.counterclockwise"));
    QCOMPARE(f.view->chrome()->playButton()->toolTip(), QStringLiteral("Play"));
    QCOMPARE(f.view->playbackStatus(), QStringLiteral("Finished"));
    // Play from the finished state rewinds first. Otherwise the offset would still be at the end
    // and there would be nothing left to read.
    f.view->togglePlayback();
    QVERIFY(f.playback.isPlaying());
    QCOMPARE(f.playback.offset(), 0.0);

    QSignalSpy closing(f.view.get(), &OverlayReaderView::closeRequested);
    QSignalSpy collapsing(f.view.get(), &OverlayReaderView::collapseRequested);
    QTest::keyClick(f.view.get(), Qt::Key_Escape);
    QTest::mouseClick(f.view->chrome()->collapseButton(), Qt::LeftButton, {}, QPoint(13, 13));
    QCOMPARE(closing.size(), 1);
    QCOMPARE(collapsing.size(), 1);
}

void TestOverlayReaderView::controlsShowByPolicy() {
    Fixture f;
    f.library.createScript(QStringLiteral("Talk"), longScript(5000));
    QVERIFY(f.showLaidOut());
    // The real pointer may rest over the window when it opens and would count as activity, so it
    // is cleared before the policy is checked.
    f.view->interaction()->clearPointer();
    QVERIFY(f.view->controlsVisible()); // stopped
    f.view->togglePlayback();
    QVERIFY(!f.view->controlsVisible()); // playing, untouched
    QCOMPARE(f.view->controlsOpacity(), 0.0);
    // Invisible controls must not catch clicks meant for the reader below them, so the chrome lets
    // mouse events through while it is hidden.
    QVERIFY(f.view->chrome()->testAttribute(Qt::WA_TransparentForMouseEvents));

    QTest::mouseMove(f.view->interaction(), QPoint(300, 200));
    QVERIFY(f.view->controlsVisible());
    QCOMPARE(f.view->controlsOpacity(), 1.0);
    QVERIFY(!f.view->chrome()->testAttribute(Qt::WA_TransparentForMouseEvents));
    f.view->interaction()->clearPointer();
    QVERIFY(!f.view->controlsVisible());

    // Moves over a control still count as pointer activity.
    QTest::mouseMove(f.view->chrome()->transportBar(), QPoint(20, 10));
    QVERIFY(f.view->interaction()->pointerActive());
    f.view->interaction()->clearPointer();

    // A voice mode waiting for the microphone keeps them up, with the notice.
    f.playback.setVoiceMode(VoiceMode::followSpeech);
    // The script is still playing and the pointer is idle, so the missing microphone alone brings
    // the controls back.
    QVERIFY(f.view->controlsVisible());
    QVERIFY(f.view->chrome()->microphoneNotice()->isVisible());
    f.playback.setVoiceReady(true);
    QVERIFY(!f.view->controlsVisible());
    QVERIFY(!f.view->chrome()->microphoneNotice()->isVisible());

    // Dragging the speed slider keeps them up (its handle sits in the middle at 95).
    f.playback.setSpeed(95);
    QTest::mouseMove(f.view->interaction(), QPoint(300, 200));
    QTest::mousePress(f.view->chrome()->speedSlider(), Qt::LeftButton, {},
                      f.view->chrome()->speedSlider()->rect().center());
    // With the pointer cleared, the drag is the one reason left for the controls to stay.
    // Releasing the slider below hides them at once.
    f.view->interaction()->clearPointer();
    QVERIFY(f.view->chrome()->isAdjustingSpeed());
    QVERIFY(f.view->controlsVisible());
    QTest::mouseRelease(f.view->chrome()->speedSlider(), Qt::LeftButton, {},
                        f.view->chrome()->speedSlider()->rect().center());
    QVERIFY(!f.view->controlsVisible());
}

void TestOverlayReaderView::controlsFadeOut() {
    Fixture f;
    f.view->setReduceMotion(false);
    f.library.createScript(QStringLiteral("Talk"), longScript(5000));
    QVERIFY(f.showLaidOut());
    f.view->interaction()->clearPointer();
    f.view->togglePlayback();
    QVERIFY(!f.view->controlsVisible());
    // controlsVisible gives the state aimed at, while controlsOpacity follows it over time. It is
    // read here before the event loop has run, so the fade has barely begun.
    QVERIFY(f.view->controlsOpacity() > 0.5); // still fading
    QTRY_COMPARE(f.view->controlsOpacity(), 0.0);
}

void TestOverlayReaderView::status_data() {
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("speaking");
    QTest::addColumn<QString>("status");
    // The modes travel through the table as plain ints and are cast back in the test.
    const int off = int(VoiceMode::off);
    const int follow = int(VoiceMode::followSpeech);
    const int pause = int(VoiceMode::pauseWhileSpeaking);
    // The rows fix which state wins. Finished and paused are tested with a ready microphone and
    // speech, so they have to come before anything the voice mode says.
    QTest::newRow("finished") << false << true << follow << true << true << "Finished";
    QTest::newRow("paused") << false << false << follow << true << true << "Paused";
    QTest::newRow("following") << true << false << follow << true << true << "Following";
    QTest::newRow("listening") << true << false << follow << true << false << "Listening";
    QTest::newRow("follow, no microphone") << true << false << follow << false << false << "Requesting microphone…";
    // Speech is flagged but the microphone is not ready, so its status text is shown and not the
    // pause for voice.
    QTest::newRow("pause, no microphone") << true << false << pause << false << true << "Requesting microphone…";
    QTest::newRow("paused for voice") << true << false << pause << true << true << "Paused for voice";
    QTest::newRow("pause mode, silent") << true << false << pause << true << false << "Reading";
    // With voice control off, neither the missing microphone nor the speech changes the status.
    QTest::newRow("off") << true << false << off << false << true << "Reading";
}

void TestOverlayReaderView::status() {
    QFETCH(bool, playing);
    QFETCH(bool, finished);
    QFETCH(int, mode);
    QFETCH(bool, ready);
    QFETCH(bool, speaking);
    QFETCH(QString, status);
    Fixture f;
    f.playback.setVoiceMode(VoiceMode(mode));
    // While a voice mode waits for the microphone, the reader shows this text as it was set.
    f.playback.setMicrophoneStatus(QStringLiteral("Requesting microphone…"));
    f.playback.setVoiceReady(ready);
    f.playback.setIsSpeaking(speaking);
    f.playback.setIsFinished(finished);
    f.playback.setIsPlaying(playing);
    QCOMPARE(f.view->playbackStatus(), status);
    // Screen readers get the same status through the play button, so the two must not drift apart.
    QCOMPARE(f.view->chrome()->playButton()->accessibleDescription(), status);
}

// Pins the measurements for a 500 by 400 reader at the default font size. A change to either size
// or to the default font moves these numbers.
void TestOverlayReaderView::layoutNumbers() {
    Fixture f;
    f.library.createScript(QStringLiteral("Talk"), longScript(3000));
    QVERIFY(f.showLaidOut({500, 400}));
    const ReaderTextLayer& text = *f.view->textLayer();
    QCOMPARE(text.horizontalPadding(), 40.0);
    QCOMPARE(text.topPadding(), 80.0);
    QCOMPARE(text.bottomPadding(), 232.0);
    QVERIFY(qFuzzyCompare(text.lineSpacing(), 9.6));
    // The text gets what the two side paddings leave: 500 - 2 x 40 = 420.
    QCOMPARE(text.textLayout()->width(), 420.0);
    // Line spacing is a gap added below the line height, not the whole distance from line to line.
    QVERIFY(qFuzzyCompare(text.textLayout()->lineTop(1) - text.textLayout()->lineTop(0),
                          text.textLayout()->lineHeight(0) + 9.6));
    QCOMPARE(f.view->contentHeight(), 80 + text.textLayout()->height() + 232);
    // The range is the content height less the viewport. A text 1000 points tall would give 80 +
    // 1000 + 232 = 1312 of content and a range of 912.
    QCOMPARE(f.view->maxOffset(), f.view->contentHeight() - 400);
    QVERIFY(qFuzzyCompare(f.view->markers()->centerY(), 99.2));
    QVERIFY(qFuzzyCompare(f.view->markers()->markerSize(), 10.24));
}

// Widgets need a full application object, unlike a test that runs without windows.
QTEST_MAIN(TestOverlayReaderView)
#include "tst_overlayreaderview.moc"
