/*
 * Shows text with an optional leading symbol, either on one line that shrinks to an ellipsis or
 * wrapped over several. Size hints and painting share symbolWidth() for the room the symbol takes
 * and textBounds() for wrapped text, so the height a layout grants fits the lines that are drawn.
 * Setters that can change the size go through relayout(), while colour and alignment ask for a
 * repaint alone.
 */
#include "widgets/BrandLabel.h"

#include "theme/SymbolIcon.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace quillora {

namespace {

constexpr int kWrapFlags = Qt::TextWordWrap;
// A wrapping label asks for no more than this width before it breaks lines.
constexpr qreal kPreferredWrapWidth = 420;

} // namespace

BrandLabel::BrandLabel(const QString& text, const QFont& font, const BrandColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color) {
    setFont(font);
    // The text is painted by hand, so assistive technology learns it from this name; setText()
    // keeps the two in step.
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BrandLabel::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    relayout();
}

void BrandLabel::setColor(const BrandColor& color) {
    // Colour does not affect the size, so a repaint is enough.
    if (!(color == m_color)) {
        m_color = color;
        update();
    }
}

void BrandLabel::setSymbol(const QString& symbol, qreal side, qreal spacing) {
    m_symbol = symbol;
    m_symbolSide = side;
    m_symbolSpacing = spacing;
    relayout();
}

// Until this is called the symbol takes the text's colour.
void BrandLabel::setSymbolColor(const BrandColor& color) {
    m_symbolColor = color;
    update();
}

void BrandLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void BrandLabel::setWordWrap(bool wrap) {
    m_wordWrap = wrap;
    QSizePolicy policy = sizePolicy();
    // A fixed height would hold a wrapped text to its one-line hint.
    policy.setVerticalPolicy(wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    // Tells layouts to ask heightForWidth(), so a narrower label can be given more height.
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    relayout();
}

// The hints are computed afresh on request, but a layout keeps the old ones until updateGeometry()
// tells it to ask again.
void BrandLabel::relayout() {
    updateGeometry();
    update();
}

// An empty symbol takes no room, whatever side and spacing were set.
qreal BrandLabel::symbolWidth() const {
    return m_symbol.isEmpty() ? 0 : m_symbolSide + m_symbolSpacing;
}

QRectF BrandLabel::textBounds(qreal width) const {
    const QFontMetricsF metrics(font());
    // The huge height leaves the text free to wrap downwards, and the floor of 1 keeps the
    // rectangle valid when the symbol uses up the width.
    return metrics.boundingRect(QRectF(0, 0, std::max<qreal>(1, width), 1e6), int(m_alignment) | kWrapFlags, m_text);
}

QSize BrandLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal lineHeight = std::max(metrics.height(), m_symbol.isEmpty() ? 0 : m_symbolSide);
    if (m_wordWrap) {
        const qreal natural = metrics.horizontalAdvance(m_text);
        const qreal width = std::min(natural, kPreferredWrapWidth);
        // A text 600 wide beside a symbol of 14 plus 6 asks for 420 + 20 = 440. heightForWidth()
        // takes the 20 off again and wraps at 420, so both numbers describe one layout.
        return {qCeil(symbolWidth() + width), heightForWidth(qCeil(symbolWidth() + width))};
    }
    return {qCeil(symbolWidth() + metrics.horizontalAdvance(m_text)), qCeil(lineHeight)};
}

QSize BrandLabel::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    if (m_wordWrap) {
        // A wrapping label may narrow to about four average characters beside its symbol.
        return {qCeil(symbolWidth() + metrics.averageCharWidth() * 4), qCeil(metrics.height())};
    }
    // One-line labels may shrink to an ellipsis.
    return {qCeil(symbolWidth() + metrics.horizontalAdvance(QChar(0x2026))), sizeHint().height()};
}

// The one-line case borrows the height from sizeHint(), and sizeHint() calls back here just for
// wrapped text, so the two do not recurse.
int BrandLabel::heightForWidth(int width) const {
    if (!m_wordWrap) {
        return sizeHint().height();
    }
    const qreal textHeight = textBounds(width - symbolWidth()).height();
    return qCeil(std::max(textHeight, m_symbol.isEmpty() ? 0 : m_symbolSide));
}

// Elides for the current width, so the result can change with a resize while m_text stays whole.
QString BrandLabel::displayedText() const {
    const QFontMetricsF metrics(font());
    return metrics.elidedText(m_text, Qt::ElideRight, std::max<qreal>(0, width() - symbolWidth()));
}

void BrandLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes the measurements behind the hints.
    if (event->type() == QEvent::FontChange) {
        relayout();
    }
}

void BrandLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Resolved at paint time against this widget, so a repaint picks up its current appearance.
    const QColor color = m_color.resolve(this);
    const QRectF bounds = rect();
    const QFontMetricsF metrics(font());

    // The text block's width decides where a leading symbol sits when the text is not left-aligned.
    const qreal available = std::max<qreal>(0, bounds.width() - symbolWidth());
    const QString line = m_wordWrap ? m_text : displayedText();
    const qreal textWidth = m_wordWrap ? std::min(available, textBounds(available).width())
                                       : std::min(available, metrics.horizontalAdvance(line));
    qreal x = 0;
    if (m_alignment & Qt::AlignHCenter) {
        x = (bounds.width() - symbolWidth() - textWidth) / 2;
    } else if (m_alignment & Qt::AlignRight) {
        // In a label 200 wide with 20 for the symbol and text 80 wide, right alignment starts the
        // symbol at 100 and the text at 120; centring starts the symbol at 50.
        x = bounds.width() - symbolWidth() - textWidth;
    }
    // Content wider than the label starts at the left edge, so its beginning stays visible.
    x = std::max<qreal>(0, x);

    if (!m_symbol.isEmpty()) {
        // The symbol sits on the first line's centre.
        const qreal firstLineCentre =
            m_wordWrap ? std::min(bounds.height(), metrics.height()) / 2 : bounds.center().y() - bounds.top();
        const QRectF symbolRect(x, firstLineCentre - m_symbolSide / 2, m_symbolSide, m_symbolSide);
        SymbolIcon::paint(painter, m_symbol, symbolRect, (m_symbolColor ? *m_symbolColor : m_color).resolve(this));
        x += symbolWidth();
    }
    painter.setPen(color);
    if (m_wordWrap) {
        // The same wrap flags as in textBounds(), so the lines break where they were measured.
        painter.drawText(QRectF(x, 0, textWidth, bounds.height()), int(m_alignment) | Qt::AlignTop | kWrapFlags,
                         m_text);
    } else {
        // The extra unit keeps rounding in the measured width from clipping the last letter.
        painter.drawText(QRectF(x, 0, textWidth + 1, bounds.height()), int(m_alignment) | Qt::AlignVCenter, line);
    }
}

} // namespace quillora
