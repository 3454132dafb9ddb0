// Icons drawn through the painter come from a cache of rendered images: what is drawn must still follow the
// colour, the size and the pixel density asked for each time.
#include "theme/SymbolIcon.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

using namespace quillora;

namespace {

// The icon drawn into a transparent image of side × side logical pixels at the given density.
QImage drawn(const QString& name, int side, const QColor& color, qreal ratio) {
    QImage image(qRound(side * ratio), qRound(side * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SymbolIcon::paint(painter, name, QRectF(0, 0, side, side), color);
    return image;
}

// The colour of the most opaque pixel: the icon's ink.
QColor ink(const QImage& image) {
    QColor strongest(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > strongest.alpha()) {
                strongest = pixel;
            }
        }
    }
    return strongest;
}

} // namespace

class TestSymbolIcon : public QObject {
    Q_OBJECT
private slots:
    void drawsWhatIsAskedEachTime() {
        const QString name = QStringLiteral("xmark");
        QVERIFY(SymbolIcon::exists(name));
        // Drawn twice in each state, so that the second drawing comes from the cache.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(ink(drawn(name, 16, QColor(255, 0, 0), 1)).rgb(), QColor(255, 0, 0).rgb());
            QCOMPARE(ink(drawn(name, 16, QColor(0, 0, 255), 1)).rgb(), QColor(0, 0, 255).rgb());
        }
        // Drawn small first: at another size or density the icon is rendered for it, not the small one scaled
        // up, and is what rendering it gives.
        (void)drawn(name, 16, Qt::black, 1);
        const QImage rendered = SymbolIcon::image(name, 32, Qt::black, 1).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawn(name, 32, Qt::black, 1).convertToFormat(QImage::Format_ARGB32), rendered);
        QImage dense = drawn(name, 16, Qt::black, 2).convertToFormat(QImage::Format_ARGB32);
        dense.setDevicePixelRatio(1);
        QCOMPARE(dense, rendered);
        // Another symbol in the same size and colour is that symbol.
        const QString other = QStringLiteral("trash");
        QVERIFY(SymbolIcon::exists(other));
        QCOMPARE(drawn(other, 32, Qt::black, 1).convertToFormat(QImage::Format_ARGB32),
                 SymbolIcon::image(other, 32, Qt::black, 1).convertToFormat(QImage::Format_ARGB32));
    }
};

QTEST_MAIN(TestSymbolIcon)
#include "tst_symbolicon.moc"
