/*
 * Drives the workspace's editor column and its reader controls with clicks, key presses and direct
 * setter calls, then checks the resulting text, focus, geometry and playback values. Each test
 * builds its own WorkspaceFixture from title and content pairs, so no state passes between tests
 * or data rows. Input enters through the column's widgets or the fixture's models, and the checks
 * read the draft, the stored scripts, the playback values or the widgets themselves. Tests that
 * check which widget holds the keyboard first wait for the window to be active, because focus is
 * not dependable before that.
 */
#include "WorkspaceFixture.h"
#include "reader/ReaderChromeParts.h"
#include "reader/ReaderChromeView.h"
#include "widgets/BrandLabel.h"
#include "widgets/ControlCard.h"
#include "widgets/SwitchToggle.h"
#include "workspace/VoiceStatus.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceReaderControls.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTextBlock>
#include <QTextEdit>

using namespace quillora;
using namespace quillora::test;

namespace {

using VoiceMode = PlaybackController::VoiceMode;

// Nothing here moves the caret, so the text lands wherever the field last had it. Two calls in a
// row therefore join up: "   " and then "words" give "   words".
void typeInto(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
}

// Asks whether the widget would be visible once its window is, so the answer depends on the hidden
// state of the widget and its parents and not on whether the window is on screen yet.
bool shown(QWidget* widget) {
    return widget->isVisibleTo(widget->window());
}

} // namespace

// Qt Test runs the private slots by itself. A slot ending in _data is no test: it fills the table
// for the test of the same name, which then runs once per row and fetches its values by column
// name, so the names and types must match on both sides.
class TestWorkspaceEditorColumn : public QObject {
    Q_OBJECT
private slots:
    void newDraftButtons_data();
    void newDraftButtons();
    void placeholderOnlyForEmptyContent();
    void spacing();
    void switchedTextIsShownAsNew();
    void editsWithoutADraftShowTheBinding();
    void saveShortcutOnlyWhileEnabled();
    void savingOrCancellingKeepsTheTypingFocus_data();
    void savingOrCancellingKeepsTheTypingFocus();
    void titleFieldStaysPutAsTheBadgeComesAndGoes();
    void longTitleShowsItsStart_data();
    void longTitleShowsItsStart();
    void playAction_data();
    void playAction();
    void valueLabels_data();
    void valueLabels();
    void controlsWritePlayback();
    void captionFollowsSignIn();
    void spaceAfterPlayDoesNotPlayAgain_data();
    void spaceAfterPlayDoesNotPlayAgain();
    void speedReadsTheSameInReaderAndWorkspace();
};

// The two buttons follow different rules. Cancel needs any change at all, while Save needs at
// least one character in the content that is not white space; a title alone is not enough.
void TestWorkspaceEditorColumn::newDraftButtons_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("cancelEnabled");
    QTest::addColumn<bool>("saveEnabled");
    QTest::newRow("untouched") << ""
                               << "" << false << false;
    QTest::newRow("spaces only") << ""
                                 << "   " << true << false;
    QTest::newRow("line breaks only") << ""
                                      << "\n\n"
                                      << true << false;
    // The title is typed after the default one, hence the leading space: the field ends up as
    // "Untitled script draft".
    QTest::newRow("title only") << " draft"
                                << "" << true << false;
    QTest::newRow("a character") << ""
                                 << "  a" << true << true;
}

void TestWorkspaceEditorColumn::newDraftButtons() {
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(bool, cancelEnabled);
    QFETCH(bool, saveEnabled);
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
    f.click(f.view->sidebar()->newButton());
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QCOMPARE(column.titleField()->text(), QStringLiteral("Untitled script"));
    QVERIFY(!shown(column.deleteButton()));
    QLineEdit* titleField = column.titleField();
    titleField->setFocus();
    // Moves the caret to the end without selecting, so the typed text is added to the default
    // title and does not replace it.
    titleField->end(false);
    QTest::keyClicks(titleField, title);
    QTextEdit* editor = column.contentEditor();
    editor->setFocus();
    // A line break goes in as the Return key, which starts a new paragraph, and the other
    // characters are typed one by one. The row with "\n\n" leaves three empty paragraphs, which
    // the draft must report as exactly two line breaks.
    for (const QChar c : content) {
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(editor, Qt::Key_Return);

        } else {
            QTest::keyClicks(editor, QString(c));
        }
    }
    // The draft keeps the content untrimmed: "  a" must still have its two leading spaces.
    QCOMPARE(f.view->draft()->content, content);
    QCOMPARE(column.cancelButton()->isEnabled(), cancelEnabled);
    QCOMPARE(column.saveButton()->isEnabled(), saveEnabled);
    // The badge goes with Cancel, not with Save: three spaces are an unsaved change even though
    // they cannot be saved.
    QCOMPARE(shown(column.unsavedBadge()), cancelEnabled);
    QCOMPARE(column.unsavedBadge()->text(), QStringLiteral("UNSAVED CHANGES"));
    // Typing does not make a new draft deletable; Delete comes back below, once a stored script is
    // selected again.
    QVERIFY(!shown(column.deleteButton()));
    // Cancel goes back to the script selected before "new".
    if (cancelEnabled) {
        f.click(column.cancelButton());
        QCOMPARE(f.library->selectedID(), f.ids[0]);
        QCOMPARE(column.titleField()->text(), QStringLiteral("A"));
        QVERIFY(shown(column.deleteButton()));
        QCOMPARE(column.deleteButton()->accessibleName(), QStringLiteral("Delete selected script"));
    }
}

