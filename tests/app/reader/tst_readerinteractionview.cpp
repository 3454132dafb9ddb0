/*
 * Drives ReaderInteractionView with simulated pointer input and checks what it reports and what it
 * does to its window. The hover tests read back the hovered edge, the cursor and the active state;
 * others let the idle timer run out, send a leave event or hide the view to see that state
 * cleared. The drag tests press inside the view or on an edge, then move in screen coordinates,
 * because the window itself shifts or resizes under the pointer. Each test builds its own Reader
 * and waits until the window is exposed before sending input.
 */
#include "reader/ReaderInteractionView.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using quillora::ReaderInteractionView;
using quillora::ReaderResizeEdge;
using Edge = std::optional<ReaderResizeEdge>;
// QVariant carries this optional through the test table and the recorded signal arguments, so it
// has to be a known metatype. An empty value stands for no edge.
Q_DECLARE_METATYPE(Edge)

namespace {

// A reader-like window whose whole area is the interaction surface.
struct Reader {
    // The view is a child of window, which deletes it, so the raw pointer stays valid as long as
    // the Reader. The view's geometry is in window coordinates and so starts at (0, 0), wherever
    // on screen the window was put.
    explicit Reader(QRect geometry) {
        view = new ReaderInteractionView(&window);
        window.setGeometry(geometry);
        view->setGeometry(0, 0, geometry.width(), geometry.height());
        window.show();
    }
    QWidget window;
    ReaderInteractionView* view;
};

// Moves the real pointer to a place given in screen coordinates, wherever the window now is.
void moveTo(QWidget* view, QPoint global) {
    // The local point is worked out again at each call. Once a drag has moved the window 1 pixel
    // right, the earlier local point would lie 1 pixel too far right on screen.
    QTest::mouseMove(view, view->mapFromGlobal(global));
}

} // namespace

class TestReaderInteractionView : public QObject {
    Q_OBJECT
private slots:
    void hoverFindsTheEdge_data();
    void hoverFindsTheEdge();
    void edgeChangesAreReportedOnce();
    void pointerGoesIdleAndClears();
    void leavingClearsThePointer();
    void dragFromInsideMovesWithoutThreshold();
    void dragFromAnEdgeResizesFromTheStartFrame_data();
    void dragFromAnEdgeResizesFromTheStartFrame();
};

void TestReaderInteractionView::hoverFindsTheEdge_data() {
    // Points in the view's Qt coordinates (y down) for a 560 × 340 reader.
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<Edge>("edge");
    QTest::addColumn<int>("cursor");
    QTest::newRow("left") << QPoint(5, 170) << Edge(ReaderResizeEdge::left) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(555, 170) << Edge(ReaderResizeEdge::right) << int(Qt::SizeHorCursor);
    QTest::newRow("bottom") << QPoint(280, 337) << Edge(ReaderResizeEdge::bottom) << int(Qt::SizeVerCursor);
    QTest::newRow("top") << QPoint(280, 5) << Edge(ReaderResizeEdge::top) << int(Qt::SizeVerCursor);
    QTest::newRow("top left") << QPoint(10, 10) << Edge(ReaderResizeEdge::topLeft) << int(Qt::SizeFDiagCursor);
    QTest::newRow("top right") << QPoint(550, 10) << Edge(ReaderResizeEdge::topRight) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom left") << QPoint(10, 330) << Edge(ReaderResizeEdge::bottomLeft) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom right") << QPoint(550, 330) << Edge(ReaderResizeEdge::bottomRight)
                                  << int(Qt::SizeFDiagCursor);
    QTest::newRow("inner band") << QPoint(12, 170) << Edge() << int(Qt::ArrowCursor);
    QTest::newRow("middle") << QPoint(280, 170) << Edge() << int(Qt::ArrowCursor);
    // Here x = 20 lies beyond the corner, so a pointer 2 pixels from the top picks the plain top
    // edge instead of the diagonal.
    QTest::newRow("top beside corner") << QPoint(20, 2) << Edge(ReaderResizeEdge::top) << int(Qt::SizeVerCursor);
}

