// quillora-test-env: xvfb-wm
#include "QuilloraAppFixture.h"
#include "X11Desktop.h"

#include "platform/UpdateResultDialog.h"
#include "platform/X11Connection.h"
#include "shell/AboutDialog.h"
#include "shell/DraftTerminationGuard.h"
#include "widgets/BrandButton.h"
#include "workspace/WorkspaceDialogs.h"
#include "workspace/WorkspaceSidebar.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <functional>

using namespace quillora;

namespace {

using Opener = std::function<void(test::QuilloraAppFixture& f)>;

// Runs events until `done` holds or limitMs pass.
bool waitUntil(const std::function<bool()>& done, int limitMs = 5000) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

QString plainText(QString text) {
    return text.remove(QLatin1Char('&'));
}

// The one shown dialog of the application that is not the reader.
QWidget* shownDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget) != nullptr && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

QAbstractButton* buttonTitled(const QWidget& dialog, const QString& title) {
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && plainText(button->text()) == title) {
            return button;
        }
    }
    return nullptr;
}

QString text(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

Q_DECLARE_METATYPE(Opener)

// The application's own dialogs and alerts, opened while the floating reader is shown: each comes up above the
// reader, and a click on its buttons where the reader lies under them reaches the dialog.
class TestDialogsAboveReaderWm : public QObject {
    Q_OBJECT

    using Fixture = test::QuilloraAppFixture;

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(test::X11Desktop::wmctrl({QStringLiteral("-m")}), "no window manager is running");
        // Run with the GTK platform theme, the run is about its dialogs: it must be the one loaded.
        if (qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == QLatin1String("gtk3")) {
            QFile maps(QStringLiteral("/proc/self/maps"));
            QVERIFY(maps.open(QIODevice::ReadOnly));
            QVERIFY2(maps.readAll().contains("/platformthemes/libqgtk3.so"), "the GTK platform theme is not loaded");
        }
    }

    void dialogIsAboveTheReader_data() {
        QTest::addColumn<Opener>("open");
        QTest::addColumn<QString>("button");
        QTest::newRow("import file chooser") << Opener([](test::QuilloraAppFixture& f) {
            (void)WorkspaceDialogs::native()->chooseImportFile(&f.app->window());
        }) << "Cancel";
        QTest::newRow("recovery export") << Opener([](test::QuilloraAppFixture& f) {
            (void)WorkspaceDialogs::native()->chooseRecoveryExportFile(&f.app->window());
        }) << "Cancel";
        QTest::newRow("delete question") << Opener([](test::QuilloraAppFixture& f) {
            const WorkspaceConfirmation question{QStringLiteral("Delete this script?"),
                                                 QStringLiteral("This can't be undone."),
                                                 {{QStringLiteral("Delete Script"), QMessageBox::DestructiveRole},
                                                  {QStringLiteral("Cancel"), QMessageBox::RejectRole}}};
            (void)WorkspaceDialogs::native()->confirm(&f.app->window(), question);
        }) << "Cancel";
        QTest::newRow("discard question") << Opener([](test::QuilloraAppFixture& f) {
            const WorkspaceConfirmation question{QStringLiteral("Discard your changes?"),
                                                 QStringLiteral("Your edits will be lost."),
                                                 {{QStringLiteral("Discard Changes"), QMessageBox::DestructiveRole},
                                                  {QStringLiteral("Keep Editing"), QMessageBox::RejectRole}}};
            (void)WorkspaceDialogs::native()->confirm(&f.app->window(), question);
        }) << "Keep Editing";
        QTest::newRow("quit question") << Opener([](test::QuilloraAppFixture&) {
            EditorDraftRegistry::shared().setHasUnsavedDrafts([] { return true; });
            DraftTerminationGuard guard(*qApp);
            (void)guard.applicationShouldTerminate();
            EditorDraftRegistry::shared().setHasUnsavedDrafts({});
        }) << "Cancel";
        QTest::newRow("About") << Opener([](test::QuilloraAppFixture& f) {
            AboutDialog about(QStringLiteral("1.0"), &f.app->window());
            about.exec();
        }) << "OK";
        QTest::newRow("update result") << Opener([](test::QuilloraAppFixture&) {
            UpdateCheckResult result;
            result.outcome = UpdateCheckResult::Outcome::upToDate;
            result.runningVersion = QStringLiteral("1.0");
            UpdateResultDialog::present(result);
        }) << "Close";
        // The account sheet opens without waiting for an answer, from the sidebar and from the tray.
        QTest::newRow("account sheet from the sidebar")
            << Opener([](test::QuilloraAppFixture& f) { f.view().sidebar()->accountButton()->click(); }) << "Done";
        QTest::newRow("account sheet from the tray")
            << Opener([](test::QuilloraAppFixture& f) { test::item(f.tray(), TrayMenu::kAccountText)->trigger(); })
            << "Done";
    }

    void dialogIsAboveTheReader() {
        QFETCH(Opener, open);
        QFETCH(QString, button);
        // The real account sheet, not the application tests' stand-in.
        Fixture f(true, {}, {}, false);
        f.showWindowWithSaveHook(std::nullopt);
        QWidget& workspace = f.app->window();
        test::X11Desktop desktop;
        const auto workspaceClient = static_cast<test::X11Desktop::Window>(workspace.winId());
        QTRY_VERIFY(desktop.isFramedAndViewable(workspaceClient));
        f.app->coordinator().toggleReader();
        QWidget* reader = f.app->coordinator().overlay().panel();
        QVERIFY(reader != nullptr);
        const auto readerClient = static_cast<test::X11Desktop::Window>(reader->winId());
        QTRY_VERIFY(desktop.isFramedAndViewable(readerClient));

        // Looked at from inside the dialog's own event loop, where the dialogs that wait for an answer run.
        QPointer<QWidget> dialog;
        QString failure;
        bool looked = false;
        QTimer::singleShot(0, qApp, [&] {
            failure = clickThroughReader(desktop, *reader, dialog, button);
            looked = true;
            // A dialog left open after a failure would hold the test in its event loop.
            if (!failure.isEmpty() && dialog) {
                qobject_cast<QDialog*>(dialog.data())->reject();
            }
        });
        open(f);
        QTRY_VERIFY(looked);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

private:
    // Lays the reader over the dialog's button, then clicks there: empty when the click reached the button and
    // ended the dialog, else what went wrong.
    static QString clickThroughReader(test::X11Desktop& desktop, QWidget& reader, QPointer<QWidget>& dialog,
                                      const QString& button) {
        if (!waitUntil([&] { return (dialog = shownDialog()) != nullptr; })) {
            return QStringLiteral("no dialog came up");
        }
        const auto client = static_cast<test::X11Desktop::Window>(dialog->winId());
        // Where the window manager and the dialog agree it is, the same at two looks in a row: a dialog can
        // take its final size only after it was first shown.
        QRect lastSeen;
        const auto settled = [&] {
            const QRect seen = desktop.geometry(client);
            const bool same = seen == lastSeen;
            lastSeen = seen;
            return same && desktop.isFramedAndViewable(client) && desktop.waitForWindowManager() &&
                   seen == QRect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
        };
        if (!waitUntil(settled)) {
            return QStringLiteral("the window manager never showed the dialog");
        }
        QAbstractButton* target = buttonTitled(*dialog, button);
        if (target == nullptr) {
            return QStringLiteral("no button %1").arg(button);
        }
        // Where a user may have left the reader: anywhere on the screen, here over the button.
        const auto readerClient = static_cast<test::X11Desktop::Window>(reader.winId());
        const QPoint centre = target->mapToGlobal(target->rect().center());
        const QRect over(centre - QPoint(reader.width() / 2, reader.height() / 2), reader.size());
        reader.setGeometry(over);
        if (!waitUntil([&] { return desktop.geometry(readerClient) == over; }) || !desktop.waitForWindowManager()) {
            return QStringLiteral("the reader never moved to %1").arg(text(over));
        }
        if (!desktop.isStackedAbove(client, readerClient)) {
            return QStringLiteral("the reader is stacked above the dialog");
        }
        if (!test::X11Desktop::xdotool({QStringLiteral("mousemove"), QString::number(centre.x()),
                                        QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")})) {
            return QStringLiteral("xdotool failed");
        }
        if (!waitUntil([&] { return !dialog || !dialog->isVisible(); })) {
            QProcess where;
            where.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")});
            where.waitForFinished();
            return QStringLiteral("the click at the %1 button (%2) did not reach it; under the pointer: %3")
                .arg(button, text(QRect(target->mapToGlobal(QPoint(0, 0)), target->size())),
                     QString::fromLatin1(where.readAll()).trimmed());
        }
        return {};
    }
};

QTEST_MAIN(TestDialogsAboveReaderWm)
#include "tst_dialogsabovereaderwm.moc"
