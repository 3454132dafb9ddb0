#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace quillora {

// The small set of vector icons the interface uses, each named after the symbol it stands for
// ("play.fill", "xmark", ...). They are drawn in one colour, like text.
class SymbolIcon {
public:
    // Whether an icon of that name ships with the application.
    [[nodiscard]] static bool exists(const QString& name);
    // Draws the icon fitted into rect in the given colour. Unknown names draw nothing.
    static void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
    // The icon rendered at size × size logical pixels for a device pixel ratio.
    [[nodiscard]] static QImage image(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1);
    // An icon for menus and actions, rendered at the usual sizes.
    [[nodiscard]] static QIcon icon(const QString& name, const QColor& color);
};

} // namespace quillora