void TestReaderInteractionView::hoverFindsTheEdge() {
    QFETCH(QPoint, point);
    QFETCH(Edge, edge);
    QFETCH(int, cursor);
    Reader reader(QRect(100, 100, 560, 340));
    QVERIFY(QTest::qWaitForWindowExposed(&reader.window));
    QTest::mouseMove(reader.view, point);
    QCOMPARE(reader.view->hoveredEdge(), edge);
    QCOMPARE(int(reader.view->cursor().shape()), cursor);
    QVERIFY(reader.view->pointerActive());
}

void TestReaderInteractionView::edgeChangesAreReportedOnce() {
    Reader reader(QRect(100, 100, 560, 340));
    QVERIFY(QTest::qWaitForWindowExposed(&reader.window));
    QTest::mouseMove(reader.view, QPoint(280, 4));
    QCOMPARE(reader.view->hoveredEdge(), Edge(ReaderResizeEdge::top));

    QSignalSpy edges(reader.view, &ReaderInteractionView::hoveredEdgeChanged);
    QSignalSpy active(reader.view, &ReaderInteractionView::pointerActiveChanged);
    QTest::mouseMove(reader.view, QPoint(300, 3)); // within the same band
    QCOMPARE(edges.size(), 0);
    QTest::mouseMove(reader.view, QPoint(552, 3)); // into the top-right corner
    QCOMPARE(edges.size(), 1);
    QCOMPARE(edges[0][0].value<Edge>(), Edge(ReaderResizeEdge::topRight));
    QCOMPARE(reader.view->cursor().shape(), Qt::SizeBDiagCursor);
    QCOMPARE(active.size(), 0); // already active
}

void TestReaderInteractionView::pointerGoesIdleAndClears() {
    Reader reader(QRect(100, 100, 560, 340));
    QVERIFY(QTest::qWaitForWindowExposed(&reader.window));
    QCOMPARE(reader.view->pointerIdleInterval(), std::chrono::milliseconds(2000));
    reader.view->setPointerIdleInterval(std::chrono::milliseconds(40));
    reader.view->clearPointer(); // the pointer may have entered when the window was shown

    QSignalSpy active(reader.view, &ReaderInteractionView::pointerActiveChanged);
    QSignalSpy edges(reader.view, &ReaderInteractionView::hoveredEdgeChanged);
    QTest::mouseMove(reader.view, QPoint(3, 170));
    QCOMPARE(active.size(), 1);
    QCOMPARE(active[0][0].toBool(), true);
    QVERIFY(reader.view->idleTimerRunning());

    // QTRY_COMPARE keeps the event loop running while it waits, which lets the idle timer fire.
    // Going idle is the second report, after the one for becoming active.
    QTRY_COMPARE(active.size(), 2);
    QCOMPARE(active[1][0].toBool(), false);
    // The first edge report came from the move to x = 3 on the left side, the second from the
    // timeout, which carries an empty edge.
    QCOMPARE(edges.size(), 2);
    QCOMPARE(edges[1][0].value<Edge>(), Edge());
    QCOMPARE(reader.view->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!reader.view->idleTimerRunning());
}

void TestReaderInteractionView::leavingClearsThePointer() {
    Reader reader(QRect(100, 100, 560, 340));
    QVERIFY(QTest::qWaitForWindowExposed(&reader.window));
    QTest::mouseMove(reader.view, QPoint(555, 170));
    QVERIFY(reader.view->pointerActive());
    QSignalSpy active(reader.view, &ReaderInteractionView::pointerActiveChanged);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(reader.view, &leave);
    QCOMPARE(active.size(), 1);
    QVERIFY(!reader.view->pointerActive());
    QCOMPARE(reader.view->hoveredEdge(), Edge());
    QVERIFY(!reader.view->idleTimerRunning());

    // Hiding the view clears it too.
    QTest::mouseMove(reader.view, QPoint(300, 200));
    QVERIFY(reader.view->pointerActive());
    reader.view->hide();
    QVERIFY(!reader.view->pointerActive());
}

