// quillora-test-env: xvfb-wm
#include "QuilloraAppFixture.h"

#include "X11Desktop.h"

#include "shell/DraftTerminationGuard.h"
#include "workspace/WorkspaceEditorColumn.h"

#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>

using namespace quillora;

// The question asked at quit over unsaved changes, on a real X server under a window manager (openbox).
class TestQuitAlertWm : public QObject {
    Q_OBJECT

    using Fixture = test::QuilloraAppFixture;

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    // The question opens centred on the workspace window, wherever the window is.
    void opensCentredOnTheWindow_data() {
        QTest::addColumn<QRect>("place");
        QTest::newRow("near the top left") << QRect(60, 60, 900, 640);
        QTest::newRow("near the bottom right") << QRect(900, 380, 900, 640);
    }
    void opensCentredOnTheWindow() {
        QFETCH(QRect, place);
        Fixture f;
        QWidget& window = f.app->window();
        f.app->window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(window.frameGeometry().size() != window.size());
        window.setGeometry(place);
        QTRY_COMPARE(window.geometry(), place);
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        QTextEdit* text = f.app->window().view()->editorColumn()->contentEditor();
        text->setFocus();
        QTest::keyClicks(text, QStringLiteral("more"));
        QTRY_VERIFY(EditorDraftRegistry::shared().anyUnsavedDrafts());

        // Read from the X server: Qt's own frame of a window framed a moment ago may still be the window
        // manager's first 1×1 frame.
        test::X11Desktop desktop;
        QVERIFY(desktop.isConnected());
        QRect alertArea;
        QRect windowArea;
        QRect seen;
        QString state = QStringLiteral("no alert");
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (alert == nullptr || alert->text() != DraftTerminationGuard::kMessage || !alert->isVisible()) {
                return;
            }
            const auto id = test::X11Desktop::Window(alert->winId());
            const QRect area = desktop.geometry(id);
            const bool placed = desktop.isFramedAndViewable(id);
            state = QStringLiteral("alert %1 at %2,%3 %4x%5")
                        .arg(placed ? QStringLiteral("placed") : QStringLiteral("unplaced"))
                        .arg(area.x())
                        .arg(area.y())
                        .arg(area.width())
                        .arg(area.height());
            if (!placed) {
                return;
            }
            // In the same place at two looks: the window manager has placed it.
            if (std::exchange(seen, area) != area) {
                return;
            }
            alertArea = area;
            windowArea = desktop.geometry(test::X11Desktop::Window(window.winId()));
            alert->reject();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
        });
        look.start(20);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        limit.start(5000);
        // Cancel keeps the application running; the loop then ends from here.
        const int code = QCoreApplication::exec();
        QVERIFY2(code == 3, qPrintable(state));
        look.stop();
        QVERIFY(alertArea.isValid());
        // Across to the pixel; down within a title bar, as the window manager's frames sit.
        const int titleBar = window.frameGeometry().height() - window.height();
        const QPoint off = alertArea.center() - windowArea.center();
        QVERIFY2(std::abs(off.x()) <= 4 && std::abs(off.y()) <= titleBar,
                 qPrintable(QStringLiteral("alert at %1,%2 %3x%4, window at %5,%6 %7x%8")
                                .arg(alertArea.x())
                                .arg(alertArea.y())
                                .arg(alertArea.width())
                                .arg(alertArea.height())
                                .arg(windowArea.x())
                                .arg(windowArea.y())
                                .arg(windowArea.width())
                                .arg(windowArea.height())));
    }
};

QTEST_MAIN(TestQuitAlertWm)
#include "tst_quitalertwm.moc"
