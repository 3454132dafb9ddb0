/*
 * Paints a short rounded bar at the middle of each side of the widget, in a brighter or a muted
 * colour. Setting a different hovered edge stores it and schedules a repaint, and painting then
 * works out each bar's place and colour afresh. Both calculations are static and depend only on
 * their arguments, so no geometry is cached and a new size needs no extra bookkeeping.
 */
#include "reader/ReaderResizeGrips.h"

#include "theme/BrandColor.h"

#include <QPainter>
#include <QPainterPath>

namespace quillora {

namespace {

constexpr qreal kLength = 34;
constexpr qreal kThickness = 3;
constexpr qreal kGripPadding = 2;

} // namespace

ReaderResizeGrips::ReaderResizeGrips(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ReaderResizeGrips::setHoveredEdge(std::optional<ReaderResizeEdge> edge) {
    if (edge == m_hoveredEdge) {
        return;
    }
    m_hoveredEdge = edge;
    update();
}

// Each bar is tested on its own against the edge, so a corner that touches two sides lights two
// bars.
bool ReaderResizeGrips::isLit(Bar bar, std::optional<ReaderResizeEdge> edge) {
    if (!edge) {
        return false;
    }
    switch (bar) {
    case Bar::left:
        return touchesLeft(*edge);
    case Bar::right:
        return touchesRight(*edge);
    case Bar::top:
        return touchesTop(*edge);
    case Bar::bottom:
        return touchesBottom(*edge);
    }
    return false;
}

QRectF ReaderResizeGrips::barRect(Bar bar, QSizeF panel) {
    const qreal w = panel.width();
    const qreal h = panel.height();
    switch (bar) {
    case Bar::left:
        return {kGripPadding, (h - kLength) / 2, kThickness, kLength};
    case Bar::right:
        // The far sides subtract the thickness too, so the gap to the border matches the near
        // sides: in a panel 400 wide, x is 400 - 2 - 3 = 395 and the bar ends at 398.
        return {w - kGripPadding - kThickness, (h - kLength) / 2, kThickness, kLength};
    case Bar::top:
        return {(w - kLength) / 2, kGripPadding, kLength, kThickness};
    case Bar::bottom:
        return {(w - kLength) / 2, h - kGripPadding - kThickness, kLength, kThickness};
    }
    return {};
}

void ReaderResizeGrips::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor lit = BrandColor::periwinkle().resolve(this);
    const QColor unlit = BrandColor::muted().opacity(0.55).resolve(this);
    for (const Bar bar : {Bar::left, Bar::right, Bar::top, Bar::bottom}) {
        const QRectF rect = barRect(bar, size());
        QPainterPath capsule;
        // A radius of half the thickness, 1.5, turns the short ends into half circles.
        capsule.addRoundedRect(rect, kThickness / 2, kThickness / 2);
        painter.fillPath(capsule, isLit(bar, m_hoveredEdge) ? lit : unlit);
    }
}

} // namespace quillora
