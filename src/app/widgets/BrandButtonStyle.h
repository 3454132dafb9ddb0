#pragma once

#include "theme/BrandColor.h"

#include <QColor>
#include <QFont>

class QPainter;
class QRectF;

namespace quillora {

// How a brand button looks: a capsule with an icon-and-title label, in a compact or a regular size.
class BrandButtonStyle {
public:
    explicit BrandButtonStyle(bool compact)
        : m_compact(compact) {}
    virtual ~BrandButtonStyle() = default;

    [[nodiscard]] bool compact() const { return m_compact; }
    [[nodiscard]] qreal height() const { return m_compact ? 32 : 38; }
    [[nodiscard]] virtual qreal horizontalPadding() const = 0;
    [[nodiscard]] virtual QFont font() const = 0;
    [[nodiscard]] virtual QColor foreground(bool pressed, BrandAppearance appearance) const = 0;
    [[nodiscard]] virtual QColor background(bool pressed, BrandAppearance appearance) const = 0;
    // The opacity of the whole button.
    [[nodiscard]] virtual qreal overallOpacity(bool pressed, BrandAppearance appearance) const;
    // Draws the capsule (and any border) filling rect; the label is drawn by the button.
    virtual void paintBackground(QPainter& painter, const QRectF& rect, bool pressed, BrandAppearance appearance) const;

private:
    bool m_compact;
};

// The filled violet button for the main action of a view.
class BrandPrimaryButtonStyle final : public BrandButtonStyle {
public:
    explicit BrandPrimaryButtonStyle(bool compact = false)
        : BrandButtonStyle(compact) {}
    [[nodiscard]] qreal horizontalPadding() const override { return compact() ? 13 : 17; }
    [[nodiscard]] QFont font() const override;
    [[nodiscard]] QColor foreground(bool pressed, BrandAppearance appearance) const override;
    [[nodiscard]] QColor background(bool pressed, BrandAppearance appearance) const override;
    [[nodiscard]] qreal overallOpacity(bool pressed, BrandAppearance appearance) const override;
};

// The quiet outlined button for secondary actions.
class BrandOutlineButtonStyle final : public BrandButtonStyle {
public:
    explicit BrandOutlineButtonStyle(bool compact = false)
        : BrandButtonStyle(compact) {}
    [[nodiscard]] qreal horizontalPadding() const override { return compact() ? 11 : 15; }
    [[nodiscard]] QFont font() const override;
    [[nodiscard]] QColor foreground(bool pressed, BrandAppearance appearance) const override;
    [[nodiscard]] QColor background(bool pressed, BrandAppearance appearance) const override;
    void paintBackground(QPainter& painter, const QRectF& rect, bool pressed,
                         BrandAppearance appearance) const override;
};

} // namespace quillora
