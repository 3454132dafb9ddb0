/*
 * Paints two triangles over whatever lies beneath the widget, letting mouse events through. The
 * setters store the geometry and colour and ask for a repaint; paintEvent then builds the path
 * from the current width, so a resize needs no extra state.
 */
#include "reader/ReadingMarkers.h"

#include <QPainter>

namespace quillora {

ReadingMarkers::ReadingMarkers(QWidget* parent)
    : QWidget(parent)
    , m_color(BrandColor::paper().opacity(0.55)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ReadingMarkers::setGeometryValues(qreal centerY, qreal size) {
    if (centerY == m_centerY && size == m_size) {
        return;
    }
    m_centerY = centerY;
    m_size = size;
    update();
}

void ReadingMarkers::setColor(const BrandColor& color) {
    m_color = color;
    update();
}

// For width 400, centre 100 and size 10 the left triangle is (6, 90), (18, 100), (6, 110), and the
// right one mirrors it with its tip at 382.
QPainterPath ReadingMarkers::markerPath(qreal width, qreal centerY, qreal size) {
    const qreal c = centerY;
    const qreal s = size;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(0.6 * s, c - s);
    path.lineTo(1.8 * s, c);
    path.lineTo(0.6 * s, c + s);
    path.closeSubpath();
    path.moveTo(width - 0.6 * s, c - s);
    path.lineTo(width - 1.8 * s, c);
    path.lineTo(width - 0.6 * s, c + s);
    path.closeSubpath();
    return path;
}

void ReadingMarkers::paintEvent(QPaintEvent*) {
    if (m_size <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(markerPath(width(), m_centerY, m_size), m_color.resolve(this));
}

} // namespace quillora
