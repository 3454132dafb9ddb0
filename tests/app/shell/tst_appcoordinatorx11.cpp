// quillora-test-env: xvfb
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "platform/GlobalShortcut.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderPanel.h"
#include "shell/AppCoordinator.h"
#include "workspace/EditorDraftRegistry.h"

#include "InMemoryCloudTransport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace quillora;

namespace {

bool pressHotKey() {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}) == 0;
}

} // namespace

// The coordinator on a real X server: the hot key it registers toggles the reader, and quitting releases it.
class TestAppCoordinatorX11 : public QObject {
    Q_OBJECT

private slots:
    void hotKeyTogglesTheReaderUntilTheApplicationQuits() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        test::TempFolder folder;
        QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        AppCoordinator::Environment environment;
        environment.libraryDirectory = folder.filePath(QStringLiteral("library"));
        environment.defaults = &settings;
        environment.makeAccount = [](ScriptLibrary& library, PlaybackController& playback, const QUrl&) {
            return std::make_unique<CloudAccountStore>(library, playback, QUrl(QStringLiteral("https://api.test")),
                                                       std::make_shared<test::InMemoryCloudTransport>(),
                                                       std::make_shared<MemorySecretStore>(),
                                                       [] { return QDateTime(); });
        };
        environment.systemBus = QDBusConnection(QStringLiteral("no-system-bus"));
        AppCoordinator coordinator(std::move(environment));
        QVERIFY(coordinator.shortcutAvailable());
        QVERIFY(coordinator.shortcut().hotKey().has_value());

        const auto visible = [&] {
            return coordinator.overlay().panel() != nullptr && coordinator.overlay().panel()->isVisible();
        };
        QVERIFY(pressHotKey());
        QTRY_VERIFY(visible());
        QVERIFY(pressHotKey());
        QTRY_VERIFY(!visible());

        // While the workspace refuses to save, the hot key leaves the reader closed.
        int saves = 0;
        EditorDraftRegistry::shared().setSaveCurrent([&saves] {
            ++saves;
            return false;
        });
        QVERIFY(pressHotKey());
        QTRY_COMPARE(saves, 1);
        QVERIFY(!visible());
        EditorDraftRegistry::shared().setSaveCurrent({});

        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        QVERIFY(!coordinator.shortcut().hotKey().has_value());
        QVERIFY(!coordinator.shortcut().hasHandler());
    }
};

QTEST_MAIN(TestAppCoordinatorX11)
#include "tst_appcoordinatorx11.moc"
