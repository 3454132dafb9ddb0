/*
 * Draws the rounded application mark from an SVG resource, both for the widget and for the icon in
 * its several sizes. Both go through paintMark, which uses the artwork when it loads and the
 * application's window icon otherwise.
 */
#include "theme/BrandMark.h"

#include "theme/BrandResources.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QtMath>

#include <memory>

namespace quillora {

namespace {

constexpr auto kArtworkPath = ":/brand/quillora-mark.svg";
constexpr qreal kCornerRatio = 0.22;

QSvgRenderer* artwork() {
    // Loading is tried once, and a failure is remembered as null for the rest of the process. The
    // resources must be initialised before the file is looked up.
    static const std::unique_ptr<QSvgRenderer> renderer = []() -> std::unique_ptr<QSvgRenderer> {
        BrandResources::ensureResources();
        if (!QFile::exists(QLatin1String(kArtworkPath))) {
            return nullptr;
        }
        auto loaded = std::make_unique<QSvgRenderer>(QLatin1String(kArtworkPath));
        return loaded->isValid() ? std::move(loaded) : nullptr;
    }();
    return renderer.get();
}

} // namespace

BrandMark::BrandMark(qreal size, QWidget* parent)
    : QWidget(parent)
    , m_size(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize BrandMark::sizeHint() const {
    // Rounded up so that a fractional size still fits: 22.5 gives a 23 × 23 widget, with the mark
    // drawn at 22.5 from the top left.
    return {qCeil(m_size), qCeil(m_size)};
}

QIcon BrandMark::applicationIcon() {
    QSvgRenderer* svg = artwork();
    // Stopping here keeps paintMark's fallback from building the application icon out of the
    // current window icon.
    if (!svg) {
        return {};
    }
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintMark(painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void BrandMark::paintMark(QPainter& painter, const QRectF& rect) {
    const qreal side = std::min(rect.width(), rect.height());
    // The mark is centred in the largest square that fits: a 100 × 40 rect gives a side of 40
    // starting at x = 30, with corners of 8.8.
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    QPainterPath clip;
    clip.addRoundedRect(square, side * kCornerRatio, side * kCornerRatio);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(clip);
    if (QSvgRenderer* svg = artwork()) {
        svg->render(&painter, square);
    } else {
        QApplication::windowIcon().paint(&painter, square.toAlignedRect());
    }
    painter.restore();
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintMark(painter, QRectF(0, 0, m_size, m_size));
}

} // namespace quillora
