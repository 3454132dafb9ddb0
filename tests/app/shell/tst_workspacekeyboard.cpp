// quillora-test-env: xvfb-wm
#include "QuilloraAppFixture.h"

#include "X11Desktop.h"
#include "theme/AppearanceMenu.h"
#include "widgets/SwitchToggle.h"
#include "workspace/InitialFocusHolder.h"
#include "workspace/ScriptList.h"
#include "workspace/ScriptListRow.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceReaderControls.h"
#include "workspace/WorkspaceSidebar.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

using namespace quillora;
using quillora::test::X11Desktop;

namespace {

void keys(const QString& keys) {
    QVERIFY(X11Desktop::key(keys));
}

void type(const QString& text) {
    QVERIFY(X11Desktop::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}));
}

double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// Pixels of area that changed between two pictures of the window by at least 3:1 in contrast (as WCAG reckons
// it for the parts of a focus mark).
int markedPixels(const QImage& before, const QImage& after, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const double a = luminance(before.pixel(x, y));
            const double b = luminance(after.pixel(x, y));
            if ((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 3) {
                ++count;
            }
        }
    }
    return count;
}

// A mark at least as large as a 2-pixel ring around a 16-pixel circle; a text caret alone is far smaller.
constexpr int kMarkPixels = 100;

QString describe(const QWidget* widget) {
    if (widget == nullptr) {
        return QStringLiteral("nothing");
    }
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
           (widget->accessibleName().isEmpty() ? widget->objectName() : widget->accessibleName());
}

} // namespace

// The workspace window driven from the keyboard, as a user without a mouse drives it: real key presses
// through the X server into the active window under a window manager.
class TestWorkspaceKeyboard : public QObject {
    Q_OBJECT

    using Fixture = test::QuilloraAppFixture;

