/*
 * Pins down the text form of rectangles, "{{x, y}, {width, height}}", and of points, "{x, y}", in
 * both directions. Writing is compared as exact text, reading is fed both well-formed and broken
 * input, and a last test sends awkward doubles out and back through both rectangle functions. The
 * data functions fill tables, and Qt Test runs the test of the same name once per row.
 */
#include "playback/GeometryText.h"

#include <QTest>

class TestGeometryText : public QObject {
    Q_OBJECT
private slots:
    void writesRects_data();
    void writesRects();
    void readsRects_data();
    void readsRects();
    void points_data();
    void points();
    void roundTrips();
};

void TestGeometryText::writesRects_data() {
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << QRectF(120, 80, 560, 340) << QStringLiteral("{{120, 80}, {560, 340}}");
    QTest::newRow("fractional") << QRectF(10.5, -20.25, 300, 150.75)
                                << QStringLiteral("{{10.5, -20.25}, {300, 150.75}}");
    QTest::newRow("empty") << QRectF() << QStringLiteral("{{0, 0}, {0, 0}}");
    // Numbers use the shortest text that still reads back as the same double: 0.1 stays "0.1", 1.0
    // / 3 needs sixteen digits, and 1e20 turns to exponent form with a signed exponent.
    QTest::newRow("shortest form") << QRectF(0.1, 1e20, 1.0 / 3, 2)
                                   << QStringLiteral("{{0.1, 1e+20}, {0.3333333333333333, 2}}");
}

void TestGeometryText::writesRects() {
    QFETCH(QRectF, rect);
    QFETCH(QString, text);
    QCOMPARE(quillora::stringFromRect(rect), text);
}

void TestGeometryText::readsRects_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("canonical") << QStringLiteral("{{120, 80}, {560, 340}}") << QRectF(120, 80, 560, 340);
    QTest::newRow("no spaces") << QStringLiteral("{{1.5,-2},{3,4e2}}") << QRectF(1.5, -2, 3, 400);
    QTest::newRow("extra spaces") << QStringLiteral("  { { 1 , 2 } , { 3 , 4 } }  ") << QRectF(1, 2, 3, 4);
    QTest::newRow("leading point") << QStringLiteral("{{.5, 2.}, {3, 4}}") << QRectF(0.5, 2, 3, 4);
    // Numbers fill x, y, width and height in that order. Those not given stay 0, so a bare pair
    // yields a position without a size.
    QTest::newRow("two numbers") << QStringLiteral("{10, 20}") << QRectF(10, 20, 0, 0);
    QTest::newRow("garbage") << QStringLiteral("not a rectangle") << QRectF();
    QTest::newRow("empty") << QString() << QRectF();
    QTest::newRow("lone signs and points") << QStringLiteral("{{-, .}, {+, e}}") << QRectF();
    // "3e" counts as 3, and the letter left over does not disturb the numbers after it.
    QTest::newRow("exponent without digits") << QStringLiteral("{{3e, 4}, {5, 6}}") << QRectF(3, 4, 5, 6);
    // 1e999 is beyond the range of a double. It still takes the x slot as 0, so 4 remains y
    // instead of moving up to x.
    QTest::newRow("overflow reads as zero") << QStringLiteral("{{1e999, 4}, {5, 6}}") << QRectF(0, 4, 5, 6);
    QTest::newRow("extra numbers ignored") << QStringLiteral("{{1, 2}, {3, 4}, {5, 6}}") << QRectF(1, 2, 3, 4);
}

void TestGeometryText::readsRects() {
    QFETCH(QString, text);
    QFETCH(QRectF, rect);
    const QRectF read = quillora::rectFromString(text);
    // Compare the four numbers exactly: QRectF's own comparison is fuzzy.
    QCOMPARE(read.x(), rect.x());
    QCOMPARE(read.y(), rect.y());
    QCOMPARE(read.width(), rect.width());
    QCOMPARE(read.height(), rect.height());
}

void TestGeometryText::points_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << QPointF(24, 900) << QStringLiteral("{24, 900}");
    QTest::newRow("negative fraction") << QPointF(-1280.5, 0.25) << QStringLiteral("{-1280.5, 0.25}");
    QTest::newRow("zero") << QPointF() << QStringLiteral("{0, 0}");
}

void TestGeometryText::points() {
    QFETCH(QPointF, point);
    QFETCH(QString, text);
    QCOMPARE(quillora::stringFromPoint(point), text);
    QCOMPARE(quillora::pointFromString(text), point);
    // These two checks do not depend on the row: text without digits gives the origin, and a
    // single number fills x and leaves y at 0.
    QCOMPARE(quillora::pointFromString(QStringLiteral("{nowhere}")), QPointF());
    QCOMPARE(quillora::pointFromString(QStringLiteral("{7}")), QPointF(7, 0));
}

void TestGeometryText::roundTrips() {
    const QRectF rects[] = {QRectF(0.1, 0.2, 0.3, 0.7), QRectF(-1e-7, 123456789.125, 1.0 / 7, 2.0 / 3),
                            QRectF(5e-324, -0.0, 1e308, 42)};
    for (const QRectF& rect : rects) {
        const QRectF back = quillora::rectFromString(quillora::stringFromRect(rect));
        // Plain == asks for the very same value, with no tolerance, even for the tiniest double
        // (5e-324). It does treat -0.0 and 0.0 as equal.
        QVERIFY(back.x() == rect.x() && back.y() == rect.y());
        QVERIFY(back.width() == rect.width() && back.height() == rect.height());
    }
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class.
QTEST_GUILESS_MAIN(TestGeometryText)
#include "tst_geometrytext.moc"
