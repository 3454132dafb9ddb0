#pragma once

#include "reader/ReaderTextLayout.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace quillora {

// The reader's text layer: the script's text in the brand body font, padded, moved up by the offset,
// optionally mirrored, and faded out near the top and bottom edges; or the empty-state message.
//
// The text is drawn once per layout into image bands ("tiles") made on demand around the viewport; each
// frame only copies the visible part of them. Large glyphs have no glyph cache in Qt's raster engine, so
// drawing the text itself every frame would not keep up with the clock.
class ReaderTextLayer : public QWidget {
    Q_OBJECT
public:
    // Gradient stops of the fade mask: clear at 0, opaque from 0.12 to 0.78, clear at 1.
    static constexpr qreal kFadeInEnd = 0.12;
    static constexpr qreal kFadeOutStart = 0.78;
    static constexpr int kTileHeight = 256;

    explicit ReaderTextLayer(QWidget* parent = nullptr);
    ~ReaderTextLayer() override;

    // The text to show; an empty string shows the empty state.
    void setText(const QString& text);
    void setFontSize(double fontSize);
    void setMirrored(bool mirrored);
    // The displayed offset (already clamped by the caller).
    void setOffset(double offset);

    [[nodiscard]] bool hasText() const { return !m_text.isEmpty(); }
    [[nodiscard]] double offset() const { return m_offset; }
    // The padded block's height: top padding + text + bottom padding; 0 without text or before layout.
    [[nodiscard]] qreal contentHeight() const;
    // The paddings for the current size.
    [[nodiscard]] qreal horizontalPadding() const;
    [[nodiscard]] qreal topPadding() const;
    [[nodiscard]] qreal bottomPadding() const;
    [[nodiscard]] qreal lineSpacing() const;
    [[nodiscard]] const ReaderTextLayout* textLayout() const { return m_layout.get(); }
    // How many tiles are cached, and how many were drawn since the last layout (for tests and benchmarks).
    [[nodiscard]] int cachedTileCount() const { return int(m_tiles.size()); }
    [[nodiscard]] int tilesDrawn() const { return m_tilesDrawn; }

    // Lays out now if the text, the font size or the width changed since the last layout; nothing while the
    // layer is not on screen.
    void ensureLayout();

    static constexpr auto kEmptyText = "Add text in the workspace to begin.";

signals:
    // The padded block's height after a layout or a change of the viewport height.
    void contentHeightChanged(qreal height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleLayout();
    void invalidateTiles();
    void publishContentHeight();
    const QImage& tile(int index);
    void evictTilesAround(int first, int last);
    void paintText(QPainter& painter, const QRect& dirty);
    void paintEmptyState(QPainter& painter);
    void paintBand(QPainter& painter, qreal top, qreal bottom);
    void fadeBand(QImage& band, qreal bandTop, qreal dpr) const;

    QString m_text;
    double m_fontSize = 32;
    bool m_mirrored = false;
    double m_offset = 0;

    // What the current layout was made for.
    bool m_textChanged = false;
    double m_layoutFontSize = 0;
    int m_layoutWidth = 0;
    std::unique_ptr<ReaderTextLayout> m_layout;
    bool m_layoutScheduled = false;
    qreal m_publishedHeight = -1;

    std::map<int, QImage> m_tiles;
    std::vector<QImage> m_spareTiles;
    qreal m_tileRatio = 1;
    QColor m_tileColor;
    int m_tilesDrawn = 0;
};

} // namespace quillora
