/*
 * Checks how the controller swaps the reader panel and the small chip, where it places them, and
 * what it stores of their positions. Tests write frames as text into the settings, choose the list
 * of screens, call show, collapse or close, and compare the resulting windows and settings. Stored
 * frames have y growing upward from the lower left corner, while Qt's own moves and mouse events
 * have y growing downward, so expected values often flip the sign. The panel exists after the
 * first show and the chip after the first collapse from a visible reader. Both are then reused.
 */
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "reader/OverlayReaderView.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderChipControlView.h"
#include "reader/ReaderChipPanel.h"
#include "reader/ReaderChipView.h"
#include "reader/ReaderClock.h"
#include "reader/ReaderPanel.h"
#include "settings/SettingsStore.h"
#include "workspace/EditorDraftRegistry.h"

#include "TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quillora;

namespace {

// Tests read and write the settings directly under these keys. Frames are stored as "{{x, y},
// {width, height}}" and the chip's origin as "{x, y}".
constexpr auto kFrameKey = "quillora.mac.reader.frame";
constexpr auto kChipOriginKey = "quillora.mac.reader.chipOrigin";

// A controller over its own library and settings, with screens the test chooses (y-up visible frames).
struct Fixture {
    Fixture()
        : settings(folder.filePath("settings.ini"), QSettings::IniFormat)
        , library(folder.path()) {
        controller = std::make_unique<OverlayWindowController>(&library, &playback, &settings);
        // The list is read anew whenever the controller asks, so a test can add or remove screens
        // between two shows.
        controller->setScreenFramesSource([this] { return screens; });
    }
    // The registry is shared by the whole program. Clearing the hook keeps a later test from
    // calling a lambda whose local variables are gone.
    ~Fixture() { EditorDraftRegistry::shared().setSaveCurrent({}); }

    [[nodiscard]] QString stored(const char* key) const { return settings.value(QLatin1String(key)).toString(); }
    void store(const char* key, const QString& text) { settings.setValue(QLatin1String(key), text); }
    // The panel must exist, so call this after the first show. The result is in y-up coordinates,
    // not those of QWidget::geometry.
    [[nodiscard]] QRectF panelFrame() const { return OverlayWindowController::frameOf(*controller->panel()); }
    // Valid after the first collapse, since the chip does not exist before it.
    [[nodiscard]] QPointF chipOrigin() const {
        const QRectF frame = OverlayWindowController::frameOf(*controller->chip());
        return {frame.x(), frame.y()};
    }
    // Shows the reader at a y-up frame and collapses it to the chip.
    void collapseFrom(const QRectF& readerFrame) {
        // The frame has to be stored before show, which reads it when it places the panel.
        // QRectF(100, 100, 560, 340) becomes "{{100, 100}, {560, 340}}".
        store(kFrameKey, QStringLiteral("{{%1, %2}, {%3, %4}}")
                             .arg(readerFrame.x())
                             .arg(readerFrame.y())
                             .arg(readerFrame.width())
                             .arg(readerFrame.height()));
        controller->show();
        // Collapsing works from a visible reader, so the show above is needed for the chip to
        // appear.
        controller->collapse();
    }

