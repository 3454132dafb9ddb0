// quillora-test-env: xvfb-wm
#include "WorkspaceFixture.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

using namespace quillora;
using namespace quillora::test;

// The workspace view in a real window under a window manager, with the real questions on screen: what has the
// keyboard after a question closes depends on the window manager giving the window back its focus.
class TestWorkspaceViewWm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void keepEditingReturnsTheKeyboard_data();
    void keepEditingReturnsTheKeyboard();
};

void TestWorkspaceViewWm::keepEditingReturnsTheKeyboard_data() {
    QTest::addColumn<QString>("typingIn");
    QTest::addColumn<QString>("leaveBy");
    for (const char* field : {"text", "title"}) {
        for (const char* leave : {"row", "New", "Import", "Delete", "new script request"}) {
            QTest::addRow("%s, %s", field, leave) << QString::fromLatin1(field) << QString::fromLatin1(leave);
        }
    }
}

// Answered with a click on "Keep Editing".
void TestWorkspaceViewWm::keepEditingReturnsTheKeyboard() {
    QFETCH(QString, typingIn);
    QFETCH(QString, leaveBy);
    WorkspaceFixture f({{"A", "alpha"}, {"B", "beta"}});
    f.view = std::make_unique<WorkspaceView>(
        *f.library, f.playback, f.account, *f.settings, [] {}, [] {}, WorkspaceDialogs::native());
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
    WorkspaceEditorColumn& column = *f.view->editorColumn();
    QWidget* field = typingIn == QLatin1String("title") ? static_cast<QWidget*>(column.titleField())
                                                        : static_cast<QWidget*>(column.contentEditor());
    f.click(field);
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_End, typingIn == QLatin1String("title") ? Qt::NoModifier : Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral(" edited"));
    QVERIFY(f.view->draft()->hasUnsavedChanges());

    // Counts the questions; a click that lands before the box can take it is repeated on the next tick.
    int asked = 0;
    QPointer<QMessageBox> answered;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&asked, &answered] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QLatin1String("Keep Editing")) {
                if (answered != box) {
                    ++asked;
                    answered = box;
                }
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
    });
    answer.start(10);
    if (leaveBy == QLatin1String("row")) {
        f.click(f.row(f.ids[1]));
    } else if (leaveBy == QLatin1String("New")) {
        f.click(f.view->sidebar()->newButton());
    } else if (leaveBy == QLatin1String("Import")) {
        f.click(f.view->sidebar()->importButton());
    } else if (leaveBy == QLatin1String("Delete")) {
        f.click(column.deleteButton());
    } else {
        f.view->setNewScriptRequest(QUuid::createUuid());
    }
    answer.stop();
    QCOMPARE(asked, 1);
    QCOMPARE(f.library->selectedID(), f.ids[0]);
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // The next key press goes on where the user left off.
    QTest::keyClick(f.view->windowHandle(), '!');
    const QString typed = typingIn == QLatin1String("title") ? f.view->draft()->title : f.view->draft()->content;
    QVERIFY2(typed.endsWith(QLatin1String(" edited!")), qPrintable(typed));
}

QTEST_MAIN(TestWorkspaceViewWm)
#include "tst_workspaceviewwm.moc"
