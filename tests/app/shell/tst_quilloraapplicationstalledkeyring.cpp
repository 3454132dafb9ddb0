// quillora-test-env: dbus-stalled-keyring
#include "../workspace/WorkspaceFixture.h"
#include "KeyringControl.h"
#include "TestSupport.h"
#include "account/AccountCard.h"
#include "account/AccountSheet.h"
#include "cloud/CloudAccountStore.h"
#include "platform/ApplicationSecretStore.h"
#include "settings/SettingsStore.h"
#include "shell/QuilloraApplication.h"
#include "shell/WorkspaceWindow.h"
#include "widgets/BrandLabel.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTextEdit>

#include <fcntl.h>
#include <unistd.h>

using namespace quillora;

// The application where the session bus can start a Secret Service that never comes up, as on a desktop whose
// keyring daemon fails to start: the bus gives up only after its activation time-out, which this environment
// holds until the test opens the gate. The window must not wait for it; the account follows.
class TestQuilloraApplicationStalledKeyring : public QObject {
    Q_OBJECT

    bool m_gateOpened = false;

    // Lets the stalled start end (failed), once the bus has begun it. Opens the gate once: QTRY_VERIFY asks
    // again after it succeeded, when the start may already have ended.
    bool openGate() {
        if (m_gateOpened) {
            return true;
        }
        const QByteArray gate = qgetenv("XDG_RUNTIME_DIR") + "/keyring-gate";
        const int fd = ::open(gate.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            return false; // nobody reads yet: the bus has not started the service
        }
        m_gateOpened = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
        return m_gateOpened;
    }

    static QuilloraApplication::Environment environment(const test::TempFolder& folder, SettingsStore& settings) {
        QuilloraApplication::Environment environment;
        environment.coordinator.libraryDirectory = folder.filePath(QStringLiteral("library"));
        environment.coordinator.defaults = &settings;
        environment.coordinator.systemBus = QDBusConnection(QStringLiteral("no-system-bus"));
        environment.trayAvailable = false;
        environment.dialogs = std::make_unique<test::ScriptedDialogs>();
        environment.updateInfo = [] {
            return QVariantMap();
        };
        return environment;
    }

    // Typed through the event loop, as a key press arrives: it is typed only while the loop turns.
    static bool takesTyping(QuilloraApplication& app) {
        QTextEdit* editor = app.window().view()->editorColumn()->contentEditor();
        editor->setFocus();
        const QString before = editor->toPlainText();
        QCoreApplication::postEvent(editor,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
        QCoreApplication::postEvent(editor,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
        return QTest::qWaitFor([&] { return editor->toPlainText() != before; }, 1000);
    }

private slots:
    void windowComesFirstAndTheAccountFollows() {
        test::TempFolder folder;
        SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // The application's own account store: over the Secret Service it finds on the session bus.
        QuilloraApplication app(*qApp, environment(folder, settings));
        app.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
        QVERIFY(takesTyping(app));

        const auto secrets =
            std::dynamic_pointer_cast<ApplicationSecretStore>(app.coordinator().account().vault().store());
        QVERIFY(secrets);
        // The window is up while the keyring is still being started.
        QCOMPARE(secrets->backing(), ApplicationSecretStore::Backing::pending);
        app.openAccount();
        auto* sheet = app.window().findChild<AccountSheet*>();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY(!sheet->storageNote()->isVisible());
        QVERIFY(sheet->signInCard()->isVisible());

        // Not answered within the bound: said, while the start still hangs.
        QTRY_COMPARE_WITH_TIMEOUT(secrets->backing(), ApplicationSecretStore::Backing::unanswered, 10000);
        QTRY_VERIFY(sheet->storageNote()->isVisible());
        QCOMPARE(sheet->storageNote()->text(),
                 QStringLiteral("Your keyring is not answering. Sign-in will last until you quit unless it answers."));

        QTRY_VERIFY(openGate());
        QTRY_COMPARE(secrets->backing(), ApplicationSecretStore::Backing::memory);
        QTRY_VERIFY(sheet->storageNote()->isVisible());
        QCOMPARE(sheet->storageNote()->text(),
                 QStringLiteral("Sign-in will last until you quit: no keyring is available."));
        QVERIFY(!app.coordinator().account().isBusy());
    }

    // A keyring daemon that owns its name and hangs, where the bus could also start one: the bus answers
    // that it runs, and the window neither waits for it nor stops taking typing.
    void aHungKeyringHoldsUpNothing() {
        // Kept until the process ends: once its name was gone, the keyring thread still asking it would have
        // the bus start the stalled activation, which outlives the test.
        static auto* const hung = new test::StalledSecretService();
        QVERIFY(hung->start());
        test::TempFolder folder;
        SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QElapsedTimer clock;
        clock.start();
        QuilloraApplication app(*qApp, environment(folder, settings));
        app.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
        QTRY_VERIFY(hung->calls() > 0);
        QVERIFY(takesTyping(app));
        QVERIFY2(clock.elapsed() < 5000, "the window waited for the keyring");
        const auto secrets =
            std::dynamic_pointer_cast<ApplicationSecretStore>(app.coordinator().account().vault().store());
        QVERIFY(secrets);
        QTRY_COMPARE_WITH_TIMEOUT(secrets->backing(), ApplicationSecretStore::Backing::unanswered, 10000);
        QVERIFY(takesTyping(app));
        QVERIFY(!app.coordinator().account().isBusy());
    }
};

QTEST_MAIN(TestQuilloraApplicationStalledKeyring)
#include "tst_quilloraapplicationstalledkeyring.moc"
