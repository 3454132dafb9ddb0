/*
 * Checks ReaderTextLayout against Qt's own line breaking and checks what it paints. expectedLines
 * lays out each paragraph separately with QTextLayout, and the layout must give the same lines,
 * stacked with equal spacing, even for a text of about 200 K characters. The drawing test paints
 * one line's band into an empty image and looks for ink outside it.
 */
#include "reader/ReaderTextLayout.h"
#include "theme/BrandResources.h"
#include "theme/QuilloraTypography.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextLayout>

using quillora::ReaderTextLayout;

namespace {

QFont readerFont(qreal size) {
    QFont font = quillora::QuilloraTypography::body(size);
    font.setWeight(QFont::Medium);
    return font;
}

// The lines Qt makes of each paragraph on its own, in order.
QStringList expectedLines(const QString& text, const QFont& font, qreal width) {
    QStringList lines;
    for (QString paragraph : text.split(QLatin1Char('\n'))) {
        // Splitting at the line feed leaves the carriage return of a CRLF break at the end, where
        // it would count as a character of the last line.
        if (paragraph.endsWith(QLatin1Char('\r'))) {
            paragraph.chop(1);
        }
        QTextLayout layout(paragraph, font);
        QTextOption option(Qt::AlignLeading);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what breaks the line: only then is textLength() known, and the
            // next createLine() starts where this one ended.
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return lines;
}

} // namespace

class TestReaderTextLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { quillora::BrandResources::registerFonts(); }
    void linesFollowParagraphs_data();
    void linesFollowParagraphs();
    void drawsOnlyTheBandAskedFor();
};

void TestReaderTextLayout::linesFollowParagraphs_data() {
    QTest::addColumn<QString>("text");
    QString longText;
    for (int i = 0; longText.size() < 200 * 1024; ++i) {
        longText += QStringLiteral("Paragraph %1 has a few words that wrap across the reader's width.").arg(i);
        // Every seventh paragraph, starting with 0, ends in two CRLF breaks, which mixes both
        // break styles and adds blank paragraphs.
        longText += i % 7 == 0 ? QStringLiteral("\r\n\r\n") : QStringLiteral("\n");
    }
    QTest::newRow("short") << QStringLiteral(
        "One line.\n\nAnother after a blank line, long enough to wrap twice over.");
    QTest::newRow("trailing newline") << QStringLiteral("Ends with a break.\n");
    QTest::newRow("long, laid out in runs") << longText;
}

void TestReaderTextLayout::linesFollowParagraphs() {
    QFETCH(QString, text);
    const QFont font = readerFont(32);
    const qreal width = 420;
    const qreal spacing = 9.6;
    const ReaderTextLayout layout(text, font, spacing, width);
    const QStringList expected = expectedLines(text, font, width);
    QCOMPARE(layout.lineCount(), expected.size());
    qreal y = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QCOMPARE(layout.lineText(i), expected[i]);
        QVERIFY(qAbs(layout.lineTop(i) - y) < 1e-6 * std::max<qreal>(1, y));
        y += layout.lineHeight(i) + spacing;
    }
    // The loop adds a spacing after the last line too, but the height has none there: three lines
    // of 40 with 9.6 between them give 139.2, while y ends at 148.8.
    QVERIFY(qAbs(layout.height() - (y - spacing)) < 1e-6 * y);
}

void TestReaderTextLayout::drawsOnlyTheBandAskedFor() {
    const QFont font = readerFont(40);
    const ReaderTextLayout layout(QStringLiteral("First line\nSecond line\nThird line"), font, 12, 500);
    QCOMPARE(layout.lineCount(), 3);
    // Draw only the second line's band and find ink only there.
    const qreal top = layout.lineTop(1);
    const qreal bottom = top + layout.lineHeight(1);
    QImage image(500, qCeil(layout.height()) + 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    layout.draw(painter, QPointF(0, 0), top, bottom);
    painter.end();
    int inkOutside = 0;
    int inkInside = 0;
    for (int y = 0; y < image.height(); ++y) {
        // top and bottom can fall between pixels, so partly covered rows count as inside.
        const bool inBand = y >= qFloor(top) && y < qCeil(bottom);
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                ++(inBand ? inkInside : inkOutside);
            }
        }
    }
    QCOMPARE(inkOutside, 0);
    // Keeps the test from passing when nothing is drawn at all.
    QVERIFY(inkInside > 100);
}

QTEST_MAIN(TestReaderTextLayout)
#include "tst_readertextlayout.moc"
