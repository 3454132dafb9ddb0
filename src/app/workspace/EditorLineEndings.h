#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace quillora {

// The line breaks of a stored script across a trip through the text editor. The editor knows a single kind
// of line break, while a stored script may use CR LF, a lone CR, LF, U+2028 or U+2029, or a mix: the
// script stays as it was stored, and the editor's text is mapped back onto it. Lines that are still there
// get their own break back, so opening, scrolling or an edit and its undo leave the text as stored; a line
// break the user adds gets the script's most common break.
class EditorLineEndings {
public:
    // The empty text.
    EditorLineEndings();
    explicit EditorLineEndings(const QString& stored);

    [[nodiscard]] const QString& stored() const { return m_stored; }
    // The text to give the editor: the stored lines joined by LF.
    [[nodiscard]] QString editorText() const;
    // The break a new line gets: the most common one in the stored text (of a tie, the one that comes
    // first), LF when the text has none.
    [[nodiscard]] QString newLineBreak() const;
    // The stored form of the editor's raw text, whose lines end in U+2029 (paragraphs) or U+2028 (line breaks
    // typed with Shift).
    [[nodiscard]] QString storedText(QStringView editorRaw) const;

private:
    // One stored line: where its text and the break after it (none for the last line) lie in m_stored.
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
        qsizetype breakLength = 0;
    };

    [[nodiscard]] QStringView text(const Line& line) const {
        return QStringView(m_stored).mid(line.start, line.length);
    }
    [[nodiscard]] QStringView lineBreak(const Line& line) const {
        return QStringView(m_stored).mid(line.start + line.length, line.breakLength);
    }

    QString m_stored;
    QList<Line> m_lines;
    qsizetype m_newLineBreakLine = -1;
};

} // namespace quillora