// The placeholder depends on the content being exactly empty, not on it being blank: a single
// space hides it, and taking that space away brings it back.
void TestWorkspaceEditorColumn::placeholderOnlyForEmptyContent() {
    WorkspaceFixture f({{"A", ""}});
    f.show();
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QVERIFY(shown(column.placeholder()));
    QCOMPARE(column.placeholder()->text(), QStringLiteral("Write or paste your script here…"));
    typeInto(column.contentEditor(), QStringLiteral(" "));
    QVERIFY(!shown(column.placeholder()));
    QTest::keyClick(column.contentEditor(), Qt::Key_Backspace);
    QVERIFY(shown(column.placeholder()));
    QCOMPARE(column.contentEditor()->accessibleName(), QStringLiteral("Script content"));
    QCOMPARE(column.titleField()->accessibleName(), QStringLiteral("Script title"));
    QCOMPARE(column.titleField()->placeholderText(), QStringLiteral("Script title"));
}

void TestWorkspaceEditorColumn::spacing() {
    WorkspaceFixture f({{"A", ""}});
    f.show();
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    WorkspaceReaderControls& controls = *column.readerControls();
    // The measured widgets have different parents, so their own positions cannot be compared. This
    // maps each one into the column's coordinates first.
    const auto in = [&column](const QWidget* widget) {
        return QRect(widget->mapTo(&column, QPoint(0, 0)), widget->size());
    };
    // The header: 26 in from both sides, its buttons 14 apart.
    QCOMPARE(in(column.titleField()).left(), 26);
    // QRect::right() is the last pixel inside the rectangle, left + width - 1, which is why each
    // gap to the right or below subtracts one more. A button 100 wide at 600 has its right at 699,
    // and in a column 726 wide it leaves 726 - 699 - 1 = 26.
    QCOMPARE(column.width() - in(column.deleteButton()).right() - 1, 26);
    QCOMPARE(in(column.deleteButton()).left() - in(column.saveButton()).right() - 1, 14);
    QCOMPARE(in(column.saveButton()).left() - in(column.cancelButton()).right() - 1, 14);
    // The editor card: 26 in from both sides, at least 260 high, 14 above the reader controls.
    const QRect card = in(column.placeholder()->parentWidget());
    QCOMPARE(card.left(), 26);
    QCOMPARE(column.width() - card.right() - 1, 26);
    QVERIFY(card.height() >= WorkspaceEditorColumn::kEditorMinimumHeight);
    QCOMPARE(in(&controls).top() - card.bottom() - 1, 14);
    // The placeholder sits where the first line of text starts.
    QCOMPARE(in(column.placeholder()).topLeft() - card.topLeft(), QPoint(23, 20));
    QTextEdit* editor = column.contentEditor();
    // A new cursor on the document stands at position 0, so this is where the first character
    // goes. The cursor rectangle is in viewport coordinates, so it is mapped from the viewport and
    // not from the editor around it.
    const QPoint caret =
        editor->viewport()->mapTo(&column, editor->cursorRect(QTextCursor(editor->document())).topLeft());
    QVERIFY2(qAbs(caret.x() - in(column.placeholder()).left()) <= 1 &&
                 qAbs(caret.y() - in(column.placeholder()).top()) <= 1,
             qPrintable(QStringLiteral("%1,%2").arg(caret.x() - card.left()).arg(caret.y() - card.top())));
    // The reader controls: cards and Play 14 apart, the rows 26 in and 17 above the bottom edge.
    QCOMPARE(in(controls.fontSizeCard()).left() - in(controls.speedCard()).right() - 1, 14);
    QCOMPARE(in(controls.playButton()).left() - in(controls.fontSizeCard()).right() - 1, 14);
    QCOMPARE(in(controls.mirrorSwitch()).left(), 26);
    QCOMPARE(column.width() - in(controls.opacitySlider()).right() - 1, 26);
    // Row 3 is centred on one line whatever the faces' heights, and its tallest part ends 17 above the edge.
    BrandLabel* note = nullptr;
    // The note is found by how its text begins. If that wording changes, the pointer stays null
    // and the check after the loop stops the test before it is used.
    for (BrandLabel* label : controls.findChildren<BrandLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Voice control uses sound"))) {
            note = label;
        }
    }
    QVERIFY(note);
    // The coral dot before the note: the only 5 × 5 part of the controls.
    QWidget* dot = nullptr;
    // The search covers children at every depth and keeps the last match, so a second part of this
    // size in the controls could be measured in place of the dot.
    for (QWidget* child : controls.findChildren<QWidget*>()) {
        if (child->size() == QSize(5, 5)) {
            dot = child;
        }
    }
    QVERIFY(dot);
    // Centres are whole pixels, so parts of odd and even height can differ by one and still be
    // aligned. A dot on rows 5 to 9 has its centre at 7, and a note on rows 0 to 13 has it at 6.
    QVERIFY(qAbs(in(dot).center().y() - in(note).center().y()) <= 1);
    const QRect caption = in(controls.libraryCaption());
    QVERIFY2(qAbs(caption.center().y() - in(note).center().y()) <= 1,
             qPrintable(QStringLiteral("caption %1..%2, note %3..%4")
                            .arg(caption.top())
                            .arg(caption.bottom())
                            .arg(in(note).top())
                            .arg(in(note).bottom())));
    // Which of the two labels reaches lower depends on the fonts, so the margin is measured from
    // the lower one.
    QCOMPARE(column.height() - std::max(caption.bottom(), in(note).bottom()) - 1, 17);
    QVERIFY(in(controls.speedCard()).width() <= ControlCard::kMaximumWidth);
}

