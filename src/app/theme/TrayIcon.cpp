/*
 * Draws the tray icon as black shapes on a transparent image and recolours it for the panel it
 * sits on. draw() builds the shapes, image() keeps one rendering of them as a shared template, and
 * icon() tints a copy with a colour such as the one tint() picks.
 */
#include "theme/TrayIcon.h"

#include "theme/BrandColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quillora {

void TrayIcon::draw(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The design grid has y growing upward from the rectangle's bottom edge.
    const qreal scale = rect.height() / kDesignSize;
    // Moves the origin to the bottom left and flips y. In a 36-pixel-high rectangle at the origin
    // the scale is 2, so the design point (4, 9.8) lands at (8, 16.4).
    painter.translate(rect.left(), rect.bottom());
    painter.scale(scale, -scale);

    const QColor black(Qt::black);
    // The panel.
    QPainterPath panel;
    panel.addRoundedRect(QRectF(1.25, 2.75, 14.5, 10), 2, 2);
    painter.strokePath(panel, QPen(black, 1.25));
    // The text lines.
    painter.setPen(QPen(black, 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 9.8), QPointF(12.2, 9.8));
    painter.drawLine(QPointF(4, 7.6), QPointF(10.4, 7.6));
    painter.drawLine(QPointF(4, 5.4), QPointF(8.6, 5.4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(black);
    // A cleared disc leaves a gap around the badge.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    // This disc and the badge share the centre (14, 14) with radii 3.3 and 2.7, which leaves a gap
    // 0.6 wide. It has to follow the panel, whose corner it clears, and precede the badge.
    painter.drawEllipse(QRectF(10.7, 10.7, 6.6, 6.6));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawEllipse(QRectF(11.3, 11.3, 5.4, 5.4));
    // The play symbol is cut out of the badge.
    QPainterPath play;
    play.moveTo(13.35, 12.55);
    play.lineTo(15.35, 14);
    play.lineTo(13.35, 15.45);
    play.closeSubpath();
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    // With this composition mode the brush's opacity does the erasing; its colour does not show.
    painter.fillPath(play, black);
    painter.restore();
}

const QImage& TrayIcon::image() {
    static const QImage image = [] {
        constexpr qreal kRatio = 2;
        const int pixels = int(kDesignSize * kRatio);
        QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        // Drawn in raw pixels, 36 × 36, so the pixel ratio is set afterwards; set before, the
        // drawing would come out twice too large.
        draw(painter, QRectF(0, 0, pixels, pixels));
        painter.end();
        drawn.setDevicePixelRatio(kRatio);
        drawn.setText(QStringLiteral("Description"), QString::fromLatin1(kAccessibleDescription));
        return drawn;
    }();
    return image;
}

QColor TrayIcon::tint(std::optional<BrandAppearance> panelScheme, const QColor& desktopText) {
    if (!panelScheme) {
        return desktopText;
    }
    // Resolved for the panel's scheme, which is passed in and need not match the application's own
    // appearance.
    return BrandColor::paper().resolve(*panelScheme);
}

QIcon TrayIcon::icon(const QColor& color) {
    // A copy, so that the shared template stays black for the next colour.
    QImage tinted = image().copy();
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    painter.end();
    return QIcon(QPixmap::fromImage(tinted));
}

} // namespace quillora
