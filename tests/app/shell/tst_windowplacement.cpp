/*
 * Checks the two functions that place the workspace window, using plain rectangles so that no real
 * screens are needed. The fitted rows give a frame and the available screens and expect the frame
 * moved, or shrunk, onto one of them; the centred rows give a size and one screen. The same
 * minimum size applies throughout.
 */
#include "shell/WindowPlacement.h"

#include <QTest>

using namespace quillora;

namespace {

// Two screens side by side, the right one smaller and lower; each has a panel of 30 at its top.
const QRect kLeft(0, 30, 1920, 1050);
// Its right edge is at 1920 + 1366 = 3286 and its bottom at 330 + 738 = 1068, the limits behind
// the expected values.
const QRect kRight(1920, 330, 1366, 738);
const QSize kMinimum(920, 660);

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void fitted_data();
    void fitted();
    void centred_data();
    void centred();
};

void TestWindowPlacement::fitted_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("expected");
    const QList<QRect> both{kLeft, kRight};
    QTest::newRow("inside stays") << QRect(100, 100, 1040, 760) << both << QRect(100, 100, 1040, 760);
    // The left screen ends at 30 + 1050 = 1080, so the top moves to 1080 - 760 = 320.
    QTest::newRow("below the bottom edge moves up") << QRect(100, 600, 1040, 760) << both << QRect(100, 320, 1040, 760);
    QTest::newRow("under the panel moves down") << QRect(300, 0, 1040, 760) << both << QRect(300, 30, 1040, 760);
    QTest::newRow("mostly on the right screen goes wholly onto it")
        << QRect(1700, 400, 1040, 700) << both << QRect(1920, 368, 1040, 700);
    QTest::newRow("taller than the small screen shrinks to it")
        << QRect(2000, 330, 1040, 900) << both << QRect(2000, 330, 1040, 738);
    // The minimum wins over an 800 by 600 screen, so the window overhangs it from the top left
    // corner.
    QTest::newRow("never below the minimum")
        << QRect(2000, 400, 1040, 900) << QList<QRect>{QRect(1920, 330, 800, 600)} << QRect(1920, 330, 920, 660);
    QTest::newRow("on a screen that is gone goes to the primary one")
        << QRect(2200, 500, 1040, 760) << QList<QRect>{kLeft} << QRect(880, 320, 1040, 760);
    QTest::newRow("far off every screen") << QRect(-5000, -5000, 1040, 760) << both << QRect(0, 30, 1040, 760);
}

void TestWindowPlacement::fitted() {
    QFETCH(QRect, frame);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    QCOMPARE(windowplacement::fitted(frame, screens, kLeft, kMinimum), expected);
}

void TestWindowPlacement::centred_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("primary");
    QTest::addColumn<QRect>("expected");
    // Left is (1920 - 1040) / 2 = 440; top is 30 + (1050 - 760) / 2 = 175.
    QTest::newRow("room to spare") << QSize(1040, 760) << kLeft << QRect(440, 175, 1040, 760);
    QTest::newRow("taller than the screen") << QSize(1040, 760) << QRect(0, 0, 1366, 738) << QRect(163, 0, 1040, 738);
}

void TestWindowPlacement::centred() {
    QFETCH(QSize, frame);
    QFETCH(QRect, primary);
    QFETCH(QRect, expected);
    QCOMPARE(windowplacement::centred(frame, primary, kMinimum), expected);
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