// Opening another script must leave no trace of the one before: not in the text, the paragraph
// format, the caret, the undo history or the state of Save.
void TestWorkspaceEditorColumn::switchedTextIsShownAsNew() {
    WorkspaceFixture f({{"Short", "One line"}, {"Long", "First\nSecond\r\nThird\n\nFifth"}, {"Empty", ""}});
    f.show();
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QTextEdit* editor = column.contentEditor();
    QWidget* card = column.placeholder()->parentWidget();
    // Each script in turn, then back to the first, shown as when it is opened.
    for (const int index : {1, 2, 0, 1}) {
        // The order opens the empty script straight after the longest one, and opens the long one
        // twice, each time after a different script.
        f.click(f.row(f.ids[index]));
        // The long script is stored with one "\r\n", but the editor gives it back as "\n", so the
        // expected text differs from the stored text there.
        const QString expected =
            QStringList{QStringLiteral("One line"), QStringLiteral("First\nSecond\nThird\n\nFifth"), QString()}[index];
        QCOMPARE(editor->toPlainText(), expected);
        // Every paragraph, not only the first, is spaced as typed ones are.
        int paragraphs = 0;
        // Line spacing belongs to each block's own format, so a format set on the first block
        // alone would leave the others tight. The loop therefore visits all of them and counts
        // them on the way.
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next(), ++paragraphs) {
            QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
            QCOMPARE(block.blockFormat().lineHeight(), 6.0);
        }
        // There is one paragraph more than there are line breaks: four breaks give five in the
        // long script. An empty document still has one block, so the empty script gives 0 + 1.
        QCOMPARE(paragraphs, int(expected.count(QLatin1Char('\n'))) + 1);
        // The first line starts where the placeholder does (23, 20 into the card); the caret waits at the start.
        const QPoint caret =
            editor->viewport()->mapTo(card, editor->cursorRect(QTextCursor(editor->document())).topLeft());
        QVERIFY2((caret - QPoint(23, 20)).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(caret.x()).arg(caret.y())));
        QCOMPARE(editor->textCursor().position(), 0);
        // Nothing to take back: undo does not bring the previous script's text in.
        QVERIFY(!editor->document()->isUndoAvailable());
        // The key press checks the same thing from the user's side: Ctrl+Z in a script just opened
        // changes nothing.
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), expected);
        // Neither the switch nor the undo key may count as an edit. For the long script this also
        // means that the changed line ending does not make it unsaved.
        QVERIFY(!column.saveButton()->isEnabled());
    }
}

