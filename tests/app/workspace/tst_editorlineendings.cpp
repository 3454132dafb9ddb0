/*
 * Checks that a script's own line breaks survive the editor, which knows only its own kind.
 * EditorLineEndings is built from the stored text, hands the editor a version with plain breaks,
 * and later turns the document's raw text back into stored form by comparing it with what it
 * started from. Two data-driven tests do this on a bare QTextDocument, without and with edits. The
 * last one goes through the whole window, where a break changed by mistake would show up as an
 * unsaved script.
 */
#include "WorkspaceFixture.h"
#include "widgets/BrandLabel.h"
#include "workspace/EditorLineEndings.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

using namespace quillora;
using namespace quillora::test;

namespace {

// In a QTextDocument's raw text U+2029 stands between blocks and U+2028 is a line break inside
// one. Both may also occur in a stored script, so the tests need them on either side.
const QString kLineSeparator(QChar(0x2028));
const QString kParagraphSeparator(QChar(0x2029));

// Forty short lines joined by lineBreak, long enough to scroll.
QString body(const QString& lineBreak) {
    // The break is put between the lines only: 40 lines hold 39 breaks and nothing follows the
    // last one. Text that is put in front must bring its own break.
    QStringList lines;
    for (int i = 1; i <= 40; ++i) {
        lines << QStringLiteral("Line %1 of the talk").arg(i);
    }
    return lines.join(lineBreak);
}

// Applies edits to the document, as typing does: each is "block:column:text" (column -1 is the end of the
// block); in the text "\n" starts a new paragraph, "\b" deletes the character before the cursor and "\r" is a
// Shift+Return line break.
void edit(QTextDocument& document, const QStringList& edits) {
    for (const QString& step : edits) {
        // Block numbers count in the document as the earlier edits left it. In "0:-1:\nx" followed
        // by "4:-1:!", the line that was block 3 has become block 4 by the time the second edit
        // looks for it.
        const int block = step.section(QLatin1Char(':'), 0, 0).toInt();
        const int column = step.section(QLatin1Char(':'), 1, 1).toInt();
        // Takes everything after the second colon, so the typed text may contain colons itself.
        const QString text = step.section(QLatin1Char(':'), 2);
        QTextCursor cursor(document.findBlockByNumber(block));
        if (column < 0) {
            cursor.movePosition(QTextCursor::EndOfBlock);
        } else {
            // Moving right does not stop at the end of a block but goes on into the next, so a
            // column must lie within its block.
            cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        }
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) {
                // Starts a real new block, as the Return key does, where the U+2028 inserted below
                // stays inside the block.
                cursor.insertBlock();
            } else if (c == QLatin1Char('\b')) {
                cursor.deletePreviousChar();
            } else if (c == QLatin1Char('\r')) {
                cursor.insertText(kLineSeparator);
            } else {
                cursor.insertText(QString(c));
            }
        }
    }
}

// Tells whether the widget would be seen within its window, leaving aside whether the window
// itself is on screen at that moment.
bool shown(QWidget* widget) {
    return widget->isVisibleTo(widget->window());
}

} // namespace

class TestEditorLineEndings : public QObject {
    Q_OBJECT
private slots:
    void unchangedTextIsStoredAsItWas_data();
    void unchangedTextIsStoredAsItWas();
    void editsKeepTheLineBreaks_data();
    void editsKeepTheLineBreaks();
    void editorNeverMakesAScriptUnsaved_data();
    void editorNeverMakesAScriptUnsaved();
};

void TestEditorLineEndings::unchangedTextIsStoredAsItWas_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("lines");
    // A document has one block even when it holds no text, hence one line.
    QTest::newRow("empty") << QString() << 1;
    // The break at the end opens a line of its own: "a", "b" and an empty one.
    QTest::newRow("LF") << QStringLiteral("a\nb\n") << 3;
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb\r\n\r\nc") << 4;
    QTest::newRow("lone CR") << QStringLiteral("a\rb\r") << 3;
    // Five breaks make six lines: CR LF after a, LF after b, CR after c, then "\r\r\n" after d
    // reads as a lone CR followed by a CR LF, which leaves an empty line before e.
    QTest::newRow("mixed") << QStringLiteral("a\r\nb\nc\rd\r\r\ne") << 6;
    // Counted as three blocks, so a stored U+2028 reaches the editor as an ordinary new line and
    // not as a soft break within a block.
    QTest::newRow("U+2028") << QStringLiteral("a") + kLineSeparator + QStringLiteral("b") + kLineSeparator << 3;
    QTest::newRow("U+2029") << QStringLiteral("a") + kParagraphSeparator + QStringLiteral("b") << 2;
    // Qt uses U+FDD0 and U+FDD1 to mark where frames begin and end, and each of them starts a new
    // line here: "a", "b", and the rest with its no-break space and tab. The way back has to
    // restore each mark exactly.
    QTest::newRow("frame marks and no-break space") << QStringLiteral("a") + QChar(0xFDD0) + QStringLiteral("b") +
                                                           QChar(0xFDD1) + QChar(0xA0) + QStringLiteral("\tc")
                                                    << 3;
    // Reads from the left as CR LF, CR, CR LF, LF. Four breaks with nothing between them give five
    // empty lines.
    QTest::newRow("only breaks") << QStringLiteral("\r\n\r\r\n\n") << 5;
}

