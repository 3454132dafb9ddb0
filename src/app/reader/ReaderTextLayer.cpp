#include "reader/ReaderTextLayer.h"

#include "theme/BrandColor.h"
#include "theme/QuilloraTypography.h"
#include "theme/SymbolIcon.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QtMath>

#include <array>
#include <cmath>

namespace quillora {

namespace {

// How many tiles beyond the visible ones stay cached on each side.
constexpr int kTilesKeptAround = 1;
constexpr std::size_t kSpareTiles = 4;
constexpr qreal kEmptySymbolSize = 22;
constexpr qreal kEmptyTextSize = 14;
constexpr qreal kEmptySpacing = 8;

qreal alignedToDevice(qreal value, qreal dpr) {
    return std::round(value * dpr) / dpr;
}

} // namespace

ReaderTextLayer::ReaderTextLayer(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

ReaderTextLayer::~ReaderTextLayer() = default;

void ReaderTextLayer::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    m_textChanged = true;
    scheduleLayout();
}

void ReaderTextLayer::setFontSize(double fontSize) {
    if (fontSize == m_fontSize) {
        return;
    }
    m_fontSize = fontSize;
    scheduleLayout();
}

void ReaderTextLayer::setMirrored(bool mirrored) {
    if (mirrored == m_mirrored) {
        return;
    }
    m_mirrored = mirrored;
    invalidateTiles();
    update();
}

void ReaderTextLayer::setOffset(double offset) {
    if (offset == m_offset) {
        return;
    }
    m_offset = offset;
    update();
}

qreal ReaderTextLayer::horizontalPadding() const {
    return std::max(width() * 0.08, 24.0);
}
qreal ReaderTextLayer::topPadding() const {
    return std::max(height() * 0.2, 32.0);
}
qreal ReaderTextLayer::bottomPadding() const {
    return std::max(height() * 0.58, 20.0);
}
qreal ReaderTextLayer::lineSpacing() const {
    return std::max(m_fontSize * 0.3, 5.0);
}

qreal ReaderTextLayer::contentHeight() const {
    if (m_text.isEmpty() || !m_layout) {
        return 0;
    }
    return topPadding() + m_layout->height() + bottomPadding();
}

void ReaderTextLayer::scheduleLayout() {
    update();
    if (m_layoutScheduled) {
        return;
    }
    m_layoutScheduled = true;
    // Several changes in one turn of the event loop make one layout.
    QTimer::singleShot(0, this, [this] { ensureLayout(); });
}

void ReaderTextLayer::ensureLayout() {
    m_layoutScheduled = false;
    if (m_text.isEmpty()) {
        if (m_layout) {
            m_layout.reset();
            invalidateTiles();
        }
        publishContentHeight();
        return;
    }
    // Nothing is laid out off screen, where the size is not the reader's yet (at width 0 every character
    // would be a line).
    if (!isVisible() || width() <= 0 || height() <= 0) {
        return;
    }
    // Called on every paint: the check must not look at the text itself.
    if (m_layout && !m_textChanged && m_layoutFontSize == m_fontSize && m_layoutWidth == width()) {
        return;
    }
    QFont font = QuilloraTypography::body(m_fontSize, QFont::Normal);
    font.setWeight(QFont::Medium);
    m_layout = std::make_unique<ReaderTextLayout>(m_text, font, lineSpacing(),
                                                  std::max<qreal>(width() - 2 * horizontalPadding(), 0));
    m_textChanged = false;
    m_layoutFontSize = m_fontSize;
    m_layoutWidth = width();
    invalidateTiles();
    update();
    publishContentHeight();
}

void ReaderTextLayer::publishContentHeight() {
    const qreal height = contentHeight();
    if (height != m_publishedHeight) {
        m_publishedHeight = height;
        emit contentHeightChanged(height);
    }
}

void ReaderTextLayer::invalidateTiles() {
    for (auto& [index, image] : m_tiles) {
        if (m_spareTiles.size() < kSpareTiles) {
            m_spareTiles.push_back(std::move(image));
        }
    }
    m_tiles.clear();
    m_tilesDrawn = 0;
}

void ReaderTextLayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleLayout();
}

void ReaderTextLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The paddings follow the size; the text and its tiles only change with the width.
    if (event->size().width() != event->oldSize().width()) {
        invalidateTiles();
        scheduleLayout();
    }
    if (m_layout) {
        publishContentHeight();
    }
}

void ReaderTextLayer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        invalidateTiles();
        update();
    }
}

const QImage& ReaderTextLayer::tile(int index) {
    const qreal dpr = devicePixelRatioF();
    const QColor color = BrandColor::paper().resolve(this);
    if (dpr != m_tileRatio || color != m_tileColor) {
        invalidateTiles();
        m_tileRatio = dpr;
        m_tileColor = color;
    }
    if (const auto found = m_tiles.find(index); found != m_tiles.end()) {
        return found->second;
    }
    // Fresh multi-megabyte buffers cost more to fault in than to draw into, so evicted ones are reused.
    const QSize pixels(qCeil(width() * dpr), qCeil(kTileHeight * dpr));
    QImage image;
    while (!m_spareTiles.empty() && image.isNull()) {
        if (m_spareTiles.back().size() == pixels) {
            image = std::move(m_spareTiles.back());
        }
        m_spareTiles.pop_back();
    }
    if (image.isNull()) {
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (m_mirrored) {
            painter.translate(width(), 0);
            painter.scale(-1, 1);
        }
        painter.setPen(color);
        const qreal top = qreal(index) * kTileHeight;
        m_layout->draw(painter, QPointF(horizontalPadding(), -top), top, top + kTileHeight);
    }
    ++m_tilesDrawn;
    return m_tiles.emplace(index, std::move(image)).first->second;
}

