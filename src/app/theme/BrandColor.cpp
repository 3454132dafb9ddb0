/*
 * Holds the brand's colours as pairs of a dark and a light value and decides which of the two a
 * palette or widget calls for. Each named colour is built at its first use and shared by reference
 * from then on. The translucent ones are made from paper(), so a change to paper carries over to
 * muted, faint and both borders.
 */
#include "theme/BrandColor.h"

#include <QPalette>
#include <QWidget>

namespace quillora {

namespace {

QColor withAlpha(QColor color, qreal opacity) {
    // The alpha is multiplied, not replaced, so repeated calls add up: 0.62 followed by 0.5 leaves
    // 0.31.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Hex literals are sRGB and fully opaque.
BrandColor adaptive(QRgb dark, QRgb light) {
    // fromRgb ignores the alpha byte, so a literal such as 0x121214 still gives an opaque colour.
    return BrandColor(QColor::fromRgb(dark), QColor::fromRgb(light));
}

} // namespace

BrandAppearance brandAppearance(const QPalette& palette) {
    // Lightness runs from 0 to 255. The dark ink has 19 and the light ink 251, so a palette built
    // on either ink is read back as its own appearance; keep them on opposite sides of 128.
    return palette.color(QPalette::Window).lightness() < 128 ? BrandAppearance::dark : BrandAppearance::light;
}

BrandAppearance brandAppearance(const QWidget* widget) {
    // Without a widget there is no palette to ask, so light is used.
    return widget ? brandAppearance(widget->palette()) : BrandAppearance::light;
}

BrandColor BrandColor::opacity(qreal opacity) const {
    return BrandColor(withAlpha(m_dark, opacity), withAlpha(m_light, opacity));
}

const BrandColor& BrandColor::ink() {
    static const BrandColor color = adaptive(0x121214, 0xFAFAFC);
    return color;
}

const BrandColor& BrandColor::inkRaised() {
    static const BrandColor color = adaptive(0x1C1C1F, 0xFFFFFF);
    return color;
}

const BrandColor& BrandColor::paper() {
    static const BrandColor color = adaptive(0xF5F5F7, 0x202534);
    return color;
}

const BrandColor& BrandColor::periwinkle() {
    static const BrandColor color = adaptive(0x889CF5, 0x5264B6);
    return color;
}

const BrandColor& BrandColor::blue() {
    static const BrandColor color = adaptive(0x5E95EB, 0x386ABE);
    return color;
}

const BrandColor& BrandColor::coral() {
    static const BrandColor color = adaptive(0xF7655E, 0xC3443D);
    return color;
}

const BrandColor& BrandColor::gold() {
    static const BrandColor color = adaptive(0xFFC64A, 0x916500);
    return color;
}

const BrandColor& BrandColor::primaryButton() {
    static const BrandColor color = adaptive(0x9D7BF6, 0x6542BD);
    return color;
}

const BrandColor& BrandColor::primaryButtonPressed() {
    // The dark value equals primaryButton's, so the pressed colour differs only in light.
    static const BrandColor color = adaptive(0x9D7BF6, 0x5735A9);
    return color;
}

const BrandColor& BrandColor::onAccent() {
    static const BrandColor color = adaptive(0x121214, 0xFFFFFF);
    return color;
}

const BrandColor& BrandColor::violet() {
    static const BrandColor color = adaptive(0x9D7BF6, 0x9D7BF6);
    return color;
}

const BrandColor& BrandColor::muted() {
    static const BrandColor color = paper().opacity(0.62);
    return color;
}

const BrandColor& BrandColor::faint() {
    static const BrandColor color = paper().opacity(0.4);
    return color;
}

const BrandColor& BrandColor::border() {
    static const BrandColor color = paper().opacity(0.08);
    return color;
}

const BrandColor& BrandColor::softBorder() {
    // Despite the name this is the stronger border: 0.13 of paper's alpha against 0.08 for border.
    static const BrandColor color = paper().opacity(0.13);
    return color;
}

} // namespace quillora
