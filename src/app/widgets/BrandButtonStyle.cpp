/*
 * Supplies the colours, fonts and capsule backgrounds of the two button styles. The base class
 * fills a capsule with whatever background() returns, so a style changes its fill by overriding
 * that colour alone; the outline style also extends the painting to add a border. Pressed state
 * and appearance are passed into each call, so a style object holds no state of the button it
 * serves.
 */
#include "widgets/BrandButtonStyle.h"

#include "theme/QuilloraTypography.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace quillora {

namespace {

// Half the shorter side makes the ends full semicircles: 100 × 32 gives a radius of 16.
QPainterPath capsule(const QRectF& rect) {
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

qreal BrandButtonStyle::overallOpacity(bool, BrandAppearance) const {
    return 1;
}

// save() and restore() keep the render hint from leaking into the caller's painter.
void BrandButtonStyle::paintBackground(QPainter& painter, const QRectF& rect, bool pressed,
                                       BrandAppearance appearance) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsule(rect), background(pressed, appearance));
    painter.restore();
}

QFont BrandPrimaryButtonStyle::font() const {
    QFont font = QuilloraTypography::body(compact() ? 12 : 13, QFont::Normal);
    // Replaces the regular weight that body() was asked for.
    font.setWeight(QFont::DemiBold);
    return font;
}

QColor BrandPrimaryButtonStyle::foreground(bool, BrandAppearance appearance) const {
    return BrandColor::onAccent().resolve(appearance);
}

QColor BrandPrimaryButtonStyle::background(bool pressed, BrandAppearance appearance) const {
    QColor fill = (pressed ? BrandColor::primaryButtonPressed() : BrandColor::primaryButton()).resolve(appearance);
    if (pressed && appearance == BrandAppearance::dark) {
        // Replaces the fill's alpha and leaves the label alone. The button then applies
        // overallOpacity(), so the pressed fill ends at 0.78 × 0.9, about 0.70.
        fill.setAlphaF(0.78f);
    }
    return fill;
}

qreal BrandPrimaryButtonStyle::overallOpacity(bool pressed, BrandAppearance appearance) const {
    return pressed && appearance == BrandAppearance::dark ? 0.9 : 1.0;
}

QFont BrandOutlineButtonStyle::font() const {
    QFont font = QuilloraTypography::body(compact() ? 12 : 13, QFont::Normal);
    font.setWeight(QFont::Medium);
    return font;
}

// Pressing fades the label from 0.88 to 0.7 while background() strengthens the fill from 0.045 to
// 0.1.
QColor BrandOutlineButtonStyle::foreground(bool pressed, BrandAppearance appearance) const {
    return BrandColor::paper().opacity(pressed ? 0.7 : 0.88).resolve(appearance);
}

QColor BrandOutlineButtonStyle::background(bool pressed, BrandAppearance appearance) const {
    return BrandColor::paper().opacity(pressed ? 0.1 : 0.045).resolve(appearance);
}

void BrandOutlineButtonStyle::paintBackground(QPainter& painter, const QRectF& rect, bool pressed,
                                              BrandAppearance appearance) const {
    // The fill goes first so that the border lies on top of it.
    BrandButtonStyle::paintBackground(painter, rect, pressed, appearance);
    // The border is stroked inside the capsule's edge.
    constexpr qreal kLineWidth = 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(BrandColor::softBorder().resolve(appearance), kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so the path is inset by half the line: 100 × 32 becomes 99
    // × 31 and the line covers the outermost unit. Without the inset, half of it would fall
    // outside rect and be cut off at the edge of the button's image.
    painter.drawPath(capsule(rect.adjusted(kLineWidth / 2, kLineWidth / 2, -kLineWidth / 2, -kLineWidth / 2)));
    painter.restore();
}

} // namespace quillora
