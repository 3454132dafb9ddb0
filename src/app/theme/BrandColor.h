#pragma once

#include <QColor>

class QPalette;
class QWidget;

namespace quillora {

// The two appearances every brand colour has a value for.
enum class BrandAppearance { light, dark };

// The appearance a palette draws in: dark when its window colour is dark.
[[nodiscard]] BrandAppearance brandAppearance(const QPalette& palette);
// The appearance a widget draws in now (its own palette, which follows the application's and any
// preferred colour scheme set on an ancestor).
[[nodiscard]] BrandAppearance brandAppearance(const QWidget* widget);

// A brand colour with one value per appearance. It is resolved each time it is drawn, so an appearance
// change repaints correctly without rebuilding anything.
class BrandColor {
public:
    BrandColor(QColor dark, QColor light)
        : m_dark(dark)
        , m_light(light) {}

    [[nodiscard]] QColor resolve(BrandAppearance appearance) const {
        return appearance == BrandAppearance::dark ? m_dark : m_light;
    }
    [[nodiscard]] QColor resolve(const QWidget* widget) const { return resolve(brandAppearance(widget)); }
    // The same colour with its alpha multiplied by opacity in both appearances.
    [[nodiscard]] BrandColor opacity(qreal opacity) const;

    friend bool operator==(const BrandColor&, const BrandColor&) = default;

    // Adaptive colours.
    static const BrandColor& ink();
    static const BrandColor& inkRaised();
    static const BrandColor& paper();
    static const BrandColor& periwinkle();
    static const BrandColor& blue();
    static const BrandColor& coral();
    static const BrandColor& gold();
    static const BrandColor& primaryButton();
    static const BrandColor& primaryButtonPressed();
    static const BrandColor& onAccent();
    // Fixed and derived colours.
    static const BrandColor& violet();
    static const BrandColor& muted();
    static const BrandColor& faint();
    static const BrandColor& border();
    static const BrandColor& softBorder();

private:
    QColor m_dark;
    QColor m_light;
};

// How much of a disabled control shows, whatever its colours.
inline constexpr qreal kDisabledControlOpacity = 0.45;

} // namespace quillora
