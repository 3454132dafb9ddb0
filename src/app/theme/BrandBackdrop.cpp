#include "theme/BrandBackdrop.h"

#include "theme/PaintDensity.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace quillora {

namespace {

constexpr qreal kStartRadius = 20;
constexpr qreal kEndRadius = 600;

} // namespace

BrandBackdrop::BrandBackdrop(QWidget* parent)
    : QWidget(parent) {
    // Every pixel is painted, opaque: what lies beneath is never drawn for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BrandBackdrop::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const BrandAppearance appearance = brandAppearance(this);
    const QColor ink = BrandColor::ink().resolve(appearance);
    painter.fillRect(rect(), ink);

    // The glow's centre follows the reading direction's trailing side; it has faded out at the end radius, so
    // only the square of that side in the corner differs from plain ink.
    const bool leftToRight = layoutDirection() != Qt::RightToLeft;
    const int side = int(kEndRadius);
    const QSize glowSize(std::min(width(), side), std::min(height(), side));
    const QRect glowRect(QPoint(leftToRight ? width() - glowSize.width() : 0, 0), glowSize);
    if (glowRect.isEmpty() || !event->region().intersects(glowRect)) {
        return;
    }
    const qreal ratio = paintDensity(painter, *this);
    if (m_glow.isNull() || m_glow.deviceIndependentSize() != QSizeF(glowSize) ||
        m_glow.devicePixelRatio() != ratio || m_glowAppearance != appearance || m_glowLeftToRight != leftToRight) {
        m_glow = QPixmap(glowSize * ratio);
        m_glow.setDevicePixelRatio(ratio);
        m_glow.fill(ink);
        m_glowAppearance = appearance;
        m_glowLeftToRight = leftToRight;
        QColor glow = BrandColor::violet().resolve(appearance);
        glow.setAlphaF(float(glowOpacity(appearance == BrandAppearance::dark)));
        QColor clear = glow;
        clear.setAlphaF(0);
        // A gradient that starts at a radius: full colour up to the start radius, clear at the end radius.
        QRadialGradient gradient(leftToRight ? QPointF(glowSize.width(), 0) : QPointF(0, 0), kEndRadius);
        gradient.setColorAt(0, glow);
        gradient.setColorAt(kStartRadius / kEndRadius, glow);
        gradient.setColorAt(1, clear);
        QPainter glowPainter(&m_glow);
        glowPainter.fillRect(QRect(QPoint(0, 0), glowSize), gradient);
    }
    painter.drawPixmap(glowRect.topLeft(), m_glow);
}

} // namespace quillora
