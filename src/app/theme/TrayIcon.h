#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace quillora {

enum class BrandAppearance;

// The menu-bar (tray) icon: a reader panel with three text lines and a play badge, drawn in code. It is a
// template: only its coverage counts, and the tray colours it.
class TrayIcon {
public:
    static constexpr qreal kDesignSize = 18;
    static constexpr auto kAccessibleDescription = "Quillora Rivuder";

    // The 18 × 18 point template image (black coverage, device pixel ratio 2), made once.
    [[nodiscard]] static const QImage& image();
    // The template coloured for a tray of the given text colour.
    [[nodiscard]] static QIcon icon(const QColor& color);
    // The colour that reads on a panel of the given scheme: the light brand text on a dark panel, the dark one
    // on a light panel; without a scheme, the desktop's own text colour.
    [[nodiscard]] static QColor tint(std::optional<BrandAppearance> panelScheme, const QColor& desktopText);
    // Draws the icon in black into rect (Qt coordinates), scaled by rect's height / 18. The painter's
    // device must support composition modes: the cut-outs clear what is under them.
    static void draw(QPainter& painter, const QRectF& rect);
};

} // namespace quillora