void TestEditorLineEndings::unchangedTextIsStoredAsItWas() {
    QFETCH(QString, stored);
    QFETCH(int, lines);
    const EditorLineEndings endings(stored);
    QTextDocument document;
    document.setPlainText(endings.editorText());
    QCOMPARE(document.blockCount(), lines);
    // The raw text is used because toPlainText() turns a no-break space into a plain one, and the
    // script would then come back changed.
    QCOMPARE(endings.storedText(document.toRawText()), stored);
}

// Each row gives the stored text, the edits in the form edit() reads, and the text to be stored
// afterwards.
void TestEditorLineEndings::editsKeepTheLineBreaks_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("expected");
    const QString ls = kLineSeparator;
    QTest::newRow("CR LF: a letter") << QStringLiteral("One\r\nTwo\r\nThree") << QStringList{QStringLiteral("1:-1:!")}
                                     << QStringLiteral("One\r\nTwo!\r\nThree");
    QTest::newRow("CR LF: a new line takes CR LF")
        << QStringLiteral("One\r\nTwo\r\nThree") << QStringList{QStringLiteral("0:-1:!\nx")}
        << QStringLiteral("One!\r\nx\r\nTwo\r\nThree");
    // "One\rTwo\r" has an empty third line, which is block 2, and typing starts there. No break is
    // added after "y", since the document ends with it.
    QTest::newRow("CR: a new line at the end")
        << QStringLiteral("One\rTwo\r") << QStringList{QStringLiteral("2:-1:x\ny")} << QStringLiteral("One\rTwo\rx\ry");
    QTest::newRow("U+2028: a new line takes U+2028")
        << QStringLiteral("One") + ls + QStringLiteral("Two") << QStringList{QStringLiteral("0:3:\nx")}
        << QStringLiteral("One") + ls + QStringLiteral("x") + ls + QStringLiteral("Two");
    // The typed U+2028 stays within the block in the document, yet it is stored as CR LF like the
    // script's other break.
    QTest::newRow("a Shift+Return break takes the text's own")
        << QStringLiteral("One\r\nTwo") << QStringList{QStringLiteral("1:-1:\rx")} << QStringLiteral("One\r\nTwo\r\nx");
    // Return after the first line's end: the new break comes first, the line's own stays before "Two".
    QTest::newRow("mixed: each line keeps its break, a new one takes the most common")
        << QStringLiteral("One\r\nTwo\nThree\rFour\n") << QStringList{QStringLiteral("0:-1:!\nx")}
        << QStringLiteral("One!\nx\r\nTwo\nThree\rFour\n");
    // Lines between two edits keep their breaks even though a line was added before them.
    QTest::newRow("mixed: two edits apart")
        << QStringLiteral("A\r\nB\nC\rD\r\nE") << QStringList{QStringLiteral("0:-1:\nx"), QStringLiteral("4:-1:!")}
        << QStringLiteral("A\r\nx\r\nB\nC\rD!\r\nE");
    // The backspace at the start of "B" removes the CR LF before it. The joined line "AB" ends
    // where "B" ended, so it keeps the LF.
    QTest::newRow("mixed: a joined line keeps the later break")
        << QStringLiteral("A\r\nB\nC") << QStringList{QStringLiteral("1:0:\b")} << QStringLiteral("AB\nC");
    // Once the letter is gone the text equals the original again, so the lone CR and the CR LF
    // must both come back as they were.
    QTest::newRow("edit and undo by hand")
        << QStringLiteral("A\rB\r\nC") << QStringList{QStringLiteral("1:-1:x\b")} << QStringLiteral("A\rB\r\nC");
    // An empty line between a lone CR and an LF would read back as one CR LF.
    QTest::newRow("an empty line after a lone CR")
        << QStringLiteral("a\rb\nc\nd") << QStringList{QStringLiteral("0:-1:\n")} << QStringLiteral("a\r\r\nb\nc\nd");
    // An empty script has no break to copy, and LF is used.
    QTest::newRow("a new script") << QString() << QStringList{QStringLiteral("0:0:Hi\nthere")}
                                  << QStringLiteral("Hi\nthere");
}