    test::TempFolder folder;
    SettingsStore settings;
    ScriptLibrary library;
    PlaybackController playback;
    QList<QRectF> screens{QRectF(0, 0, 1440, 900)};
    // Declared last so that it is destroyed first, while the library, playback and settings it
    // points to are still there.
    std::unique_ptr<OverlayWindowController> controller;
};

// Sends a press, one drag to `moved` (Qt coordinates, relative to the press) and a release to the chip.
void dragChip(ReaderChipControlView* control, QPoint moved) {
    // The middle of the 40 by 40 chip, well away from its edges.
    const QPointF local(20, 20);
    const QPointF start = control->mapToGlobal(local);
    // The global points are worked out before anything is sent. They stay right even if the chip
    // moves under the pointer during the drag, when a local point would have shifted with it.
    const QPointF end = start + QPointF(moved);
    QMouseEvent press(QEvent::MouseButtonPress, local, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    // A move event names no button as its cause and lists the left one as held, which is how Qt
    // describes a drag.
    QMouseEvent drag(QEvent::MouseMove, local + QPointF(moved), end, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(control, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(moved), end, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(control, &release);
}

// Finds an entry by its exact text without opening the menu. It returns null when there is none,
// so callers check the result before they use it.
QAction* menuAction(ReaderChipControlView* control, const QString& text) {
    for (QAction* action : control->contextMenu()->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

class TestOverlayWindowController : public QObject {
    Q_OBJECT
private slots:
    void closeBeforeAnyShowDoesNothing();
    void showMakesThePanelOnceAndAnnouncesIt();
    void closeOnAHiddenPanelStillPausesAndAnnounces();
    void collapseOnAHiddenPanelDoesNothing();
    void collapseSwapsTheReaderForTheChip();
    void defaultFrameSitsBelowTheTopOfThePrimaryScreen();
    void defaultFrameWithoutScreensStartsAtTheOrigin();
    void storedFrameIsFitted_data();
    void storedFrameIsFitted();
    void damagedStoredFrameOpensWhereANewReaderWould_data();
    void damagedStoredFrameOpensWhereANewReaderWould();
    void readerOnAScreenThatWentAwayComesBack();
    void movesAndResizesAreStored();
    void chipPlacement_data();
    void chipPlacement();
    void chipDrag_data();
    void chipDrag();
    void chipMenuOpensAndClosesTheReader();
    void readerViewIsWiredToTheController();
    void windowsAreFloatingPanelsThatTakeNoFocus();
    void appearanceChangesReachTheReaderAndTheChip();
    void readerIsTransparentOutsideItsRoundedCorners();
};

void TestOverlayWindowController::closeBeforeAnyShowDoesNothing() {
    Fixture f;
    f.playback.setIsPlaying(true);
    QSignalSpy closed(f.controller.get(), &OverlayWindowController::readerDidClose);
    // Without a panel there is nothing to close: playback goes on and no signal is sent.
    f.controller->close();
    QCOMPARE(closed.size(), 0);
    QVERIFY(f.playback.isPlaying());
    QVERIFY(!f.controller->panel());
    QVERIFY(!f.controller->chip());
}

void TestOverlayWindowController::showMakesThePanelOnceAndAnnouncesIt() {
    Fixture f;
    QSignalSpy shown(f.controller.get(), &OverlayWindowController::readerDidShow);
    f.controller->show();
    ReaderPanel* panel = f.controller->panel();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(shown.size(), 1);
    f.controller->close();
    QVERIFY(!panel->isVisible());
    f.controller->show();
    // The same panel comes back after a close, so a pointer to it stays good for the controller's
    // lifetime.
    QCOMPARE(f.controller->panel(), panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(shown.size(), 2);
    QVERIFY(!f.controller->chip());
}

// Once the panel exists, close pauses and announces even when the panel is already hidden. This is
// what lets the reader be closed from the chip.
void TestOverlayWindowController::closeOnAHiddenPanelStillPausesAndAnnounces() {
    Fixture f;
    f.controller->show();
    f.controller->close();
    QSignalSpy closed(f.controller.get(), &OverlayWindowController::readerDidClose);
    f.playback.setIsPlaying(true);
    f.controller->close();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!f.playback.isPlaying());
    QVERIFY(!f.controller->panel()->isVisible());
}

void TestOverlayWindowController::collapseOnAHiddenPanelDoesNothing() {
    Fixture f;
    // Covers both ways of having no visible reader: never made here, and made but closed below.
    // Neither may pause playback or create a chip.
    f.controller->collapse();
    QVERIFY(!f.controller->panel());
    f.controller->show();
    f.controller->close();
    QSignalSpy closed(f.controller.get(), &OverlayWindowController::readerDidClose);
    f.playback.setIsPlaying(true);
    f.controller->collapse();
    QCOMPARE(closed.size(), 0);
    QVERIFY(f.playback.isPlaying());
    QVERIFY(!f.controller->chip());
}

void TestOverlayWindowController::collapseSwapsTheReaderForTheChip() {
    Fixture f;
    f.controller->show();
    f.playback.setIsPlaying(true);
    QSignalSpy closed(f.controller.get(), &OverlayWindowController::readerDidClose);
    f.controller->collapse();
    // A collapse counts as a close for listeners, so it sends readerDidClose and pauses, although
    // the chip stays on screen.
    QCOMPARE(closed.size(), 1);
    QVERIFY(!f.playback.isPlaying());
    QVERIFY(!f.controller->panel()->isVisible());
    QVERIFY(f.controller->chip());
    QVERIFY(f.controller->chip()->isVisible());

    // Any show puts the chip away; a close does too.
    ReaderChipPanel* chip = f.controller->chip();
    f.controller->show();
    QVERIFY(!chip->isVisible());
    f.controller->collapse();
    QCOMPARE(f.controller->chip(), chip);
    QVERIFY(chip->isVisible());
    f.controller->close();
    QVERIFY(!chip->isVisible());
    QVERIFY(!f.controller->panel()->isVisible());
}

void TestOverlayWindowController::defaultFrameSitsBelowTheTopOfThePrimaryScreen() {
    Fixture f;
    f.screens = {QRectF(0, 40, 1440, 860), QRectF(-1920, 0, 1920, 1080)};
    f.controller->show();
    // Centred on the first screen's visible frame, 38 points below its top (900).
    QCOMPARE(f.panelFrame(), QRectF(440, 522, 560, 340));
    // The frame may be written after show has returned, so the test waits for the stored text.
    QTRY_COMPARE(f.stored(kFrameKey), QStringLiteral("{{440, 522}, {560, 340}}"));
}

void TestOverlayWindowController::defaultFrameWithoutScreensStartsAtTheOrigin() {
    Fixture f;
    f.screens.clear();
    f.controller->show();
    // Without a screen there is nothing to centre on, but the reader still opens at its default
    // size.
    QCOMPARE(f.panelFrame(), QRectF(0, 0, 560, 340));
}

void TestOverlayWindowController::storedFrameIsFitted_data() {
    QTest::addColumn<QList<QRectF>>("screens");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRectF>("expected");
    const QList<QRectF> laptop{QRectF(0, 0, 1440, 900)};
    const QList<QRectF> withSmall{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 400, 300)};
    QTest::newRow("on a screen") << laptop << "{{100, 200}, {560, 340}}" << QRectF(100, 200, 560, 340);
    // Off every screen, the reader opens where a new one would, at its stored size.
    QTest::newRow("on an unplugged screen") << laptop << "{{2000, 100}, {560, 340}}" << QRectF(440, 522, 560, 340);
    // The stored size is kept and placed by the rule for a new reader: x is (1440 - 400) / 2 = 520
    // and y is 900 - 38 - 200 = 662.
    QTest::newRow("on an unplugged screen, smaller")
        << laptop << "{{-900, 100}, {400, 200}}" << QRectF(520, 662, 400, 200);
    // 2000 by 1200 is cut to the screen's 1440 by 900, which leaves (0, 0) as the one origin that
    // fits.
    QTest::newRow("on an unplugged screen, larger than this one")
        << laptop << "{{3000, 0}, {2000, 1200}}" << QRectF(0, 0, 1440, 900);
    // The frame spans x from 1640 to 2200 and so touches the small screen alone, which ends at
    // 1840. It is cut to 400 by 300 and fills that screen.
    QTest::newRow("half on a smaller screen") << withSmall << "{{1640, 100}, {560, 340}}" << QRectF(1440, 0, 400, 300);
    // Its top would be at 700 + 340 = 1040, so it moves down to 900 - 340 = 560 and keeps its x
    // and its size.
    QTest::newRow("crossing the top") << laptop << "{{100, 700}, {560, 340}}" << QRectF(100, 560, 560, 340);
    // The origin is rounded to whole points: 100.4 to 100 and 200.6 to 201.
    QTest::newRow("fractional") << laptop << "{{100.4, 200.6}, {560, 340}}" << QRectF(100, 201, 560, 340);
}

void TestOverlayWindowController::storedFrameIsFitted() {
    QFETCH(QList<QRectF>, screens);
    QFETCH(QString, stored);
    QFETCH(QRectF, expected);
    Fixture f;
    f.screens = screens;
    f.store(kFrameKey, stored);
    f.controller->show();
    QCOMPARE(f.panelFrame(), expected);
    // A second show fits the frame the panel has now, which changes nothing more.
    f.controller->close();
    f.controller->show();
    QCOMPARE(f.panelFrame(), expected);
}

void TestOverlayWindowController::damagedStoredFrameOpensWhereANewReaderWould_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("no numbers") << "somewhere nice";
    // Text that parses in part is treated like text that does not parse at all, so the stored
    // origin is not used without a size.
    QTest::newRow("origin only") << "{{100, 200}}";
    // A width alone is not enough. A height of 0 would give a reader nobody could see.
    QTest::newRow("no height") << "{{100, 200}, {560, 0}}";
    QTest::newRow("empty") << "";
}

void TestOverlayWindowController::damagedStoredFrameOpensWhereANewReaderWould() {
    QFETCH(QString, stored);
    Fixture f;
    f.store(kFrameKey, stored);
    f.controller->show();
    QCOMPARE(f.panelFrame(), QRectF(440, 522, 560, 340));
    QVERIFY(f.controller->panel()->isVisible());
    // The place it opened at replaces the damaged text.
    QTRY_COMPARE(f.stored(kFrameKey), QStringLiteral("{{440, 522}, {560, 340}}"));
}

void TestOverlayWindowController::readerOnAScreenThatWentAwayComesBack() {
    Fixture f;
    f.screens = {QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)};
    f.store(kFrameKey, QStringLiteral("{{2000, 300}, {600, 400}}"));
    f.controller->show();
    QCOMPARE(f.panelFrame(), QRectF(2000, 300, 600, 400));
    f.controller->close();

    f.screens = {QRectF(0, 0, 1440, 900)};
    f.controller->show();
    // The hidden panel kept its frame on the second screen, and show fits it to the screens there
    // are now: x is (1440 - 600) / 2 = 420 and y is 900 - 38 - 400 = 462.
    QCOMPARE(f.panelFrame(), QRectF(420, 462, 600, 400));
}

void TestOverlayWindowController::movesAndResizesAreStored() {
    Fixture f;
    f.store(kFrameKey, QStringLiteral("{{100, 200}, {560, 340}}"));
    f.controller->show();
    ReaderPanel* panel = f.controller->panel();
    // Qt coordinates: 30 to the right and 20 down, which is 20 lower in stored coordinates.
    panel->move(panel->pos() + QPoint(30, 20));
    QTRY_COMPARE(f.stored(kFrameKey), QStringLiteral("{{130, 180}, {560, 340}}"));
    panel->resize(600, 300);
    // Qt keeps the top edge in place when a window is resized. That edge is at 180 + 340 = 520, so
    // a height of 300 puts the stored lower edge at 220.
    QTRY_COMPARE(f.stored(kFrameKey), QStringLiteral("{{130, 220}, {600, 300}}"));
}

void TestOverlayWindowController::chipPlacement_data() {
    QTest::addColumn<QList<QRectF>>("screens");
    QTest::addColumn<QString>("storedOrigin");
    QTest::addColumn<QPointF>("expected");
    const QList<QRectF> laptop{QRectF(0, 0, 1440, 900)};
    // The reader's right edge is at 660 and its top at 440. Less the chip's 40 points each way,
    // that gives (620, 400).
    QTest::newRow("inside the reader's top-right corner") << laptop << QString() << QPointF(620, 400);
    QTest::newRow("where it was left") << laptop << "{50, 60}" << QPointF(50, 60);
    // The chip still touches the screen, so it is pushed back just far enough: x to 1440 - 40 =
    // 1400 and y to 0.
    QTest::newRow("left across the screen's corner") << laptop << "{1420, -20}" << QPointF(1400, 0);
    // Nothing of the chip would be on a screen, so the stored place is dropped and it goes back to
    // the reader's corner.
    QTest::newRow("left off every screen") << laptop << "{5000, -20}" << QPointF(620, 400);
    // The second screen is in the list here and contains the stored origin, so the chip stays
    // where it was left.
    QTest::newRow("left on an unplugged screen")
        << QList<QRectF>{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)} << "{2000, 60}" << QPointF(2000, 60);
    // With no screens the stored place fits nowhere, and the chip takes the reader's corner again.
    QTest::newRow("no screens") << QList<QRectF>() << "{50, 60}" << QPointF(620, 400);
}

void TestOverlayWindowController::chipPlacement() {
    QFETCH(QList<QRectF>, screens);
    QFETCH(QString, storedOrigin);
    QFETCH(QPointF, expected);
    Fixture f;
    f.screens = screens;
    // A null string leaves the key unset, which is different from storing an empty text under it.
    if (!storedOrigin.isNull()) {
        f.store(kChipOriginKey, storedOrigin);
    }
    f.collapseFrom(QRectF(100, 100, 560, 340));
    QCOMPARE(f.chipOrigin(), expected);
}

void TestOverlayWindowController::chipDrag_data() {
    QTest::addColumn<QPoint>("moved");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QPointF>("chipOrigin");
    // Qt's y grows downward, the stored origin's upward.
    QTest::newRow("2 points") << QPoint(2, 0) << true << QPointF(620, 400);
    // The straight distance is about 2.83, still below 3, so this counts as a click although the
    // two axes add up to 4.
    QTest::newRow("2 by 2 points") << QPoint(2, 2) << true << QPointF(620, 400);
    QTest::newRow("3 points") << QPoint(3, 0) << false << QPointF(623, 400);
    // Up is negative in Qt and positive in the stored origin, so -3 turns 400 into 403.
    QTest::newRow("3 points up") << QPoint(0, -3) << false << QPointF(620, 403);
    QTest::newRow("far") << QPoint(-100, 50) << false << QPointF(520, 350);
}

void TestOverlayWindowController::chipDrag() {
    QFETCH(QPoint, moved);
    QFETCH(bool, opens);
    QFETCH(QPointF, chipOrigin);
    Fixture f;
    f.collapseFrom(QRectF(100, 100, 560, 340));
    // The expected origins in the table are worked out from this starting place, so it is checked
    // before the drag.
    QCOMPARE(f.chipOrigin(), QPointF(620, 400));
    QSignalSpy shown(f.controller.get(), &OverlayWindowController::readerDidShow);

    dragChip(f.controller->chipView()->control(), moved);

    // A press that hardly moves opens the reader and hides the chip. A longer one moves the chip
    // and leaves the reader closed.
    QCOMPARE(shown.size(), opens ? 1 : 0);
    QCOMPARE(f.controller->panel()->isVisible(), opens);
    QCOMPARE(f.controller->chip()->isVisible(), !opens);
    QCOMPARE(f.chipOrigin(), chipOrigin);
    if (!opens) {
        // The chip's new place is also stored, as in "{623, 400}", so the next collapse can use
        // it.
        QTRY_COMPARE(f.stored(kChipOriginKey), QStringLiteral("{%1, %2}").arg(chipOrigin.x()).arg(chipOrigin.y()));
    }
}

void TestOverlayWindowController::chipMenuOpensAndClosesTheReader() {
    Fixture f;
    f.collapseFrom(QRectF(100, 100, 560, 340));
    ReaderChipControlView* control = f.controller->chipView()->control();
    // Separators would count as actions too, so the menu holds these two entries and nothing else.
    QCOMPARE(control->contextMenu()->actions().size(), 2);
    QAction* open = menuAction(control, QStringLiteral("Open Reader"));
    QAction* close = menuAction(control, QStringLiteral("Close Reader"));
    QVERIFY(open && close);
    QVERIFY(open->shortcut().isEmpty() && close->shortcut().isEmpty());

    QSignalSpy shown(f.controller.get(), &OverlayWindowController::readerDidShow);
    open->trigger();
    QCOMPARE(shown.size(), 1);
    QVERIFY(f.controller->panel()->isVisible());
    QVERIFY(!f.controller->chip()->isVisible());

    f.controller->collapse();
    // The collapse above sends readerDidClose itself, so the spy is created after it and counts
    // the menu's close alone.
    QSignalSpy closed(f.controller.get(), &OverlayWindowController::readerDidClose);
    // The reader is already hidden here, but closing it from the chip still has to stop playback.
    f.playback.setIsPlaying(true);
    close->trigger();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!f.playback.isPlaying());
    QVERIFY(!f.controller->panel()->isVisible());
    QVERIFY(!f.controller->chip()->isVisible());
}

void TestOverlayWindowController::readerViewIsWiredToTheController() {
    Fixture f;
    f.library.createScript(QStringLiteral("Talk"), QStringLiteral("Hello there.\nAnd welcome."));
    f.controller->show();
    OverlayReaderView* view = f.controller->readerView();
    QVERIFY(view);
    QCOMPARE(view->parentWidget(), f.controller->panel());
    QVERIFY(view->clock()->isRunning());

    // The editor's save hook decides whether the reader's play button plays.
    bool allowed = false;
    int saves = 0;
    // The hook's answer reaches the reader as its permission to play. The fixture's destructor
    // removes it again, because it refers to locals of this test.
    EditorDraftRegistry::shared().setSaveCurrent([&] {
        ++saves;
        return allowed;
    });
    view->togglePlayback();
    QCOMPARE(saves, 1);
    QVERIFY(!f.playback.isPlaying());
    allowed = true;
    view->togglePlayback();
    QVERIFY(f.playback.isPlaying());

    // The view's collapse and close buttons reach the controller.
    emit view->collapseRequested();
    QVERIFY(f.controller->chip() && f.controller->chip()->isVisible());
    // Hiding the panel stops the frames as well, and the next show starts them again.
    QVERIFY(!view->clock()->isRunning());
    f.controller->show();
    QVERIFY(view->clock()->isRunning());
    emit view->closeRequested();
    QVERIFY(!f.controller->panel()->isVisible());
    QVERIFY(!view->clock()->isRunning());
}

void TestOverlayWindowController::windowsAreFloatingPanelsThatTakeNoFocus() {
    Fixture f;
    f.collapseFrom(QRectF(100, 100, 560, 340));
    const Qt::WindowFlags expected =
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    // The casts give both pointers one type, which a braced list in a loop needs.
    for (QWidget* window :
         {static_cast<QWidget*>(f.controller->panel()), static_cast<QWidget*>(f.controller->chip())}) {
        // Masking with the expected flags lets a window carry further ones, such as the chip's
        // refusal of focus.
        QCOMPARE(window->windowFlags() & expected, expected);
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
        // Closed windows are shown again later, and the controller keeps pointers to them, so Qt
        // must not delete them on close.
        QVERIFY(!window->testAttribute(Qt::WA_DeleteOnClose));
    }
    // The reader takes the keyboard when clicked, for Space and Escape; the chip never does.
    QVERIFY(!f.controller->panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(f.controller->chip()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QCOMPARE(f.controller->panel()->windowTitle(), QStringLiteral("Floating Reader"));
    QCOMPARE(f.controller->panel()->minimumSize(), QSize(300, 150));
    QCOMPARE(f.controller->chip()->windowTitle(), QStringLiteral("Quillora Reader Chip"));
    QCOMPARE(f.controller->chip()->size(), QSize(40, 40));
}

void TestOverlayWindowController::appearanceChangesReachTheReaderAndTheChip() {
    Fixture f;
    // Set before the first show, so the windows have to pick up the stored appearance when they
    // are made.
    f.settings.setValue(QStringLiteral("quillora.mac.appearance"), QStringLiteral("light"));
    f.collapseFrom(QRectF(100, 100, 560, 340));
    QCOMPARE(f.controller->chipView()->appearanceRaw(), QStringLiteral("light"));
    const QColor lightInk = f.controller->readerView()->palette().color(QPalette::Window);
    // Both windows already exist and the reader is hidden behind the chip, yet the change has to
    // reach both without another show.
    f.controller->setAppearanceRaw(QStringLiteral("dark"));
    QCOMPARE(f.controller->chipView()->appearanceRaw(), QStringLiteral("dark"));
    QVERIFY(f.controller->readerView()->palette().color(QPalette::Window) != lightInk);
}

void TestOverlayWindowController::readerIsTransparentOutsideItsRoundedCorners() {
    Fixture f;
    f.controller->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.controller->panel()));
    const QImage image = f.controller->panel()->grab().toImage();
    // The points below are image pixels, so they are right only while the grab has one pixel per
    // point.
    QCOMPARE(image.size(), QSize(560, 340));
    // The four outermost pixels, plus one two points in from the top left that still lies outside
    // the curve.
    for (const QPoint corner : {QPoint(0, 0), QPoint(559, 0), QPoint(0, 339), QPoint(559, 339), QPoint(2, 2)}) {
        QCOMPARE(image.pixelColor(corner).alpha(), 0);
    }
    QVERIFY(image.pixelColor(280, 170).alpha() > 0);
    // Near the corner but inside the curve, so a rounding that cut away too much would fail here.
    QVERIFY(image.pixelColor(14, 5).alpha() > 0);
}

QTEST_MAIN(TestOverlayWindowController)
#include "tst_overlaywindowcontroller.moc"
