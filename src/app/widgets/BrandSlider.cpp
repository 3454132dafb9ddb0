/*
 * Paints a horizontal slider's track, filled part and knob by hand, while QSlider keeps the value,
 * the range and the mouse and key handling. The knob's position is asked of the style through
 * knobCentre at each paint, so the drawing follows the geometry QSlider uses for hit testing. The
 * painting goes from back to front: empty track, filled track, shadow, knob, focus ring.
 */
#include "widgets/BrandSlider.h"

#include "theme/BrandColor.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <QtMath>

namespace quillora {

namespace {

constexpr qreal kEmptyTrackOpacity = 0.16;
constexpr qreal kDisabledOpacity = 0.45;
constexpr int kHeight = 20;

} // namespace

BrandSlider::BrandSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QPointF BrandSlider::knobCentre() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The conversion to QRectF keeps half pixels, as QRect::center() works in integers: a handle
    // at x 10, 14 wide, gives 17 here but 16 there. The y comes from the widget's height, which
    // puts the knob on the track's middle line.
    return {QRectF(handle).center().x(), height() / 2.0};
}

QSize BrandSlider::sizeHint() const {
    // 20 is a floor; a style that asks for more height still gets it.
    return {QSlider::sizeHint().width(), std::max(kHeight, QSlider::sizeHint().height())};
}

QSize BrandSlider::minimumSizeHint() const {
    return {QSlider::minimumSizeHint().width(), sizeHint().height()};
}

void BrandSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    const BrandAppearance appearance = brandAppearance(this);
    const QPointF knob = knobCentre();
    const qreal radius = kKnobDiameter / 2;

    // The track runs between the knob's outermost centres.
    const QRectF track(radius, (height() - kTrackHeight) / 2, std::max<qreal>(0, width() - 2 * radius), kTrackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BrandColor::paper().opacity(kEmptyTrackOpacity).resolve(appearance));
    painter.drawRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);
    QRectF filled = track;
    // std::clamp needs its lower bound not above its upper one, which the max with 0 in the
    // track's width ensures. At a width of 200 the track runs from 7 to 193; below 14 it shrinks
    // to nothing at 7.
    filled.setRight(std::clamp(knob.x(), track.left(), track.right()));
    painter.setBrush(BrandColor::violet().resolve(appearance));
    painter.drawRoundedRect(filled, kTrackHeight / 2, kTrackHeight / 2);

    // A white knob with a soft edge, so it reads on both grounds.
    const QRectF knobRect(knob.x() - radius, knob.y() - radius, kKnobDiameter, kKnobDiameter);
    painter.setBrush(QColor(0, 0, 0, appearance == BrandAppearance::dark ? 90 : 40));
    painter.drawEllipse(knobRect.translated(0, 0.75));
    const bool active = isSliderDown() || underMouse();
    painter.setBrush(active ? QColor(0xF2, 0xF2, 0xF7) : QColor(Qt::white));
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    // Drawn 0.25 inside the knob's rectangle, half the pen's width, so the stroke's outer edge
    // stays on the 14-wide circle.
    painter.drawEllipse(knobRect.adjusted(0.25, 0.25, -0.25, -0.25));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(BrandColor::violet().opacity(0.6).resolve(appearance), 2));
        painter.drawEllipse(knobRect.adjusted(-1.5, -1.5, 1.5, 1.5));
    }
}

} // namespace quillora
