/*
 * Checks the geometry of a resizable reader window and the rule for showing its controls against
 * tables of worked numbers. Qt Test runs each _data slot first and then calls the slot of the same
 * base name once per row, so column names and types must agree between the two. The y axis points
 * up from a bottom-left origin, so a rectangle's y is its lower side. The frames passed in are
 * literals and the calls are static, so no state passes from one test to the next.
 */
#include "playback/ReaderChromePolicy.h"
#include "playback/ReaderWindowGeometry.h"

#include <QTest>

#include <limits>

using quillora::ReaderChromePolicy;
using quillora::ReaderResizeEdge;
using quillora::ReaderWindowGeometry;

namespace {

// Stands for "no edge" in the int columns. The edge values run from 0 to 7, so -1 cannot collide
// with one.
constexpr int none = -1;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

class TestReaderWindowGeometry : public QObject {
    Q_OBJECT
private slots:
    void edgeFlags();
    void hitTest_data();
    void hitTest();
    void resized_data();
    void resized();
    void fitted_data();
    void fitted();
    void chromeVisibility_data();
    void chromeVisibility();
};

void TestReaderWindowGeometry::edgeFlags() {
    // left, right, top, bottom for each case, in case order.
    const bool expected[8][4] = {
        {true, false, false, false}, {false, true, false, false}, {false, false, true, false},
        {false, false, false, true}, {true, false, true, false},  {false, true, true, false},
        {true, false, false, true},  {false, true, false, true},
    };
    // A failed QCOMPARE returns from the slot, so a longer edge list stops here before the loop
    // can read past the eight rows of expected.
    QCOMPARE(quillora::allReaderResizeEdges.size(), std::size_t(8));
    for (std::size_t i = 0; i < quillora::allReaderResizeEdges.size(); ++i) {
        const ReaderResizeEdge edge = quillora::allReaderResizeEdges[i];
        // The tables below carry edges as int and resized() casts them back, so the numeric values
        // must follow the array order for the expected rows to line up.
        QCOMPARE(int(edge), int(i));
        QCOMPARE(quillora::touchesLeft(edge), expected[i][0]);
        QCOMPARE(quillora::touchesRight(edge), expected[i][1]);
        QCOMPARE(quillora::touchesTop(edge), expected[i][2]);
        QCOMPARE(quillora::touchesBottom(edge), expected[i][3]);
    }
    // The rows below are worked out from these three constants. Changing one means recomputing the
    // hit-test, resize and fit tables too.
    QCOMPARE(ReaderWindowGeometry::minimumSize, QSizeF(300, 150));
    QCOMPARE(ReaderWindowGeometry::edgeBand, 8.0);
    QCOMPARE(ReaderWindowGeometry::cornerBand, 16.0);
}

void TestReaderWindowGeometry::hitTest_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("edge");

    // A 560 × 340 view, origin bottom-left.
    QTest::newRow("left") << QPointF(5, 170) << int(ReaderResizeEdge::left);
    // 555 is 5 away from the right side at 560, inside the 8-wide edge band, while y is far from
    // both corners.
    QTest::newRow("right") << QPointF(555, 170) << int(ReaderResizeEdge::right);
    QTest::newRow("bottom") << QPointF(280, 3) << int(ReaderResizeEdge::bottom);
    QTest::newRow("top") << QPointF(280, 335) << int(ReaderResizeEdge::top);
    // 10 from the left and 10 from the top: outside both 8-wide edge bands, yet a corner because
    // both distances are under 16.
    QTest::newRow("top left") << QPointF(10, 330) << int(ReaderResizeEdge::topLeft);
    QTest::newRow("top right") << QPointF(550, 330) << int(ReaderResizeEdge::topRight);
    QTest::newRow("bottom left") << QPointF(10, 10) << int(ReaderResizeEdge::bottomLeft);
    QTest::newRow("bottom right") << QPointF(550, 10) << int(ReaderResizeEdge::bottomRight);
    // 12 is under 16 horizontally, but a corner needs both axes in its band, and 12 is too far in
    // for the left edge.
    QTest::newRow("inside the corner band only") << QPointF(12, 170) << none;
    QTest::newRow("middle") << QPointF(280, 170) << none;
    // The view is half-open: x = 560 and y = 340 lie outside it, while 0 belongs to it on both
    // axes. A distance of zero is therefore not enough on the far sides.
    QTest::newRow("right side is outside") << QPointF(560, 170) << none;
    QTest::newRow("top side is outside") << QPointF(280, 340) << none;
    QTest::newRow("left side is inside") << QPointF(0, 170) << int(ReaderResizeEdge::left);
    QTest::newRow("bottom side is inside") << QPointF(280, 0) << int(ReaderResizeEdge::bottom);
    QTest::newRow("origin") << QPointF(0, 0) << int(ReaderResizeEdge::bottomLeft);
    QTest::newRow("negative x") << QPointF(-1, 170) << none;
    // 2 from the top but 20 from the left, so the corner band is missed and the plain top edge
    // answers.
    QTest::newRow("beyond the corner band") << QPointF(20, 338) << int(ReaderResizeEdge::top);
    QTest::newRow("corner band is strict") << QPointF(16, 335) << int(ReaderResizeEdge::top);
    QTest::newRow("edge band is strict") << QPointF(8, 170) << none;
    QTest::newRow("just inside the edge band") << QPointF(7.9, 170) << int(ReaderResizeEdge::left);
    // Both the left edge band (3 < 8) and the bottom-left corner (3 and 12, both < 16) match here.
    // The corner must win.
    QTest::newRow("corner band along the left side") << QPointF(3, 12) << int(ReaderResizeEdge::bottomLeft);
    QTest::newRow("bottom past the corner band") << QPointF(20, 5) << int(ReaderResizeEdge::bottom);
    // 340 - 324 is exactly 16, so the corner is missed, and 10 from the left is past the edge band
    // as well.
    QTest::newRow("top corner band is strict") << QPointF(10, 324) << none;
    // Comparisons with NaN are false, so a test written as "not outside" would let this point
    // through. It must yield no edge.
    QTest::newRow("NaN") << QPointF(kNaN, 170) << none;
}