void ReaderTextLayer::evictTilesAround(int first, int last) {
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (it->first < first - kTilesKeptAround || it->first > last + kTilesKeptAround) {
            if (m_spareTiles.size() < kSpareTiles) {
                m_spareTiles.push_back(std::move(it->second));
            }
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
}

void ReaderTextLayer::paintBand(QPainter& painter, qreal top, qreal bottom) {
    // Viewport rows [top, bottom); the text's top sits at topPadding − offset, on a device pixel so that
    // the tiles are copied pixel for pixel.
    const qreal dpr = devicePixelRatioF();
    const qreal textTop = alignedToDevice(topPadding() - m_offset, dpr);
    const qreal from = std::max<qreal>(top - textTop, 0);
    const qreal to = std::min<qreal>(bottom - textTop, m_layout->height());
    for (int index = int(from / kTileHeight); index * kTileHeight < to; ++index) {
        const qreal tileTop = qreal(index) * kTileHeight;
        const qreal sliceTop = std::max(from, tileTop);
        const qreal sliceBottom = std::min(to, tileTop + kTileHeight);
        if (sliceBottom <= sliceTop) {
            continue;
        }
        const QRectF target(0, textTop + sliceTop, width(), sliceBottom - sliceTop);
        const QRectF source(0, (sliceTop - tileTop) * dpr, width() * dpr, (sliceBottom - sliceTop) * dpr);
        painter.drawImage(target, tile(index), source);
    }
}

void ReaderTextLayer::fadeBand(QImage& band, qreal bandTop, qreal dpr) const {
    // The band holds viewport rows from bandTop; the mask's stops are fractions of the viewport height.
    const qreal h = height();
    QPainter painter(&band);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient mask(0, -bandTop, 0, h - bandTop);
    mask.setColorAt(0, Qt::transparent);
    mask.setColorAt(kFadeInEnd, Qt::black);
    mask.setColorAt(kFadeOutStart, Qt::black);
    mask.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(0, 0, band.width() / dpr, band.height() / dpr), mask);
}

void ReaderTextLayer::paintText(QPainter& painter, const QRect& dirty) {
    const qreal h = height();
    const qreal dpr = devicePixelRatioF();
    const qreal fadeInEnd = alignedToDevice(h * kFadeInEnd, dpr);
    const qreal fadeOutStart = alignedToDevice(h * kFadeOutStart, dpr);

    // The opaque middle is copied straight from the tiles.
    paintBand(painter, std::max<qreal>(fadeInEnd, dirty.top()), std::min<qreal>(fadeOutStart, dirty.bottom() + 1));

    // The mask only varies from row to row, so each row of the fading edges is copied once at the mask's
    // opacity for that row (sampled at the row's centre): one pass, no scratch image.
    const qreal rowHeight = 1 / dpr;
    const auto fadeRows = [&](qreal top, qreal bottom, auto opacityAt) {
        const qreal from = std::max<qreal>(top, alignedToDevice(dirty.top(), dpr));
        const qreal to = std::min<qreal>(bottom, dirty.bottom() + 1);
        for (qreal y = from; y < to; y += rowHeight) {
            painter.setOpacity(std::clamp(opacityAt(y + rowHeight / 2), 0.0, 1.0));
            paintBand(painter, y, std::min(y + rowHeight, bottom));
        }
    };
    fadeRows(0, fadeInEnd, [&](qreal y) { return y / (h * kFadeInEnd); });
    fadeRows(fadeOutStart, h, [&](qreal y) { return (h - y) / (h * (1 - kFadeOutStart)); });
    painter.setOpacity(1);

    // Keep the tiles near the viewport, drop the rest.
    const qreal textTop = topPadding() - m_offset;
    const int first = int(std::max<qreal>(-textTop, 0) / kTileHeight);
    const int last = int(std::max<qreal>(h - textTop, 0) / kTileHeight);
    evictTilesAround(first, last);
}

void ReaderTextLayer::paintEmptyState(QPainter& painter) {
    const QFont font = QuilloraTypography::body(kEmptyTextSize, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QString text = QString::fromLatin1(kEmptyText);
    const qreal blockHeight = kEmptySymbolSize + kEmptySpacing + metrics.height();
    const qreal top = (height() - blockHeight) / 2;
    const qreal dpr = devicePixelRatioF();

    // Small and drawn only when the state changes, so the whole layer goes through the mask.
    QImage layer(qCeil(width() * dpr), qCeil(height() * dpr), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(p, QStringLiteral("text.badge.xmark"),
                          QRectF((width() - kEmptySymbolSize) / 2, top, kEmptySymbolSize, kEmptySymbolSize),
                          BrandColor::periwinkle().resolve(this));
        p.setFont(font);
        p.setPen(BrandColor::muted().resolve(this));
        p.drawText(QRectF(0, top + kEmptySymbolSize + kEmptySpacing, width(), metrics.height()), Qt::AlignHCenter,
                   text);
    }
    fadeBand(layer, 0, dpr);
    painter.drawImage(QPointF(0, 0), layer);
}

void ReaderTextLayer::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_text.isEmpty()) {
        paintEmptyState(painter);
        return;
    }
    ensureLayout();
    if (m_layout) {
        paintText(painter, event->rect());
    }
}

} // namespace quillora
