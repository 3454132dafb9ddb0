/*
 * Checks that ReaderPanel turns wheel events into scrollDeltas signals and keeps them from the
 * widgets inside it. The tests send each event to the panel's window handle, where it arrives
 * before being passed on to a child, then look at the signal's value and at a counting child that
 * must stay at zero. One test does this after the native window has been replaced.
 */
#include "reader/ReaderPanel.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

using quillora::ReaderPanel;

namespace {

// A view inside the panel that counts the wheel events it is given.
class WheelCounter : public QWidget {
public:
    using QWidget::QWidget;
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

} // namespace

class TestReaderPanel : public QObject {
    Q_OBJECT
private slots:
    void wheelBecomesScrollDeltas_data();
    void wheelBecomesScrollDeltas();
    void stillFiltersAfterTheWindowIsRemade();
};

// Deltas have the opposite sign to Qt's: 120 up, one notch, gives -16 and 60 gives -8. A pixel
// delta wins over the angle when there is one, so (0, -4) gives 4 where the angle of -40 would
// give about 5.3. A purely sideways turn still emits once, with 0.
void TestReaderPanel::wheelBecomesScrollDeltas_data() {
    QTest::addColumn<QPoint>("pixelDelta");
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<double>("expected");
    QTest::newRow("one notch up") << QPoint() << QPoint(0, 120) << -16.0;
    QTest::newRow("one notch down") << QPoint() << QPoint(0, -120) << 16.0;
    QTest::newRow("half a notch") << QPoint() << QPoint(0, 60) << -8.0;
    QTest::newRow("touchpad") << QPoint(0, -4) << QPoint(0, -40) << 4.0;
    QTest::newRow("touchpad up") << QPoint(3, 7) << QPoint(0, 70) << -7.0;
    QTest::newRow("sideways only") << QPoint() << QPoint(120, 0) << 0.0;
}

void TestReaderPanel::wheelBecomesScrollDeltas() {
    QFETCH(QPoint, pixelDelta);
    QFETCH(QPoint, angleDelta);
    QFETCH(double, expected);
    ReaderPanel panel;
    auto* view = new WheelCounter(&panel);
    (new QVBoxLayout(&panel))->addWidget(view);
    panel.resize(400, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QSignalSpy deltas(&panel, &ReaderPanel::scrollDeltas);
    const QPointF inside(200, 150);
    QWheelEvent wheel(inside, panel.mapToGlobal(inside), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(panel.windowHandle(), &wheel);
    QCOMPARE(deltas.size(), 1);
    QCOMPARE(deltas[0][0].toDouble(), expected);
    QCOMPARE(view->wheels, 0);
}

void TestReaderPanel::stillFiltersAfterTheWindowIsRemade() {
    ReaderPanel panel;
    auto* view = new WheelCounter(&panel);
    (new QVBoxLayout(&panel))->addWidget(view);
    panel.resize(400, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The window controller sets the panel's flags, which makes a new native window.
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Changing the window flags hides a widget, so it has to be shown again before windowHandle()
    // leads to the new window.
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QSignalSpy deltas(&panel, &ReaderPanel::scrollDeltas);
    QWheelEvent wheel(QPointF(10, 10), panel.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(panel.windowHandle(), &wheel);
    QCOMPARE(deltas.size(), 1);
    // Two notches: 240 / 120 × 16 = 32.
    QCOMPARE(deltas[0][0].toDouble(), 32.0);
    QCOMPARE(view->wheels, 0);
}

QTEST_MAIN(TestReaderPanel)
#include "tst_readerpanel.moc"
