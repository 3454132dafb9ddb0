/*
 * Each font starts from the platform's own interface or fixed-pitch face, and only its pixel size,
 * weight and spacing are then changed.
 */
#include "workspace/WorkspaceFonts.h"

#include "theme/QuilloraTypography.h"

#include <QFontDatabase>

namespace quillora::workspacefonts {

QFont system(qreal size, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    setBrandPixelSize(font, size);
    font.setWeight(weight);
    return font;
}

QFont monospaced(qreal size, QFont::Weight weight, qreal tracking) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setBrandPixelSize(font, size);
    font.setWeight(weight);
    // Zero leaves the face's spacing untouched; a negative value would tighten it.
    if (tracking != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    }
    return font;
}

} // namespace quillora::workspacefonts