void TestWorkspaceEditorColumn::editsWithoutADraftShowTheBinding() {
    // Before the view first comes on screen it has no draft yet, only the selected script to show.
    WorkspaceFixture f({{"A", "alpha"}});
    // The fixture is deliberately not shown here, since showing the view is what gives it a draft.
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QVERIFY(!f.view->draft());
    QCOMPARE(column.titleField()->text(), QStringLiteral("A"));
    // Hidden fields take no key presses: edit them as typing does.
    column.titleField()->setText(QStringLiteral("Ax"));
    // QLineEdit::setText does not emit textEdited, so the signal that a key press would cause is
    // sent by hand. With no draft to take the edit, the field must go back to the selected
    // script's title.
    emit column.titleField()->textEdited(QStringLiteral("Ax"));
    QCOMPARE(column.titleField()->text(), QStringLiteral("A"));
    // Inserting text makes the editor emit its change signal by itself, so nothing needs to be
    // emitted here. The added letter must be gone again by the next line.
    column.contentEditor()->insertPlainText(QStringLiteral("y"));
    QCOMPARE(column.contentEditor()->toPlainText(), QStringLiteral("alpha"));
    QVERIFY(!f.view->draft());
    QCOMPARE(f.library->document(f.ids[0])->title, QStringLiteral("A"));
}

// The shortcut must obey the same rule as the Save button: with blank content it does nothing, and
// with real text it stores the script.
void TestWorkspaceEditorColumn::saveShortcutOnlyWhileEnabled() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    f.click(f.view->sidebar()->newButton());
    typeInto(column.contentEditor(), QStringLiteral("   "));
    QTest::keyClick(column.contentEditor(), Qt::Key_S, Qt::ControlModifier);
    // Still one script and still a new draft: Ctrl+S on three spaces neither stored anything nor
    // ended the draft.
    QCOMPARE(f.library->scripts().size(), 1);
    QVERIFY(f.view->draft()->isNew());
    typeInto(column.contentEditor(), QStringLiteral("words"));
    QTest::keyClick(column.contentEditor(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(f.library->scripts().size(), 2);
    // After the save the draft belongs to the stored script. If it stayed new, another save could
    // add a second copy.
    QVERIFY(!f.view->draft()->isNew());
    // The leading spaces typed earlier are stored too; blank text blocks a save, but white space
    // is not trimmed from what is saved.
    QCOMPARE(f.library->selectedScript()->content, QStringLiteral("   words"));
    QVERIFY(!column.saveButton()->isEnabled());
}

// The title and content columns hold what the fields show at the very end, after one more key, and
// not what is stored. Saving keeps the caret: "alpha" becomes "alphax", is saved, and the next key
// gives "alphaxy".
void TestWorkspaceEditorColumn::savingOrCancellingKeepsTheTypingFocus_data() {
    QTest::addColumn<bool>("inTitle");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::newRow("save, typing the text") << false << true << "A"
                                           << "alphaxy";
    QTest::newRow("save, typing the title") << true << true << "Axy"
                                            << "alpha";
    // The saved text comes back with the caret at its start.
    QTest::newRow("cancel, typing the text") << false << false << "A"
                                             << "yalpha";
    // A cancelled title has its caret at the end, unlike cancelled content, so the next key gives
    // "Ay" and not "yA".
    QTest::newRow("cancel, typing the title") << true << false << "Ay"
                                              << "alpha";
}

void TestWorkspaceEditorColumn::savingOrCancellingKeepsTheTypingFocus() {
    QFETCH(bool, inTitle);
    QFETCH(bool, save);
    QFETCH(QString, title);
    QFETCH(QString, content);
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    // The cast gives both branches of the conditional one type; the compiler would not accept two
    // unrelated widget pointers.
    QWidget* field = inTitle ? static_cast<QWidget*>(column.titleField()) : column.contentEditor();
    field->setFocus();
    // A script's text opens with the caret at its start, so it is moved to the end to make the
    // typed letter the last one.
    if (!inTitle) {
        column.contentEditor()->moveCursor(QTextCursor::End);
    }
    QTest::keyClick(field, Qt::Key_X);
    f.click(save ? column.saveButton() : column.cancelButton());
    // This is a copy taken before the next key, so it shows what the click stored, without the
    // letter typed afterwards.
    const ScriptDocument saved = *f.library->document(f.ids[0]);
    QCOMPARE(saved.title, save && inTitle ? QStringLiteral("Ax") : QStringLiteral("A"));
    QCOMPARE(saved.content, save && !inTitle ? QStringLiteral("alphax") : QStringLiteral("alpha"));
    // The next key goes where the user was typing.
    QCOMPARE(QApplication::focusWidget(), field);
    // The key goes to whatever has focus, not straight to the field, so it lands where a user's
    // next key would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y);
    QCOMPARE(column.titleField()->text(), title);
    QCOMPARE(column.contentEditor()->toPlainText(), content);
}

// Three ways for the title to get its text: with the first showing, by a change of selection, and
// by the restore that follows Cancel.
void TestWorkspaceEditorColumn::longTitleShowsItsStart_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("first shown") << "shown";
    QTest::newRow("chosen after another") << "chosen";
    QTest::newRow("after an edit is cancelled") << "cancelled";
}