void TestEditorLineEndings::editsKeepTheLineBreaks() {
    QFETCH(QString, stored);
    QFETCH(QStringList, edits);
    QFETCH(QString, expected);
    // Made from the stored text before any edit and const from then on: the breaks of the lines
    // that stayed are worked out afterwards, from the old text and the new one.
    const EditorLineEndings endings(stored);
    QTextDocument document;
    document.setPlainText(endings.editorText());
    edit(document, edits);
    const QString result = endings.storedText(document.toRawText());
    QCOMPARE(result, expected);
    // Read again, the stored text shows the same lines as the editor did.
    QString editorLines = document.toRawText();
    editorLines.replace(kParagraphSeparator, QStringLiteral("\n")).replace(kLineSeparator, QStringLiteral("\n"));
    // A right-looking result could still read back differently if two neighbouring breaks merged
    // into one. Reading it afresh and comparing it line for line with the editor catches that.
    QCOMPARE(EditorLineEndings(result).editorText(), editorLines);
}

void TestEditorLineEndings::editorNeverMakesAScriptUnsaved_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    for (const auto& [name, lineBreak] :
         {std::pair{"CR LF", QStringLiteral("\r\n")}, std::pair{"CR", QStringLiteral("\r")},
          std::pair{"U+2028", kLineSeparator}, std::pair{"LF", QStringLiteral("\n")}}) {
        // The expected text is what the window test types: "!" at the end of the first line,
        // Return, then "x". With a single kind of break in the script, the new one must be of that
        // kind.
        QTest::newRow(name) << QStringLiteral("Opening") + lineBreak + body(lineBreak)
                            << QStringLiteral("Opening!") + lineBreak + QStringLiteral("x") + lineBreak +
                                   body(lineBreak);
    }
    // The body adds 39 LFs, so LF is by far the most common break and the new line after
    // "Opening!" takes it. The CR LF that ended "Opening" now follows "x".
    QTest::newRow("mixed") << QStringLiteral("Opening\r\nTwo\nThree\rFour\n") + body(QStringLiteral("\n"))
                           << QStringLiteral("Opening!\nx\r\nTwo\nThree\rFour\n") + body(QStringLiteral("\n"));
}

// Opening, scrolling, an edit taken back and an undo leave a script saved; a saved edit keeps its breaks.
void TestEditorLineEndings::editorNeverMakesAScriptUnsaved() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    WorkspaceFixture f({{"Imported", ""}});
    // The text goes in through the library before the window is shown, so that opening the script
    // is the first thing that could alter it.
    f.library->updateScript(f.ids[0], QStringLiteral("Imported"), stored);
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QTextEdit* editor = column.contentEditor();
    // A failing check returns from this lambda only; the failure is recorded but the test function
    // runs on. The step name tells which of the calls it was.
    const auto expectSaved = [&](const char* step) {
        QVERIFY2(!f.view->draft()->hasUnsavedChanges(), step);
        QVERIFY2(!shown(column.unsavedBadge()), step);
        QVERIFY2(!column.cancelButton()->isEnabled(), step);
        QVERIFY2(!f.view->hasUnsavedDrafts(), step);
    };
    expectSaved("opened");
    QCOMPARE(f.view->draft()->content, stored);

    QScrollBar* scroll = editor->verticalScrollBar();
    // Without something to scroll, the next step would pass without having tested anything.
    QVERIFY(scroll->maximum() > 0);
    scroll->setValue(scroll->maximum());
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    expectSaved("scrolled and clicked");

    editor->setFocus();
    editor->moveCursor(QTextCursor::Start);
    // From the very start, the end of the block is the place right behind "Opening".
    editor->moveCursor(QTextCursor::EndOfBlock);
    QTest::keyClicks(editor, QStringLiteral("a"));
    // Shows that the key press reached the draft. Otherwise a draft that never noticed any edit
    // would pass the checks for being saved.
    QVERIFY(f.view->draft()->hasUnsavedChanges());
    QTest::keyClick(editor, Qt::Key_Backspace);
    expectSaved("a letter typed and deleted");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("new line"));
    QVERIFY(f.view->draft()->hasUnsavedChanges());
    // How many typed letters one undo takes back is up to the editor, so this goes on until
    // nothing is left to undo. The limit of ten keeps a stack that never empties from hanging the
    // test.
    for (int i = 0; i < 10 && editor->document()->isUndoAvailable(); ++i) {
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    }
    expectSaved("a new line typed and undone");
    QCOMPARE(f.view->draft()->content, stored);

    // Saved: the edited lines are stored with the script's own breaks.
    editor->moveCursor(QTextCursor::Start);
    editor->moveCursor(QTextCursor::EndOfBlock);
    QTest::keyClicks(editor, QStringLiteral("!"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("x"));
    QVERIFY(column.saveButton()->isEnabled());
    f.click(column.saveButton());
    // Looks at the library and not at the draft, since the breaks have to be right in what is
    // stored.
    QCOMPARE(f.library->document(f.ids[0])->content, expected);
    expectSaved("saved");
    // And the next edit and undo leave the saved script saved too.
    QTest::keyClicks(editor, QStringLiteral("y"));
    // Saving has made the new text the one to compare with. Going back to it counts as saved, even
    // though it differs from the text that was first opened.
    QTest::keyClick(editor, Qt::Key_Backspace);
    expectSaved("edited again and taken back");
}

QTEST_MAIN(TestEditorLineEndings)
#include "tst_editorlineendings.moc"