void TestReaderInteractionView::dragFromInsideMovesWithoutThreshold() {
    Reader reader(QRect(100, 100, 560, 340));
    QVERIFY(QTest::qWaitForWindowExposed(&reader.window));
    // Taken before the press, while the window is still at its first position. The later offsets
    // all count from this screen point.
    const QPoint start = reader.view->mapToGlobal(QPoint(280, 170));
    QTest::mousePress(reader.view, Qt::LeftButton, {}, QPoint(280, 170));
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    QVERIFY(!reader.view->idleTimerRunning());

    moveTo(reader.view, start + QPoint(1, 0));
    QCOMPARE(reader.window.geometry().topLeft(), QPoint(101, 100));
    // The offset counts from the press, not from the previous move: 100 + 40 and 100 - 25 give
    // (140, 75), where adding up the steps would give x = 141.
    moveTo(reader.view, start + QPoint(40, -25));
    QCOMPARE(reader.window.geometry().topLeft(), QPoint(140, 75));
    QTest::mouseRelease(reader.view, Qt::LeftButton, {}, reader.view->mapFromGlobal(start + QPoint(40, -25)));
    QCOMPARE(reader.window.geometry(), QRect(140, 75, 560, 340));
    // overrideCursor() is null when no override is set, so this shows that the closed hand was
    // taken off the application again.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // After the drag the pointer is where it was pressed in the view, and active again.
    QVERIFY(reader.view->pointerActive());
    QVERIFY(reader.view->idleTimerRunning());
}

// Moves are offsets from the press point in screen coordinates. In the first row the last move of
// 150 would leave 400 - 150 = 250, so the width stops at 300; the right side stays at x = 500 and
// the left lands on 200.
void TestReaderInteractionView::dragFromAnEdgeResizesFromTheStartFrame_data() {
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QRect>("expected");
    // A 400 × 200 reader at (100, 100) in screen coordinates (y down).
    QTest::newRow("left edge stops at the minimum width")
        << QPoint(3, 100) << QList<QPoint>{{60, 0}, {150, 0}} << QRect(200, 100, 300, 200);
    QTest::newRow("left edge grows") << QPoint(3, 100) << QList<QPoint>{{-50, 7}} << QRect(50, 100, 450, 200);
    // The last offset alone decides the size: 400 + 50 = 450 and 200 - 30 = 170. Summing both
    // moves would give 460 by 180.
    QTest::newRow("bottom right corner") << QPoint(396, 196) << QList<QPoint>{{10, 10}, {50, -30}}
                                         << QRect(100, 100, 450, 170);
    // Moving down 100 would leave a height of 100, so it stops at 150; the bottom stays at y =
    // 300, which puts the top at 150.
    QTest::newRow("top edge stops at the minimum height")
        << QPoint(200, 2) << QList<QPoint>{{0, 100}} << QRect(100, 150, 400, 150);
    QTest::newRow("top left corner") << QPoint(4, 4) << QList<QPoint>{{-20, -30}} << QRect(80, 70, 420, 230);
}

void TestReaderInteractionView::dragFromAnEdgeResizesFromTheStartFrame() {
    QFETCH(QPoint, press);
    QFETCH(QList<QPoint>, moves);
    QFETCH(QRect, expected);
    Reader reader(QRect(100, 100, 400, 200));
    QVERIFY(QTest::qWaitForWindowExposed(&reader.window));
    const QPoint start = reader.view->mapToGlobal(press);
    QTest::mousePress(reader.view, Qt::LeftButton, {}, press);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr); // resizing keeps the edge's cursor
    for (const QPoint& move : moves) {
        moveTo(reader.view, start + move);
    }
    QCOMPARE(reader.window.geometry(), expected);
    QTest::mouseRelease(reader.view, Qt::LeftButton, {}, reader.view->mapFromGlobal(start + moves.last()));
    QCOMPARE(reader.window.geometry(), expected);
}

QTEST_MAIN(TestReaderInteractionView)
#include "tst_readerinteractionview.moc"
