// quillora-test-env: dbus-stalled-keyring
#include "../workspace/WorkspaceFixture.h"
#include "TestSupport.h"
#include "account/AccountCard.h"
#include "account/AccountSheet.h"
#include "cloud/CloudAccountStore.h"
#include "platform/ApplicationSecretStore.h"
#include "shell/QuilloraApplication.h"
#include "shell/WorkspaceWindow.h"
#include "widgets/BrandLabel.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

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

private slots:
    void windowComesFirstAndTheAccountFollows() {
        test::TempFolder folder;
        QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QuilloraApplication::Environment environment;
        environment.coordinator.libraryDirectory = folder.filePath(QStringLiteral("library"));
        environment.coordinator.defaults = &settings;
        environment.coordinator.systemBus = QDBusConnection(QStringLiteral("no-system-bus"));
        environment.trayAvailable = false;
        environment.dialogs = std::make_unique<test::ScriptedDialogs>();
        environment.updateInfo = [] {
            return QVariantMap();
        };
        // The application's own account store: over the Secret Service it finds on the session bus.
        QuilloraApplication app(*qApp, std::move(environment));
        app.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));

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

        QTRY_VERIFY(openGate());
        QTRY_COMPARE(secrets->backing(), ApplicationSecretStore::Backing::memory);
        QTRY_VERIFY(sheet->storageNote()->isVisible());
        QCOMPARE(sheet->storageNote()->text(),
                 QStringLiteral("Sign-in will last until you quit: no keyring is available."));
        QVERIFY(!app.coordinator().account().isBusy());
    }
};

QTEST_MAIN(TestQuilloraApplicationStalledKeyring)
#include "tst_quilloraapplicationstalledkeyring.moc"
