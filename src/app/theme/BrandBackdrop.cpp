#include "theme/BrandBackdrop.h"

#include "theme/BrandColor.h"

#include <QPainter>
#include <QRadialGradient>

namespace quillora {

namespace {

constexpr qreal kStartRadius = 20;
constexpr qreal kEndRadius = 600;

} // namespace

BrandBackdrop::BrandBackdrop(QWidget* parent)
    : QWidget(parent) {}

void BrandBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const BrandAppearance appearance = brandAppearance(this);
    painter.fillRect(rect(), BrandColor::ink().resolve(appearance));

    // The glow's centre follows the reading direction's trailing side.
    const QPointF centre = layoutDirection() == Qt::RightToLeft ? QPointF(0, 0) : QPointF(width(), 0);
    QColor glow = BrandColor::violet().resolve(appearance);
    glow.setAlphaF(float(glowOpacity(appearance == BrandAppearance::dark)));
    QColor clear = glow;
    clear.setAlphaF(0);
    // A gradient that starts at a radius: full colour up to the start radius, clear at the end radius.
    QRadialGradient gradient(centre, kEndRadius);
    gradient.setColorAt(0, glow);
    gradient.setColorAt(kStartRadius / kEndRadius, glow);
    gradient.setColorAt(1, clear);
    painter.fillRect(rect(), gradient);
}

} // namespace quillora