void TestReaderWindowGeometry::hitTest() {
    QFETCH(QPointF, point);
    QFETCH(int, edge);
    const auto found = ReaderWindowGeometry::edge(point, QSizeF(560, 340));
    // Flattens the optional to an int so that one comparison covers both a wrong edge and a
    // missing one.
    QCOMPARE(found.has_value() ? int(*found) : none, edge);
}

void TestReaderWindowGeometry::resized_data() {
    QTest::addColumn<int>("edge");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<QRectF>("expected");

    // All rows drag the frame (100, 100, 400, 200) with the minimum 300 × 150.
    QTest::newRow("left to the minimum") << int(ReaderResizeEdge::left) << 150.0 << 0.0 << QRectF(200, 100, 300, 200);
    // A side edge ignores dy. The opposite side stays put: x moves from 100 to 50 and the width
    // grows to 450, so the right side remains at 500.
    QTest::newRow("left outward") << int(ReaderResizeEdge::left) << -50.0 << 10.0 << QRectF(50, 100, 450, 200);
    QTest::newRow("right inward") << int(ReaderResizeEdge::right) << -40.0 << 0.0 << QRectF(100, 100, 360, 200);
    // The width would fall to 0 and is held at 300. The left side stays at 100, since the dragged
    // side is the one that gives way.
    QTest::newRow("right to the minimum")
        << int(ReaderResizeEdge::right) << -400.0 << 0.0 << QRectF(100, 100, 300, 200);
    // Moving the bottom up by 30 raises y to 130 and cuts the height to 170, which keeps the top
    // at 300.
    QTest::newRow("bottom right") << int(ReaderResizeEdge::bottomRight) << 50.0 << 30.0 << QRectF(100, 130, 450, 170);
    QTest::newRow("top to the minimum") << int(ReaderResizeEdge::top) << 0.0 << -100.0 << QRectF(100, 100, 400, 150);
    QTest::newRow("top upward") << int(ReaderResizeEdge::top) << 99.0 << 20.0 << QRectF(100, 100, 400, 220);
    QTest::newRow("bottom downward") << int(ReaderResizeEdge::bottom) << 0.0 << -20.0 << QRectF(100, 80, 400, 220);
    // The height is held at 150 and the top must stay at 300, so y stops at 150 instead of
    // following the pointer to 300.
    QTest::newRow("bottom to the minimum")
        << int(ReaderResizeEdge::bottom) << 0.0 << 200.0 << QRectF(100, 150, 400, 150);
    QTest::newRow("top left") << int(ReaderResizeEdge::topLeft) << 20.0 << 10.0 << QRectF(120, 100, 380, 210);
    QTest::newRow("bottom left") << int(ReaderResizeEdge::bottomLeft) << -10.0 << -10.0 << QRectF(90, 90, 410, 210);
    // Resizing has a lower limit but no upper one: 400 + 1000 and 200 + 1000 pass unchanged.
    // Keeping a frame on a screen is the task of fitted().
    QTest::newRow("top right") << int(ReaderResizeEdge::topRight) << 1000.0 << 1000.0 << QRectF(100, 100, 1400, 1200);
}

void TestReaderWindowGeometry::resized() {
    QFETCH(int, edge);
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(QRectF, expected);
    const QRectF result = ReaderWindowGeometry::resized(QRectF(100, 100, 400, 200), ReaderResizeEdge(edge), dx, dy,
                                                        ReaderWindowGeometry::minimumSize);
    QCOMPARE(result, expected);
}

