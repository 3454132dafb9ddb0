/*
 * Lays a card's content out in a padded column held to the top left, and paints a rounded fill and
 * a one-pixel edge beneath it, with both colours resolved anew at each paint.
 */
#include "account/AccountCard.h"

#include "theme/BrandColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillora {

AccountCard::AccountCard(QWidget* parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_column->setSpacing(kSpacing);
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void AccountCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The edge is drawn half a pixel inside, so the whole hairline stays within the card.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    // The fill goes first and the edge follows the same path over it; in the other order the fill
    // would cover the inner half of the line.
    painter.fillPath(shape, BrandColor::inkRaised().resolve(this));
    painter.setPen(QPen(BrandColor::border().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace quillora
