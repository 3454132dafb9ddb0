/*
 * Turns named SVG symbols from the application's resources into single-colour images. Both paint()
 * and icon() go through image(), which takes a parsed symbol from renderer() and tints it. Two
 * caches save work: renderer() remembers parsed symbols, and paint() keeps finished pixmaps in
 * QPixmapCache under their name, size, colour and pixel ratio.
 */
#include "theme/SymbolIcon.h"

#include "theme/BrandResources.h"
#include "theme/PixmapCacheKey.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <QtMath>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quillora {

namespace {

QString symbolPath(const QString& name) {
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

// The table owns the renderer and callers borrow the pointer. A missing or invalid symbol is
// stored as null too, so a bad name is looked up in the resources once and gives null from then
// on.
QSvgRenderer* renderer(const QString& name) {
    // Main thread only, like every view; one parsed renderer per symbol for the life of the process.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    if (const auto found = cache.constFind(name); found != cache.cend()) {
        return found->get();
    }
    // Must come before the file check: a failed lookup is remembered, so a symbol sought too early
    // would stay unknown for the rest of the process.
    BrandResources::ensureResources();
    std::shared_ptr<QSvgRenderer> loaded;
    if (QFile::exists(symbolPath(name))) {
        loaded = std::make_shared<QSvgRenderer>(symbolPath(name));
        if (!loaded->isValid()) {
            loaded.reset();
        }
    }
    cache.insert(name, loaded);
    return loaded.get();
}

} // namespace

bool SymbolIcon::exists(const QString& name) {
    return renderer(name) != nullptr;
}

QImage SymbolIcon::image(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    // A size of 16 at a ratio of 1.25 gives 20 pixels; the floor of 1 keeps the image valid for a
    // size of 0.
    const int pixels = std::max(1, qRound(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (QSvgRenderer* svg = renderer(name)) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, QRectF(0, 0, pixels, pixels));
        // Keep only the coverage and colour it.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    // Set after drawing, because the painter above works in raw pixels. With a ratio of 2 set
    // earlier, the same rectangle would count as logical units and overflow the image.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void SymbolIcon::paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    if (rect.isEmpty() || !renderer(name)) {
        return;
    }
    const qreal side = std::min(rect.width(), rect.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that a fractional side shrinks the image slightly instead of stretching it:
    // 13.5 uses an image of size 14.
    const int size = qCeil(side);
    // Rendering the vector source costs many times drawing a ready image, and views repaint their icons on
    // every hover, press and change beside them.
    const QString key = PixmapCacheKey(QLatin1StringView("quillora.symbol/"))
                            .add(name)
                            .add(std::uint32_t(size))
                            .add(std::uint32_t(color.rgba()))
                            .add(double(ratio))
                            .take();
    QPixmap tinted;
    if (!QPixmapCache::find(key, &tinted)) {
        tinted = QPixmap::fromImage(image(name, size, color, ratio));
        QPixmapCache::insert(key, tinted);
    }
    // Centres the square in rect: 20 × 14 gives a side of 14, starting 3 in from the left.
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, tinted, QRectF(tinted.rect()));
    painter.restore();
}

// An unknown name gives an icon of transparent pixmaps, so exists() is the way to tell.
QIcon SymbolIcon::icon(const QString& name, const QColor& color) {
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) {
        icon.addPixmap(QPixmap::fromImage(image(name, size, color)));
    }
    return icon;
}

} // namespace quillora