void TestReaderWindowGeometry::fitted_data() {
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QList<QRectF>>("screens");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QRectF>("expected");

    const QRectF main(0, 0, 1440, 900);
    // Shares the line x = 1440 with main, so a frame can straddle both screens without a gap.
    const QRectF side(1440, 0, 1440, 900);
    const QList<QRectF> both{main, side};

    QTest::newRow("already inside") << QRectF(100, 100, 560, 340) << both << true << QRectF(100, 100, 560, 340);
    // The frame spans 1140 to 1740, 300 on each screen. The tie goes to the first in the list, and
    // x is pulled back to 1440 - 600 = 840.
    QTest::newRow("equal halves choose the first")
        << QRectF(1140, 100, 600, 300) << both << true << QRectF(840, 100, 600, 300);
    QTest::newRow("equal halves, order reversed")
        << QRectF(1140, 100, 600, 300) << QList<QRectF>{side, main} << true << QRectF(1440, 100, 600, 300);
    // 100 of the width lies on main and 500 on side, so side is chosen although it comes second,
    // and x moves to its left side.
    QTest::newRow("larger overlap wins") << QRectF(1340, 100, 600, 300) << both << true << QRectF(1440, 100, 600, 300);
    QTest::newRow("off every screen") << QRectF(5000, 5000, 400, 200) << both << false << QRectF();
    // The frame ends at x = 0, where main begins. A shared border has no overlap area and does not
    // count as being on the screen.
    QTest::newRow("touching only") << QRectF(-400, 0, 400, 200) << both << false << QRectF();
    QTest::newRow("no screens") << QRectF(0, 0, 400, 200) << QList<QRectF>{} << false << QRectF();
    // The size is cut to the screen before the position is clamped: the width becomes 1440, which
    // leaves 0 as the one possible x.
    QTest::newRow("wider than the screen")
        << QRectF(-500, 100, 3000, 300) << QList<QRectF>{main} << true << QRectF(0, 100, 1440, 300);
    QTest::newRow("grown to the minimum") << QRectF(100, 100, 200, 100) << both << true << QRectF(100, 100, 300, 150);
    // The top would be at 1000 on a screen 900 high, so y drops to 700 and the size is kept.
    QTest::newRow("pushed down from the top")
        << QRectF(100, 800, 400, 200) << both << true << QRectF(100, 700, 400, 200);
    QTest::newRow("pushed up from below") << QRectF(100, -50, 400, 200) << both << true << QRectF(100, 0, 400, 200);
    // The screen size beats the minimum: 300 × 150 does not fit on 250 × 120, so the frame takes
    // the whole screen.
    QTest::newRow("shrunk below the minimum on a tiny screen")
        << QRectF(0, 0, 400, 200) << QList<QRectF>{QRectF(0, 0, 250, 120)} << true << QRectF(0, 0, 250, 120);
    // This screen covers x from -1280 to 0. The right side would be at 400, so x becomes -500,
    // while 950 to 1250 already fits vertically.
    QTest::newRow("screen with an offset origin")
        << QRectF(-100, 950, 500, 300) << QList<QRectF>{QRectF(-1280, 900, 1280, 1024)} << true
        << QRectF(-500, 950, 500, 300);
    // A frame with a non-finite number gives no result, even though its other numbers would place
    // it on a screen.
    QTest::newRow("infinite width") << QRectF(0, 0, kInf, 200) << both << false << QRectF();
    QTest::newRow("NaN height") << QRectF(0, 0, 400, kNaN) << both << false << QRectF();
    QTest::newRow("NaN origin") << QRectF(kNaN, 0, 400, 200) << both << false << QRectF();
}

void TestReaderWindowGeometry::fitted() {
    QFETCH(QRectF, frame);
    QFETCH(QList<QRectF>, screens);
    QFETCH(bool, fits);
    QFETCH(QRectF, expected);
    const auto result = ReaderWindowGeometry::fitted(frame, screens, ReaderWindowGeometry::minimumSize);
    QCOMPARE(result.has_value(), fits);
    // Rows that do not fit carry a placeholder rectangle, and dereferencing the empty optional
    // would be undefined behaviour.
    if (fits) {
        QCOMPARE(*result, expected);
    }
}

void TestReaderWindowGeometry::chromeVisibility_data() {
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("pointer");
    QTest::addColumn<bool>("adjusting");
    QTest::addColumn<bool>("attention");
    // Counts through the 16 combinations of the four flags, one bit each. For example, bits = 5
    // means playing and adjusting. The streamed values must keep the order of the columns.
    for (int bits = 0; bits < 16; ++bits) {
        QTest::addRow("playing=%d pointer=%d adjusting=%d attention=%d", bits & 1, (bits >> 1) & 1, (bits >> 2) & 1,
                      (bits >> 3) & 1)
            << bool(bits & 1) << bool(bits & 2) << bool(bits & 4) << bool(bits & 8);
    }
}

void TestReaderWindowGeometry::chromeVisibility() {
    QFETCH(bool, playing);
    QFETCH(bool, pointer);
    QFETCH(bool, adjusting);
    QFETCH(bool, attention);
    // Just one row of the 16 hides the controls: playing set and the other three clear. Paused,
    // they stay visible whatever the other flags say.
    const bool hidden = playing && !pointer && !adjusting && !attention;
    QCOMPARE(ReaderChromePolicy::isVisible(playing, pointer, adjusting, attention), !hidden);
}

QTEST_GUILESS_MAIN(TestReaderWindowGeometry)
#include "tst_readerwindowgeometry.moc"
