#pragma once

#include <QString>

namespace quillora {

// The first count user-perceived characters (grapheme clusters) of text; a shorter text stays unchanged.
// A letter is never split from its accents, nor an emoji sequence from its parts.
[[nodiscard]] QString firstCharacters(const QString& text, qsizetype count);

} // namespace quillora