    // Goes round window with Tab from where the keyboard is (where nothing shows a mark), noting every stop and
    // those whose mark does not show in a picture of the window.
    static void walkTabStops(QWidget& window, const QTextEdit* text, QList<QWidget*>& visited, QStringList& unmarked) {
        test::WorkspaceFixture::settle();
        const QImage before = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int step = 0; step < 40; ++step) {
            QWidget* from = QApplication::focusWidget();
            keys(from == text ? QStringLiteral("ctrl+Tab") : QStringLiteral("Tab"));
            QTRY_VERIFY2(QApplication::focusWidget() != from, qPrintable(describe(from)));
            QWidget* now = QApplication::focusWidget();
            if (!visited.isEmpty() && now == visited.first()) {
                return;
            }
            visited.append(now);
            test::WorkspaceFixture::settle();
            const QImage after = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect shown = now->visibleRegion().boundingRect();
            // A mark may sit on the control's card, a little outside the control itself. The pictures are in
            // device pixels: twice as many each way at a scale of 2.
            const qreal ratio = before.devicePixelRatio();
            const QRect inWindow = QRect(now->mapTo(&window, shown.topLeft()), shown.size()).adjusted(-16, -16, 16, 16);
            const QRect area =
                QRect((QPointF(inWindow.topLeft()) * ratio).toPoint(), (QSizeF(inWindow.size()) * ratio).toSize()) &
                before.rect();
            const int marked = markedPixels(before, after, area);
            if (marked < kMarkPixels * ratio * ratio) {
                unmarked.append(QStringLiteral("%1: %2 pixels").arg(describe(now)).arg(marked));
            }
        }
    }

    // Presses Tab (Shift+Tab backwards) until target has the keyboard, leaving the script text with Ctrl.
    static void tabTo(const QWidget* target, bool forwards, const QTextEdit* text) {
        for (int step = 0; step < 20 && QApplication::focusWidget() != target; ++step) {
            QWidget* from = QApplication::focusWidget();
            const QString tab = forwards ? QStringLiteral("Tab") : QStringLiteral("shift+Tab");
            keys(from == text ? QStringLiteral("ctrl+") + tab : tab);
            QTRY_VERIFY2(QApplication::focusWidget() != from, qPrintable(describe(from)));
        }
    }

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    // What the user types right after asking for a new script becomes its title.
    void typingAfterNewGoesIntoTheTitle_data() {
        QTest::addColumn<QString>("askBy");
        QTest::addColumn<bool>("editedBefore");
        QTest::newRow("New button") << "button" << false;
        QTest::newRow("Ctrl+N") << "keys" << false;
        QTest::newRow("Ctrl+N over edits, discarded") << "keys" << true;
        QTest::newRow("Ctrl+N twice") << "keys twice" << false;
    }
    void typingAfterNewGoesIntoTheTitle() {
        QFETCH(QString, askBy);
        QFETCH(bool, editedBefore);
        Fixture f;
        f.showActive();
        WorkspaceEditorColumn& column = *f.view().editorColumn();
        // The window opens with no field taking what is typed.
        QVERIFY(QApplication::focusWidget() != column.titleField());
        QVERIFY(QApplication::focusWidget() != column.contentEditor());
        if (editedBefore) {
            column.contentEditor()->setFocus();
            type(QStringLiteral("more"));
            QTRY_VERIFY(f.view().draft() && f.view().draft()->hasUnsavedChanges());
            f.dialogs->answers = {test::kDiscard};
        }

        if (askBy == QLatin1String("button")) {
            QTest::mouseClick(f.view().sidebar()->newButton(), Qt::LeftButton);
        } else {
            keys(QStringLiteral("ctrl+n"));
            if (askBy == QLatin1String("keys twice")) {
                QTRY_VERIFY(f.view().draft() && f.view().draft()->isNew());
                keys(QStringLiteral("ctrl+n"));
            }
        }
        QTRY_VERIFY(f.view().draft() && f.view().draft()->isNew());
        QTRY_COMPARE(QApplication::focusWidget(), column.titleField());
        type(QStringLiteral("Opening"));
        QTRY_COMPARE(f.view().draft()->title, QStringLiteral("Opening"));
    }

    // Every stop of Tab around the window shows a mark that reads in the window's appearance; the text area is
    // left with Ctrl+Tab.
    void everyTabStopShowsAMark_data() {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void everyTabStopShowsAMark() {
        QFETCH(QString, appearance);
        Fixture f;
        f.library().createScript(QStringLiteral("Second"), QStringLiteral("two"));
        WorkspaceSidebar& sidebar = *f.view().sidebar();
        sidebar.appearanceMenu()->setRawValue(appearance);
        f.showActive();
        QVERIFY(X11Desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("1915"), QStringLiteral("1075")}));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sidebar.focusHolder()));
        WorkspaceEditorColumn& column = *f.view().editorColumn();
        QList<QWidget*> visited;
        QStringList unmarked;
        walkTabStops(f.app->window(), column.contentEditor(), visited, unmarked);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(u"; ")));
        for (QWidget* expected : std::initializer_list<QWidget*>{
                 sidebar.appearanceMenu(), sidebar.newButton(), sidebar.importButton(), sidebar.scriptList(),
                 sidebar.accountButton(), column.titleField(), column.deleteButton(), column.contentEditor(),
                 column.readerControls()->playButton()}) {
            QVERIFY2(visited.contains(expected), qPrintable(describe(expected)));
        }
    }

    // The account sheet's controls show the same mark.
    void accountSheetTabStopsShowAMark_data() { everyTabStopShowsAMark_data(); }
    void accountSheetTabStopsShowAMark() {
        QFETCH(QString, appearance);
        Fixture f(false, {}, {}, false);
        f.view().sidebar()->appearanceMenu()->setRawValue(appearance);
        f.showActive();
        QVERIFY(X11Desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("1915"), QStringLiteral("1075")}));
        f.app->openAccount();
        QWidget* sheet = nullptr;
        QTRY_VERIFY((sheet = QApplication::activeModalWidget()) != nullptr && sheet->isActiveWindow());
        QTRY_VERIFY(!f.app->coordinator().account().isBusy());
        // The walk starts from the sheet itself, where nothing shows a mark.
        QWidget* start = QApplication::focusWidget();
        QVERIFY(start != nullptr && sheet->isAncestorOf(start));
        sheet->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), sheet);
        QList<QWidget*> visited;
        QStringList unmarked;
        walkTabStops(*sheet, nullptr, visited, unmarked);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(u"; ")));
        QVERIFY2(visited.size() >= 2, qPrintable(QString::number(visited.size())));
    }

    // Reached with Tab, the list chooses scripts from the keyboard as a click would, unsaved changes first.
    void listChoosesWithTheKeys_data() {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<int>("expected");
        QTest::newRow("Down") << QStringList{"Down"} << 1;
        QTest::newRow("Down, Down, Up") << QStringList{"Down", "Down", "Up"} << 1;
        QTest::newRow("Up at the top") << QStringList{"Up"} << 0;
        QTest::newRow("End") << QStringList{"End"} << 29;
        QTest::newRow("Down at the end") << QStringList{"End", "Down"} << 29;
        QTest::newRow("End, Home") << QStringList{"End", "Home"} << 0;
        QTest::newRow("Page Down, Page Up") << QStringList{"Next", "Prior"} << 0;
    }
    void listChoosesWithTheKeys() {
        QFETCH(QStringList, presses);
        QFETCH(int, expected);
        Fixture f;
        QList<QUuid> ids{*f.library().selectedID()};
        for (int i = 1; i < 30; ++i) {
            ids.append(f.library().createScript(QStringLiteral("Script %1").arg(i), QStringLiteral("text")));
        }
        f.library().setSelectedID(ids.first());
        f.showActive();
        ScriptList* list = f.view().sidebar()->scriptList();
        tabTo(list, true, f.view().editorColumn()->contentEditor());
        QCOMPARE(QApplication::focusWidget(), list);
        for (const QString& press : presses) {
            const std::optional<QUuid> was = f.library().selectedID();
            keys(press);
            if (press == QLatin1String("Next")) {
                QTRY_VERIFY(f.library().selectedID() != was);
                const int at = int(ids.indexOf(*f.library().selectedID()));
                QVERIFY2(at > 1, qPrintable(QString::number(at)));
                // The chosen row is in view.
                const auto rowOf = [&f](const QUuid& id) -> ScriptListRow* {
                    for (ScriptListRow* row : f.view().sidebar()->rows()) {
                        if (row->script().id == id) {
                            return row;
                        }
                    }
                    return nullptr;
                };
                const ScriptListRow* row = nullptr;
                QTRY_VERIFY((row = rowOf(ids[at])) != nullptr);
                const QRect inView = row->visibleRegion().boundingRect();
                QCOMPARE(inView.height(), row->height());
            } else {
                // A key that moves nothing leaves a positive sign to wait for: the draft still shows the row.
                QTRY_VERIFY(f.view().draft() && f.view().draft()->source &&
                            f.view().draft()->source->id == *f.library().selectedID());
            }
        }
        QTRY_COMPARE(f.library().selectedID(), std::optional(ids[expected]));
        QCOMPARE(f.view().draft()->source->id, ids[expected]);
        QCOMPARE(QApplication::focusWidget(), list);
    }

    // With unsaved changes the keys ask first; either answer leaves the keyboard in the list.
    void listKeysAskAboutUnsavedChanges_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("expected");
        QTest::newRow("Keep Editing") << test::kKeepEditing << 0;
        QTest::newRow("Discard Changes") << test::kDiscard << 1;
    }
    void listKeysAskAboutUnsavedChanges() {
        QFETCH(int, answer);
        QFETCH(int, expected);
        Fixture f;
        const QList<QUuid> ids{*f.library().selectedID(),
                               f.library().createScript(QStringLiteral("Second"), QStringLiteral("two"))};
        f.library().setSelectedID(ids.first());
        f.showActive();
        WorkspaceEditorColumn& column = *f.view().editorColumn();
        column.contentEditor()->setFocus();
        type(QStringLiteral("more"));
        QTRY_VERIFY(f.view().draft()->hasUnsavedChanges());
        // Back to the list from the keyboard: out of the text with Ctrl+Shift+Tab, then on with Shift+Tab.
        ScriptList* list = f.view().sidebar()->scriptList();
        keys(QStringLiteral("ctrl+shift+Tab"));
        QTRY_VERIFY(QApplication::focusWidget() != column.contentEditor());
        tabTo(list, false, column.contentEditor());
        QCOMPARE(QApplication::focusWidget(), list);
        f.dialogs->answers = {answer};
        keys(QStringLiteral("Down"));
        QTRY_COMPARE(f.dialogs->asked.size(), 1);
        QCOMPARE(f.dialogs->asked.first().title, QStringLiteral("Discard unsaved changes?"));
        QTRY_COMPARE(f.library().selectedID(), std::optional(ids[expected]));
        QTRY_COMPARE(QApplication::focusWidget(), list);
    }

    // Tab from the title goes into the text, in the order people write; nothing typed presses a button.
    void tabFromTheTitleGoesToTheText_data() {
        QTest::addColumn<bool>("newScript");
        QTest::newRow("new script") << true;
        QTest::newRow("existing script") << false;
    }
    void tabFromTheTitleGoesToTheText() {
        QFETCH(bool, newScript);
        Fixture f;
        const QUuid first = *f.library().selectedID();
        const QString firstContent = f.library().document(first)->content;
        const QString firstTitle = f.library().document(first)->title;
        f.showActive();
        WorkspaceEditorColumn& column = *f.view().editorColumn();
        if (newScript) {
            keys(QStringLiteral("ctrl+n"));
            QTRY_COMPARE(QApplication::focusWidget(), column.titleField());
            type(QStringLiteral("Opening"));
        } else {
            tabTo(column.titleField(), true, column.contentEditor());
            QCOMPARE(QApplication::focusWidget(), column.titleField());
            keys(QStringLiteral("End"));
            type(QStringLiteral(" and more"));
        }
        keys(QStringLiteral("Tab"));
        QTRY_COMPARE(QApplication::focusWidget(), column.contentEditor());
        type(QStringLiteral("Hello world"));
        QTRY_VERIFY(f.view().draft() && f.view().draft()->content.contains(QStringLiteral("Hello world")));
        QVERIFY(f.dialogs->asked.isEmpty());
        QCOMPARE(QApplication::focusWidget(), column.contentEditor());
        if (newScript) {
            QVERIFY(f.view().draft()->isNew());
            QCOMPARE(f.view().draft()->title, QStringLiteral("Opening"));
            QCOMPARE(f.view().draft()->content, QStringLiteral("Hello world"));
        } else {
            QCOMPARE(f.view().draft()->source->id, first);
            QCOMPARE(f.view().draft()->title, firstTitle + QStringLiteral(" and more"));
        }
        // The stored script is untouched until a save.
        QCOMPARE(f.library().document(first)->content, firstContent);
    }

    // Cancel or Delete pressed from the keyboard leaves the keyboard in the list: what is typed next goes into
    // no script.
    void cancelAndDeleteLeaveTheKeyboardInTheList_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("questionWindows");
        QTest::newRow("Cancel on a new script") << "cancel new" << false;
        QTest::newRow("Cancel on edits") << "cancel edits" << false;
        QTest::newRow("Delete") << "delete" << false;
        QTest::newRow("Delete, asked in windows of their own") << "delete" << true;
    }
    void cancelAndDeleteLeaveTheKeyboardInTheList() {
        QFETCH(QString, press);
        QFETCH(bool, questionWindows);
        Fixture f;
        // A question's window that never gets the keyboard is closed unanswered after a while, so that the test
        // fails with that reason instead of waiting on it until its time limit.
        QString unanswered;
        if (questionWindows) {
            // Each question takes the keyboard to a window of its own, which gives it back as it closes.
            f.dialogs->whileAsking = [&f, &unanswered](const WorkspaceConfirmation& question) {
                QDialog box(&f.app->window());
                const QDeadlineTimer limit(10000);
                QTimer answer;
                connect(&answer, &QTimer::timeout, &box, [&box, &limit, &unanswered, &question] {
                    if (box.isActiveWindow()) {
                        box.accept();
                    } else if (limit.hasExpired()) {
                        unanswered = QStringLiteral("the window of \"%1\" never got the keyboard").arg(question.title);
                        box.reject();
                    }
                });
                answer.start(20);
                box.exec();
            };
        }
        const QUuid first = *f.library().selectedID();
        const QUuid second = f.library().createScript(QStringLiteral("Second"), QStringLiteral("two"));
        f.library().setSelectedID(first);
        f.showActive();
        WorkspaceEditorColumn& column = *f.view().editorColumn();
        QWidget* button = column.cancelButton();
        if (press == QLatin1String("cancel new")) {
            keys(QStringLiteral("ctrl+n"));
            QTRY_COMPARE(QApplication::focusWidget(), column.titleField());
            type(QStringLiteral("Draft"));
            keys(QStringLiteral("Tab"));
            QTRY_COMPARE(QApplication::focusWidget(), column.contentEditor());
            type(QStringLiteral("words"));
        } else {
            tabTo(column.titleField(), true, column.contentEditor());
            keys(QStringLiteral("End"));
            type(QStringLiteral(" more"));
            keys(QStringLiteral("Tab"));
            QTRY_COMPARE(QApplication::focusWidget(), column.contentEditor());
            if (press == QLatin1String("delete")) {
                button = column.deleteButton();
                f.dialogs->answers = {test::kDiscard, test::kDeleteScript};
            }
        }
        QTRY_VERIFY(f.view().draft() && f.view().draft()->hasUnsavedChanges());
        // Out of the text with Ctrl+Tab, then on with Tab to the button.
        tabTo(button, true, column.contentEditor());
        QCOMPARE(QApplication::focusWidget(), button);
        keys(QStringLiteral("space"));
        ScriptList* list = f.view().sidebar()->scriptList();
        // A busy window manager gives the window its activation back only some time after the last question's
        // window goes, and may take it away once more a moment later; the keyboard must come back to the list,
        // never land in a script's text.
        const auto whereTheKeyboardIs = [&f] {
            return QStringLiteral("the keyboard is in %1, the active window is %2, %3 questions asked")
                .arg(describe(QApplication::focusWidget()), describe(QApplication::activeWindow()))
                .arg(f.dialogs->asked.size());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!unanswered.isEmpty() || QApplication::focusWidget() == list,
                                  qPrintable(whereTheKeyboardIs()), 20000);
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(list), 20000);
        test::WorkspaceFixture::settle();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(list), 20000);
        type(QStringLiteral("stray"));
        test::WorkspaceFixture::settle();
        QVERIFY(!f.view().draft() || !f.view().draft()->hasUnsavedChanges());
        QCOMPARE(f.library().document(second)->content, QStringLiteral("two"));
        if (press == QLatin1String("delete")) {
            QVERIFY(!f.library().document(first));
            QCOMPARE(f.dialogs->asked.last().title, QStringLiteral("Delete this script?"));
        } else {
            QCOMPARE(f.library().selectedID(), std::optional(first));
            QVERIFY(!f.library().document(first)->content.contains(QStringLiteral("stray")));
        }
    }

    // A whole session with the keyboard alone: create a script, write and save it, switch scripts, open the
    // reader and pause it, change a setting and quit; the next launch finds all of it.
    void wholeSessionFromTheKeyboard() {
        Fixture f;
        f.library().createScript(QStringLiteral("Second"), QStringLiteral("two"));
        f.showActive();
        WorkspaceEditorColumn& column = *f.view().editorColumn();
        QTextEdit* text = column.contentEditor();

        keys(QStringLiteral("ctrl+n"));
        QTRY_COMPARE(QApplication::focusWidget(), column.titleField());
        type(QStringLiteral("Keynote"));
        keys(QStringLiteral("Tab"));
        QTRY_COMPARE(QApplication::focusWidget(), text);
        type(QStringLiteral("Good evening, everyone."));
        QTRY_COMPARE(f.view().draft()->content, QStringLiteral("Good evening, everyone."));
        keys(QStringLiteral("ctrl+s"));
        std::optional<QUuid> keynote;
        QTRY_VERIFY((keynote = f.library().selectedID()) && f.library().document(*keynote)->title == "Keynote");
        QCOMPARE(f.library().document(*keynote)->content, QStringLiteral("Good evening, everyone."));
        QTRY_VERIFY(!f.view().draft()->hasUnsavedChanges());

        // To the list and on to the next script.
        ScriptList* list = f.view().sidebar()->scriptList();
        tabTo(list, false, text);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        const QList<ScriptListRow*> rows = f.view().sidebar()->rows();
        qsizetype at = 0;
        while (at < rows.size() && rows[at]->script().id != *keynote) {
            ++at;
        }
        QVERIFY(at < rows.size());
        const bool down = at + 1 < rows.size();
        const QUuid next = rows[down ? at + 1 : at - 1]->script().id;
        keys(down ? QStringLiteral("Down") : QStringLiteral("Up"));
        QTRY_COMPARE(f.library().selectedID(), std::optional(next));
        QTRY_COMPARE(f.view().draft()->source->id, next);

        // Play from the keyboard, then pause from the Reader menu.
        keys(QStringLiteral("ctrl+Return"));
        QTRY_VERIFY(f.readerVisible());
        QTRY_VERIFY(f.playback().isPlaying());
        QVERIFY(f.app->window().isActiveWindow());
        keys(QStringLiteral("alt+r"));
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        keys(QStringLiteral("p"));
        QTRY_VERIFY(!f.playback().isPlaying());
        QVERIFY(f.readerVisible());

        // A setting: the mirror switch, reached with Tab and pressed with Space.
        QWidget* mirror = column.readerControls()->mirrorSwitch();
        tabTo(mirror, true, text);
        QCOMPARE(QApplication::focusWidget(), mirror);
        QVERIFY(!f.playback().mirrored());
        keys(QStringLiteral("space"));
        QTRY_VERIFY(f.playback().mirrored());

        // Ctrl+Q ends the application, asking nothing: everything is saved.
        QTimer::singleShot(0, qApp, [] {
            X11Desktop::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
        });
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        limit.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        limit.stop();

        f.relaunch();
        QCOMPARE(f.library().selectedID(), std::optional(next));
        QCOMPARE(f.library().document(*keynote)->content, QStringLiteral("Good evening, everyone."));
        QVERIFY(f.playback().mirrored());
    }

    // Tab types a tab into the script; Ctrl+Tab and Ctrl+Shift+Tab take the keyboard out of it, typing nothing.
    void controlTabLeavesTheText_data() {
        QTest::addColumn<QString>("leaveWith");
        QTest::newRow("Ctrl+Tab") << "ctrl+Tab";
        QTest::newRow("Ctrl+Shift+Tab") << "ctrl+shift+Tab";
    }
    void controlTabLeavesTheText() {
        QFETCH(QString, leaveWith);
        Fixture f;
        f.showActive();
        QTextEdit* text = f.view().editorColumn()->contentEditor();
        text->setFocus();
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        keys(QStringLiteral("Tab"));
        QTRY_VERIFY(f.view().draft()->content.endsWith(QLatin1Char('\t')));
        QCOMPARE(QApplication::focusWidget(), text);
        const QString typed = f.view().draft()->content;
        keys(leaveWith);
        QTRY_VERIFY(QApplication::focusWidget() != text);
        QVERIFY(QApplication::focusWidget() != nullptr);
        QCOMPARE(f.view().draft()->content, typed);
    }
};

QTEST_MAIN(TestWorkspaceKeyboard)
#include "tst_workspacekeyboard.moc"