// In the smallest window a title wider than its field shows its start, as a list row does, not its end with its
// first letters cut off at the left edge; typing in it is another matter.
void TestWorkspaceEditorColumn::longTitleShowsItsStart() {
    QFETCH(QString, state);
    WorkspaceFixture f({{"Quarterly all-hands for the whole company", "alpha"}, {"Short", "beta"}});
    f.view->resize(900, 600);
    f.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
    WorkspaceFixture::settle();
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QLineEdit& title = *column.titleField();
    if (state == QLatin1String("chosen")) {
        // The selection is changed in the library directly. Settling after each change lets the
        // first one take effect, so the long title really is replaced and set again.
        f.library->setSelectedID(f.ids[1]);
        WorkspaceFixture::settle();
        f.library->setSelectedID(f.ids[0]);
        WorkspaceFixture::settle();
    } else if (state == QLatin1String("cancelled")) {
        // Typing at the end scrolls the field to its end. Cancel then has to restore the text and
        // the scroll position as well.
        title.setFocus();
        title.end(false);
        QTest::keyClicks(&title, QStringLiteral(" and guests"));
        QVERIFY(column.unsavedBadge()->isVisible());
        // QAbstractButton::click() does not move focus, so the focus is taken off the title by
        // hand. A title still being typed in may rightly show the place of its caret.
        column.cancelButton()->setFocus();
        column.cancelButton()->click();
        WorkspaceFixture::settle();
    }
    QCOMPARE(title.text(), QStringLiteral("Quarterly all-hands for the whole company"));
    // Keeps the test meaningful: a title that fits has its first letter at the left edge whatever
    // the field does.
    QVERIFY2(title.fontMetrics().horizontalAdvance(title.text()) > title.width(), "the title fits: nothing to see");
    // QLineEdit works out its horizontal scroll while painting, so without a repaint the position
    // read next could come from the previous scroll.
    title.repaint();
    // The character at the field's left edge.
    QCOMPARE(title.cursorPositionAt(QPoint(1, title.height() / 2)), 0);
}

void TestWorkspaceEditorColumn::titleFieldStaysPutAsTheBadgeComesAndGoes() {
    WorkspaceFixture f({{"A long title for a script", "alpha"}});
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QLineEdit* title = column.titleField();
    // Measured while the badge is hidden. The field must already leave room for it, or it would
    // shrink with the first edit.
    const QRect clean = title->geometry();
    typeInto(title, QStringLiteral("!"));
    f.settle();
    QVERIFY(shown(column.unsavedBadge()));
    QCOMPARE(title->geometry(), clean);
    // The badge sits between the field and Cancel, 14 from each.
    QCOMPARE(column.unsavedBadge()->x() - (clean.right() + 1), 14);
    QCOMPARE(column.cancelButton()->x() - (column.unsavedBadge()->geometry().right() + 1), 14);
    f.click(column.saveButton());
    QVERIFY(!shown(column.unsavedBadge()));
    QCOMPARE(title->geometry(), clean);
    f.view->resize(f.view->width() + 120, f.view->height());
    f.settle();
    // The title takes all of the extra width: with the window 120 wider, the field is 120 wider,
    // and neither the sidebar nor the buttons take a share.
    QCOMPARE(title->width(), clean.width() + 120);
}

// The opens column describes the second press of Play, not the first. A "!" is typed in both rows,
// so the first press always finds text to read.
void TestWorkspaceEditorColumn::playAction_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("text") << " more" << true;
    QTest::newRow("white space only") << "" << false;
}

