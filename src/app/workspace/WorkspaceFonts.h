#pragma once

#include <QFont>

namespace quillora {

// The system faces the workspace uses beside the brand's own (QuilloraTypography). Sizes are points,
// which are logical pixels here.
namespace workspacefonts {

// The platform's proportional interface font.
[[nodiscard]] QFont system(qreal size, QFont::Weight weight = QFont::Normal);
// The platform's monospaced font, for captions and values; tracking is the extra space after each
// character.
[[nodiscard]] QFont monospaced(qreal size, QFont::Weight weight = QFont::Medium, qreal tracking = 0);

} // namespace workspacefonts

} // namespace quillora
