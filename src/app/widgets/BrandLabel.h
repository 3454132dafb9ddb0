#pragma once

#include "theme/BrandColor.h"

#include <QWidget>

#include <optional>

namespace quillora {

// A line (or, with word wrap, a paragraph) of text in a brand colour, optionally led by a symbol, like a
// label with an icon. Colours are resolved when drawn, so an appearance change needs no rebuild.
class BrandLabel : public QWidget {
    Q_OBJECT
public:
    BrandLabel(const QString& text, const QFont& font, const BrandColor& color, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] const BrandColor& color() const { return m_color; }
    void setColor(const BrandColor& color);
    // A symbol before the text, side × side, spacing apart from it; an empty name shows none.
    void setSymbol(const QString& symbol, qreal side, qreal spacing);
    [[nodiscard]] QString symbol() const { return m_symbol; }
    void setSymbolColor(const BrandColor& color);
    // Horizontal alignment of the text; lines are always centred vertically.
    void setAlignment(Qt::Alignment alignment);
    // Off (the default): one line, cut with an ellipsis. On: as many lines as the width needs.
    void setWordWrap(bool wrap);
    [[nodiscard]] bool wordWrap() const { return m_wordWrap; }
    // The text as drawn at the current width (one-line labels only).
    [[nodiscard]] QString displayedText() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return m_wordWrap; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] qreal symbolWidth() const;
    [[nodiscard]] QRectF textBounds(qreal width) const;
    void relayout();

    QString m_text;
    BrandColor m_color;
    std::optional<BrandColor> m_symbolColor;
    QString m_symbol;
    qreal m_symbolSide = 0;
    qreal m_symbolSpacing = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_wordWrap = false;
};

} // namespace quillora
