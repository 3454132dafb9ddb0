#include "theme/TrayIcon.h"

#include "TestSupport.h"

#include <QPainter>
#include <QTest>

using quillora::TrayIcon;

namespace {

QImage drawnAt(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    TrayIcon::draw(painter, QRectF(0, 0, side, side));
    return image;
}

// Coverage at a point of the 18-point design grid (y up) in an image of side pixels.
int coverage(const QImage& image, qreal x, qreal y) {
    const qreal scale = image.height() / 18.0;
    return qAlpha(image.pixel(int(x * scale), int(image.height() - y * scale)));
}

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT
private slots:
    void imageIsAnEighteenPointTemplate();
    void drawsTheDesignWithCutOuts();
    void drawingScalesWithTheRectangle();
};

void TestTrayIcon::imageIsAnEighteenPointTemplate() {
    const QImage& image = TrayIcon::image();
    QCOMPARE(image.deviceIndependentSize(), QSizeF(18, 18));
    QCOMPARE(image.text(QStringLiteral("Description")), QStringLiteral("Quillora Rivuder"));
    QCOMPARE(&TrayIcon::image(), &image); // made once
    // Only black coverage.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0);
        }
    }
    QVERIFY(image.save(quillora::test::screenshotPath("menubar-icon.png")));
    const QImage tinted = TrayIcon::icon(Qt::white).pixmap(36, 36).toImage();
    QVERIFY(!tinted.isNull());
}

void TestTrayIcon::drawsTheDesignWithCutOuts() {
    const QImage image = drawnAt(180);
    QCOMPARE(coverage(image, 1.25, 7.5), 255);  // the panel's left side
    QCOMPARE(coverage(image, 6, 9.8), 255);     // the first text line
    QCOMPARE(coverage(image, 6, 8.7), 0);       // between the lines
    QCOMPARE(coverage(image, 12, 14), 255);     // the badge, left of the play symbol
    QCOMPARE(coverage(image, 13.9, 14), 0);     // the play symbol is cut out of the badge
    QCOMPARE(coverage(image, 14, 11.0), 0);     // the gap ring between badge and panel
    QCOMPARE(coverage(image, 15.75, 7.5), 255); // the panel's right side below the badge
    QCOMPARE(coverage(image, 15.75, 11.9), 0);  // the panel's border is cleared under the ring
    QCOMPARE(coverage(image, 9, 15.5), 0);      // above the panel, left of the badge
}

void TestTrayIcon::drawingScalesWithTheRectangle() {
    const QImage small = drawnAt(18);
    const QImage large = drawnAt(36);
    // The 36-point drawing reduced by 2 is the 18-point drawing, apart from antialiasing.
    const QImage reduced = large.scaled(18, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int worst = 0;
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) {
            worst = std::max(worst, std::abs(qAlpha(small.pixel(x, y)) - qAlpha(reduced.pixel(x, y))));
        }
    }
    QVERIFY2(worst < 90, qPrintable(QString::number(worst)));
    // An offset rectangle moves the drawing along.
    QImage shifted(40, 40, QImage::Format_ARGB32_Premultiplied);
    shifted.fill(Qt::transparent);
    QPainter painter(&shifted);
    TrayIcon::draw(painter, QRectF(4, 4, 36, 36));
    painter.end();
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 36; ++x) {
            QCOMPARE(shifted.pixel(x + 4, y + 4), large.pixel(x, y));
        }
    }
}

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
