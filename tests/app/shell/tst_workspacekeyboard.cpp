// quillora-test-env: xvfb-wm
#include "QuilloraAppFixture.h"

#include "X11Desktop.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QApplication>
#include <QLineEdit>
#include <QTextEdit>

using namespace quillora;
using quillora::test::X11Desktop;

namespace {

void keys(const QString& keys) {
    QVERIFY(X11Desktop::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}));
}

void type(const QString& text) {
    QVERIFY(X11Desktop::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}));
}

} // namespace

// The workspace window driven from the keyboard, as a user without a mouse drives it: real key presses
// through the X server into the active window under a window manager.
class TestWorkspaceKeyboard : public QObject {
    Q_OBJECT

    using Fixture = test::QuilloraAppFixture;

    static void showActive(Fixture& f) {
        f.app->window().show();
        QVERIFY(QTest::qWaitForWindowActive(&f.app->window()));
        test::WorkspaceFixture::settle();
    }

    static WorkspaceView& view(const Fixture& f) { return *f.app->window().view(); }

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
        showActive(f);
        WorkspaceEditorColumn& column = *view(f).editorColumn();
        // The window opens with no field taking what is typed.
        QVERIFY(QApplication::focusWidget() != column.titleField());
        QVERIFY(QApplication::focusWidget() != column.contentEditor());
        if (editedBefore) {
            column.contentEditor()->setFocus();
            type(QStringLiteral("more"));
            QTRY_VERIFY(view(f).draft() && view(f).draft()->hasUnsavedChanges());
            f.dialogs->answers = {test::kDiscard};
        }

        if (askBy == QLatin1String("button")) {
            QTest::mouseClick(view(f).sidebar()->newButton(), Qt::LeftButton);
        } else {
            keys(QStringLiteral("ctrl+n"));
            if (askBy == QLatin1String("keys twice")) {
                QTRY_VERIFY(view(f).draft() && view(f).draft()->isNew());
                keys(QStringLiteral("ctrl+n"));
            }
        }
        QTRY_VERIFY(view(f).draft() && view(f).draft()->isNew());
        QTRY_COMPARE(QApplication::focusWidget(), column.titleField());
        type(QStringLiteral("Opening"));
        QTRY_COMPARE(view(f).draft()->title, QStringLiteral("Opening"));
    }
};

QTEST_MAIN(TestWorkspaceKeyboard)
#include "tst_workspacekeyboard.moc"