void TestWorkspaceEditorColumn::playAction() {
    QFETCH(QString, typed);
    QFETCH(bool, opens);
    WorkspaceFixture f({{"A", "  \n "}});
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QTextEdit* editor = column.contentEditor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, typed + QStringLiteral("!"));
    // Ctrl+Return from inside the editor runs Play: it saves first.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    // An exact comparison, so it also shows that Ctrl+Return put no line break into the script.
    // With " more" the stored text is "  \n  more!".
    QCOMPARE(f.library->document(f.ids[0])->content, QStringLiteral("  \n ") + typed + QStringLiteral("!"));
    QCOMPARE(f.overlayShows, 1);
    // Saved content that is only white space does not open the reader.
    f.view->setContentBinding(opens ? QStringLiteral("read me") : QStringLiteral(" \n\t"));
    // The content was just replaced as a whole, so this press has something to save in both rows.
    // In the blank row the count of shown overlays stays at 1.
    f.click(column.readerControls()->playButton());
    // Saving and opening are separate steps: blank text in an existing script is stored all the
    // same, it just opens no reader.
    QCOMPARE(f.library->document(f.ids[0])->content, opens ? QStringLiteral("read me") : QStringLiteral(" \n\t"));
    QCOMPARE(f.overlayShows, opens ? 2 : 1);
    // Nothing to save (a blank new draft): no reader.
    f.click(f.view->sidebar()->newButton());
    f.click(column.readerControls()->playButton());
    // The same count as before the new draft, so this press added nothing in either row.
    QCOMPARE(f.overlayShows, opens ? 2 : 1);
    WorkspaceReaderControls& controls = *column.readerControls();
    QCOMPARE(controls.playButton()->accessibleName(), QStringLiteral("Play in floating reader"));
    QCOMPARE(controls.playButton()->toolTip(),
             QStringLiteral("Play in the floating reader over other apps (Ctrl+Return)"));
}

// The three labels turn numbers into text by different rules: speed is rounded to the nearest
// whole number, while font size and the opacity percentage drop the fraction. So 49.9 reads 50,
// but 32.99 reads 32.
void TestWorkspaceEditorColumn::valueLabels_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<QString>("fontSizeText");
    QTest::addColumn<QString>("opacityText");
    QTest::newRow("speed to the nearest, the rest toward zero") << 49.9 << 32.99 << 0.92 << "50 pt/s"
                                                                << "32 pt"
                                                                << "PANEL OPACITY · 92%";
    // As doubles, 50 × 1.16 comes out just under 58, so a speed label that dropped the fraction
    // would say 57.
    QTest::newRow("58 as 50 × 1.16") << 50 * 1.16 << 18.0 << 0.5 << "58 pt/s"
                                     << "18 pt"
                                     << "PANEL OPACITY · 50%";
    QTest::newRow("speed just under a half") << 49.49 << 18.0 << 0.5 << "49 pt/s"
                                             << "18 pt"
                                             << "PANEL OPACITY · 50%";
    // 0.29, 0.57 and 0.58 times 100 come out a hair under the whole percent they are.
    QTest::newRow("0.29") << 10.0 << 72.0 << 0.29 << "10 pt/s"
                          << "72 pt"
                          << "PANEL OPACITY · 29%";
    QTest::newRow("0.57") << 10.0 << 72.0 << 0.57 << "10 pt/s"
                          << "72 pt"
                          << "PANEL OPACITY · 57%";
    QTest::newRow("0.58") << 10.0 << 72.0 << 0.58 << "10 pt/s"
                          << "72 pt"
                          << "PANEL OPACITY · 58%";
    // The counterpart to the rows above. The allowance that lifts 0.58 to 58% must be tiny, since
    // 0.5799 is 57.99% and still has to read 57%.
    QTest::newRow("a part of a percent is dropped") << 10.0 << 72.0 << 0.5799 << "10 pt/s"
                                                    << "72 pt"
                                                    << "PANEL OPACITY · 57%";
    // Speed and opacity go in above their upper limits and font size below its lower one, and the
    // labels show the limits: 180, 100% and 18.
    QTest::newRow("clamped") << 500.0 << 4.0 << 1.5 << "180 pt/s"
                             << "18 pt"
                             << "PANEL OPACITY · 100%";
}

void TestWorkspaceEditorColumn::valueLabels() {
    QFETCH(double, speed);
    QFETCH(double, fontSize);
    QFETCH(double, opacity);
    QFETCH(QString, speedText);
    QFETCH(QString, fontSizeText);
    QFETCH(QString, opacityText);
    WorkspaceFixture f({{"A", "alpha"}});
    WorkspaceReaderControls& controls = *f.view->editorColumn()->readerControls();
    // The view is not shown and no events are processed in between, so the labels have to follow
    // the setters at once.
    f.playback.setSpeed(speed);
    f.playback.setFontSize(fontSize);
    f.playback.setOpacity(opacity);
    QCOMPARE(controls.speedValue()->text(), speedText);
    QCOMPARE(controls.fontSizeValue()->text(), fontSizeText);
    QCOMPARE(controls.opacityLabel()->text(), opacityText);
    // The widths are the same in every row, so the numbers can change from 10 to 180 without
    // pushing the sliders about.
    QCOMPARE(controls.speedValue()->width(), 58);
    QCOMPARE(controls.fontSizeValue()->width(), 42);
}

