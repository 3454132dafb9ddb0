/*
 * Lays out and paints a capsule button whose colours, font and metrics come from the style it
 * owns. A paint draws the cached background first, then the symbol and the title in the style's
 * foreground. sizeHint() and paintEvent() count padding, symbol and spacing by the same rules, so
 * a change to one needs the same change in the other. The elided title is kept in m_label and the
 * background in QPixmapCache.
 */
#include "widgets/BrandButton.h"

#include "theme/PaintDensity.h"
#include "theme/PixmapCacheKey.h"
#include "theme/QuilloraTypography.h"
#include "theme/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QtMath>

#include <cstdint>
#include <typeinfo>

namespace quillora {

namespace {

constexpr qreal kIconSide = 14;
constexpr qreal kLabelSpacing = 7;
// A button that cannot be pressed shows it.
constexpr qreal kDisabledOpacity = 0.45;

// Everything a style's background depends on.
QString backgroundKey(const BrandButtonStyle& style, QSize size, bool pressed, BrandAppearance appearance,
                      qreal ratio) {
    // The style's type name keeps two styles of equal size apart. Anything new that a background
    // comes to depend on must be added here, or buttons would share the wrong image. The disabled
    // state is absent because it is applied as painter opacity, outside the image.
    return PixmapCacheKey(QLatin1StringView("quillora.button/"))
        .add(QLatin1StringView(typeid(style).name()))
        .add(std::uint32_t(size.width()))
        .add(std::uint32_t(size.height()))
        .add(std::uint32_t(pressed))
        .add(std::uint32_t(appearance))
        .add(double(ratio))
        .take();
}

} // namespace

// Takes ownership of the style, which must not be null: its font is read at once, and later size
// and paint calls use it without a check.
BrandButton::BrandButton(std::unique_ptr<BrandButtonStyle> style, const QString& title, const QString& symbol,
                         QWidget* parent)
    : QAbstractButton(parent)
    , m_style(std::move(style))
    , m_symbol(symbol) {
    setText(title);
    setFont(m_style->font());
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BrandButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    // The symbol counts towards the width hint, so the layout has to be told as well as the paint.
    updateGeometry();
    update();
}

void BrandButton::setContentAlignment(Qt::Alignment alignment) {
    // Vertical flags are dropped. The paint tests for AlignLeft alone, so other horizontal values
    // come out centred.
    m_contentAlignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

// With a padding of 11, a title 60 wide and a symbol, the width is 22 + 60 + 14 + 7 = 103. The
// spacing is left out when there is no title. Rounding up keeps the title from being elided at its
// own hint.
QSize BrandButton::sizeHint() const {
    const QFontMetricsF metrics(m_style->font());
    qreal width = 2 * m_style->horizontalPadding() + metrics.horizontalAdvance(text());
    if (!m_symbol.isEmpty()) {
        width += kIconSide + (text().isEmpty() ? 0 : kLabelSpacing);
    }
    return {qCeil(width), qCeil(m_style->height())};
}

QSize BrandButton::minimumSizeHint() const {
    return sizeHint();
}

// Tests the centre of the pixel, hence the added half. In a 100 × 32 button the radius is 16, so
// the corner pixel (0, 0) falls outside the capsule and does not press it.
bool BrandButton::hitButton(const QPoint& pos) const {
    const QRectF bounds = rect();
    const qreal radius = std::min(bounds.width(), bounds.height()) / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    return capsule.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void BrandButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const BrandAppearance appearance = brandAppearance(this);
    const bool pressed = isDown();
    // Set on the widget's painter, so it fades background, symbol and title alike while the cached
    // image stays at full strength.
    painter.setOpacity(m_style->overallOpacity(pressed, appearance) * (isEnabled() ? 1.0 : kDisabledOpacity));
    const QRectF bounds = rect();
    const qreal ratio = paintDensity(painter, *this);
    // The capsule and its border are kept as an image: stroking a rounded path with antialiasing cost more than
    // the rest of the button, and a click paints the button three times (pressed, released, then its new state).
    const QString key = backgroundKey(*m_style, size(), pressed, appearance, ratio);
    QPixmap background;
    if (!QPixmapCache::find(key, &background)) {
        // Allocated in device pixels; with the ratio set next, the style can paint in the same
        // logical coordinates as the widget.
        background = QPixmap(size() * ratio);
        background.setDevicePixelRatio(ratio);
        background.fill(Qt::transparent);
        QPainter backgroundPainter(&background);
        m_style->paintBackground(backgroundPainter, bounds, pressed, appearance);
        backgroundPainter.end();
        QPixmapCache::insert(key, background);
    }
    painter.drawPixmap(QPointF(0, 0), background);

    const QColor foreground = m_style->foreground(pressed, appearance);
    const qreal padding = m_style->horizontalPadding();
    const qreal iconWidth = m_symbol.isEmpty() ? 0 : kIconSide + (text().isEmpty() ? 0 : kLabelSpacing);
    // What is left for the title after padding and symbol: 103 - 22 - 21 = 60 in a button at its
    // hint. The clamp keeps a very narrow button from passing a negative width.
    const Label& title = label(std::max<qreal>(0, bounds.width() - 2 * padding - iconWidth));
    const qreal contentWidth = iconWidth + title.width;
    // Centring counts symbol, spacing and title as one block. At the width of 103 that block is 81
    // wide and starts at 51.5 - 40.5 = 11, which equals the padding.
    qreal x = m_contentAlignment & Qt::AlignLeft ? bounds.left() + padding : bounds.center().x() - contentWidth / 2;
    if (!m_symbol.isEmpty()) {
        SymbolIcon::paint(painter, m_symbol, QRectF(x, bounds.center().y() - kIconSide / 2, kIconSide, kIconSide),
                          foreground);
        x += iconWidth;
    }
    painter.setPen(foreground);
    // The rectangle runs to the button's edge instead of ending at the measured width, so a
    // rounding difference cannot clip the last letter.
    painter.drawText(QRectF(x, bounds.top(), bounds.right() - x, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title.shown);
}

// Measures again when the width, text, font or set of installed fonts has changed. The initial
// width of -1 matches no request, since the caller clamps to 0, so the first call fills the entry.
// The reference points at m_label and its contents change with the next refill.
const BrandButton::Label& BrandButton::label(qreal available) {
    const int generation = QuilloraTypography::installedFontsGeneration();
    if (m_label.available != available || m_label.fontGeneration != generation || m_label.text != text() ||
        m_label.font != font()) {
        const QFontMetricsF metrics(font());
        m_label.text = text();
        m_label.font = font();
        m_label.available = available;
        m_label.fontGeneration = generation;
        m_label.shown = metrics.elidedText(m_label.text, Qt::ElideRight, available);
        m_label.width = metrics.horizontalAdvance(m_label.shown);
    }
    return m_label;
}

} // namespace quillora
