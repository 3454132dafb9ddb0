#include "widgets/PlainTextButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace quillora {

namespace {

constexpr qreal kPressedOpacity = 0.6;
// As the brand buttons show it.
constexpr qreal kDisabledOpacity = 0.45;
// A little room above and below the title, so the hit area is not only the glyphs; none at the sides, so
// the title lines up with the text around it.
constexpr qreal kVerticalInset = 4;

} // namespace

PlainTextButton::PlainTextButton(const QString& title, const QFont& font, const BrandColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color) {
    setText(title);
    setFont(font);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainTextButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {qCeil(metrics.horizontalAdvance(text())), qCeil(metrics.height() + 2 * kVerticalInset)};
}

void PlainTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity((isDown() ? kPressedOpacity : 1.0) * (isEnabled() ? 1.0 : kDisabledOpacity));
    painter.setPen(m_color.resolve(this));
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace quillora