// Checks the link between controls and playback. Mirroring and voice mode are tried in both
// directions: the widget changes the value, and a value set elsewhere changes the widget.
void TestWorkspaceEditorColumn::controlsWritePlayback() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    WorkspaceReaderControls& controls = *f.view->editorColumn()->readerControls();
    QCOMPARE(controls.speedCard()->title(), QStringLiteral("SPEED"));
    QCOMPARE(controls.speedCard()->icon(), QStringLiteral("gauge.with.dots.needle.50percent"));
    QCOMPARE(controls.fontSizeCard()->title(), QStringLiteral("TEXT SIZE"));
    QCOMPARE(controls.speedSlider()->accessibleName(), QStringLiteral("Reading speed"));
    QCOMPARE(controls.fontSizeSlider()->accessibleName(), QStringLiteral("Reader font size"));
    QCOMPARE(controls.opacitySlider()->accessibleName(), QStringLiteral("Reader background opacity"));
    QCOMPARE(controls.opacitySlider()->width(), 118);

    // Keys on a slider move the value in small steps.
    controls.speedSlider()->setFocus();
    QTest::keyClick(controls.speedSlider(), Qt::Key_Right);
    QCOMPARE(f.playback.speed(), 51.0);
    // End and Home go to the limits of a slider's range: 72 for the font size and 0 for the
    // opacity.
    QTest::keyClick(controls.fontSizeSlider(), Qt::Key_End);
    QCOMPARE(f.playback.fontSize(), 72.0);
    QTest::keyClick(controls.opacitySlider(), Qt::Key_Home);
    // QCOMPARE allows doubles a relative difference, which shrinks to nothing against 0.0, so the
    // opacity has to be exactly zero here.
    QCOMPARE(f.playback.opacity(), 0.0);
    QCOMPARE(controls.opacityLabel()->text(), QStringLiteral("PANEL OPACITY · 0%"));

    f.click(controls.mirrorSwitch());
    QVERIFY(f.playback.mirrored());
    QCOMPARE(controls.mirrorSwitch()->accessibleName(), QStringLiteral("Mirror reader text"));
    QCOMPARE(controls.mirrorSwitch()->text(), QStringLiteral("Mirror text"));
    // Changed behind the switch's back, as another view might do; the switch must not keep its old
    // state.
    f.playback.setMirrored(false);
    QVERIFY(!controls.mirrorSwitch()->isChecked());

    QComboBox& picker = *controls.voicePicker();
    // The order of the items matters as well as their wording, because an item's index stands for
    // a mode: pauseWhileSpeaking must select index 2 below.
    QCOMPARE(picker.count(), 3);
    QCOMPARE(picker.itemText(0), QStringLiteral("Fixed speed"));
    QCOMPARE(picker.itemText(1), QStringLiteral("Follow my voice"));
    QCOMPARE(picker.itemText(2), QStringLiteral("Pause while I speak"));
    QCOMPARE(picker.accessibleName(), QStringLiteral("Voice control"));
    picker.setFocus();
    QTest::keyClick(&picker, Qt::Key_Down);
    QCOMPARE(f.playback.voiceMode(), VoiceMode::followSpeech);
    f.playback.setVoiceMode(VoiceMode::pauseWhileSpeaking);
    QCOMPARE(picker.currentIndex(), 2);

    f.playback.setMicrophoneStatus(QStringLiteral("Listening"));
    // Both values are set on playback by hand, so the status display is tested without any sound
    // input.
    f.playback.setIsSpeaking(true);
    QCOMPARE(controls.voiceStatus()->status(), QStringLiteral("Listening"));
    QVERIFY(controls.voiceStatus()->isSpeaking());
}

void TestWorkspaceEditorColumn::captionFollowsSignIn() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    // One label is held through both changes, so signing in and out has to update its text and not
    // put another label in its place.
    BrandLabel& caption = *f.view->editorColumn()->readerControls()->libraryCaption();
    QCOMPARE(caption.text(), QStringLiteral("ON THIS COMPUTER"));
    CloudUser user;
    user.id = QUuid::createUuid();
    user.email = QStringLiteral("reader@example.com");
    f.account.setUser(user);
    QCOMPARE(caption.text(), QStringLiteral("ACCOUNT LIBRARY"));
    // An empty user means signed out, and the caption must return to its first wording.
    f.account.setUser(std::nullopt);
    QCOMPARE(caption.text(), QStringLiteral("ON THIS COMPUTER"));
}

