#include "library/CharacterText.h"

#include <QTextBoundaryFinder>

namespace quillora {

QString firstCharacters(const QString& text, qsizetype count) {
    // Every character takes at least one UTF-16 unit, so a text this short cannot be too long.
    if (text.size() <= count) {
        return text;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        end = finder.toNextBoundary();
        if (end < 0) {
            return text;
        }
    }
    return text.left(end);
}

} // namespace quillora
