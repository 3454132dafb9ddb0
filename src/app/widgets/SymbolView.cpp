/*
 * Paints one symbol through SymbolIcon, resolving the colour at each paint, in a widget that lets
 * mouse events through to what lies beneath.
 */
#include "widgets/SymbolView.h"

#include "theme/SymbolIcon.h"

#include <QPainter>
#include <QtMath>

namespace quillora {

SymbolView::SymbolView(const QString& symbol, qreal side, const BrandColor& color, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_side(side)
    , m_color(color) {
    // Rounded up so a fractional side still fits: 12.5 gives 13 pixels.
    setFixedSize(qCeil(side), qCeil(side));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SymbolIcon::paint(painter, m_symbol, QRectF(0, 0, m_side, m_side), m_color.resolve(this));
}

} // namespace quillora