void TestWorkspaceEditorColumn::spaceAfterPlayDoesNotPlayAgain_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("nothing focused") << "none";
    QTest::newRow("editor") << "editor";
    QTest::newRow("title") << "title";
    QTest::newRow("speed slider") << "slider";
}

// Clicking Play must leave the keyboard where it was. If the button took focus, the next Space,
// perhaps meant for the script, would press it again.
void TestWorkspaceEditorColumn::spaceAfterPlayDoesNotPlayAgain() {
    QFETCH(QString, focus);
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    WorkspaceReaderControls& controls = *column.readerControls();
    QWidget* focused = focus == QLatin1String("editor")   ? static_cast<QWidget*>(column.contentEditor())
                       : focus == QLatin1String("title")  ? static_cast<QWidget*>(column.titleField())
                       : focus == QLatin1String("slider") ? static_cast<QWidget*>(controls.speedSlider())
                                                          : nullptr;
    if (focused != nullptr) {
        // Focus is given with the mouse reason, as if the user had clicked into the field before
        // going to Play.
        focused->setFocus(Qt::MouseFocusReason);
    }
    // May be null in the row that focuses nothing; the comparison after the click works for that
    // case too.
    QWidget* before = QApplication::focusWidget();
    f.click(controls.playButton());
    QCOMPARE(f.overlayShows, 1);
    QCOMPARE(QApplication::focusWidget(), before);
    // Space goes where the keyboard is, as a key press from the window system does.
    QTest::keyClick(f.view->windowHandle(), Qt::Key_Space);
    f.settle();
    QCOMPARE(f.overlayShows, 1);
    // Tab still reaches Play; Space on it then plays, as the user asked.
    controls.fontSizeSlider()->setFocus(Qt::TabFocusReason);
    // Starts from the slider and allows at most four presses, so a Tab order that misses Play ends
    // in a failed check and not in an endless loop.
    for (int presses = 0; presses < 4 && QApplication::focusWidget() != controls.playButton(); ++presses) {
        QTest::keyClick(f.view->windowHandle(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), controls.playButton());
    QTest::keyClick(f.view->windowHandle(), Qt::Key_Space);
    f.settle();
    // The second show comes from Space on the focused button, so Play stays usable from the
    // keyboard although a click does not focus it.
    QCOMPARE(f.overlayShows, 2);
}

// Whichever slider the user drags, the reader and the workspace show one number for the speed.
void TestWorkspaceEditorColumn::speedReadsTheSameInReaderAndWorkspace() {
    WorkspaceFixture f({{"A", "alpha"}});
    f.show();
    // The reader works on the same playback object as the workspace, so a drag in either reaches
    // both. It is declared after the fixture and so destroyed before it, and its pointer to
    // playback stays valid throughout.
    ReaderChromeView reader(&f.playback);
    reader.resize(600, 400);
    reader.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader));
    WorkspaceReaderControls& controls = *f.view->editorColumn()->readerControls();
    // The workspace label carries a unit and the reader's does not, so the unit is cut off before
    // comparing. The cut is made on a copy of the text and leaves the label alone.
    const auto workspaceNumber = [&controls] {
        QString text = controls.speedValue()->text();
        return text.remove(QStringLiteral(" pt/s"));
    };
    for (QSlider* slider : {controls.speedSlider(), reader.speedSlider()}) {
        // Set again for each slider, because the drag before it moved the speed. With the handle
        // in the middle, a press at the slider's centre lands on it and starts a drag.
        f.playback.setSpeed(95); // the handle in the middle
        const QPoint start = slider->rect().center();
        QTest::mousePress(slider, Qt::LeftButton, {}, start);
        // Sweeps nearly the whole width in steps of 3, stopping 2 short of each edge: a slider 200
        // wide gets offsets from -98 to 97, which is 66 stops. The many stops give speeds with
        // varied fractions, where two ways of rounding would disagree, such as 49.9 shown as 50 in
        // one place and 49 in the other.
        for (int dx = -slider->width() / 2 + 2; dx < slider->width() / 2 - 2; dx += 3) {
            QTest::mouseMove(slider, start + QPoint(dx, 0));
            QVERIFY2(workspaceNumber() == reader.speedValue()->text(),
                     qPrintable(QStringLiteral("%1 pt/s in the workspace, %2 in the reader for %3")
                                    .arg(workspaceNumber(), reader.speedValue()->text())
                                    .arg(f.playback.speed(), 0, 'f', 3)));
        }
        // Ends the drag, so the next slider starts with no button held.
        QTest::mouseRelease(slider, Qt::LeftButton, {}, start);
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWorkspaceEditorColumn)
#include "tst_workspaceeditorcolumn.moc"
