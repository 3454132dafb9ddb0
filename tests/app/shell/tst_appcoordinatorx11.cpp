// quillora-test-env: xvfb-wm
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "platform/AudioInput.h"
#include "platform/GlobalShortcut.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderPanel.h"
#include "settings/SettingsStore.h"
#include "shell/AppCoordinator.h"
#include "workspace/EditorDraftRegistry.h"

#include "InMemoryCloudTransport.h"
#include "TestSupport.h"
#include "X11Desktop.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace quillora;
using test::X11Desktop;

namespace {

// Drives a coordinator from outside the process, with xdotool key presses and a wmctrl close
// request, and checks what the reader, playback and microphone do in response. Each test builds
// its own Fixture, whose coordinator gets a temporary folder, in-memory cloud parts and a
// microphone that reports into a counter. The key press and the close request arrive as X events,
// so the tests poll with the QTRY macros until the effect shows. The save handler is shared
// through EditorDraftRegistry and outlives a Fixture unless it is cleared.
bool pressHotKey() {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}) == 0;
}

// A microphone that only counts whether it runs.
class CountingMicrophone final : public AudioInput {
public:
    explicit CountingMicrophone(int& running)
        : m_running(running) {}
    // Destroying a running microphone also lowers the count, so a count of 0 means stopped or
    // gone.
    ~CountingMicrophone() override { stop(); }
    [[nodiscard]] QAudioFormat format() const override {
        QAudioFormat format;
        format.setSampleFormat(QAudioFormat::Int16);
        format.setChannelCount(1);
        format.setSampleRate(16000);
        return format;
    }
    // The handler is dropped, so no audio is ever delivered through this input.
    void installTap(TapHandler) override {}
    void removeTap() override {}
    [[nodiscard]] std::optional<QString> start() override {
        // The flag makes repeated calls count once: start, start, stop takes the counter from 0 to
        // 1 and back to 0.
        if (!m_started) {
            m_started = true;
            ++m_running;
        }
        return std::nullopt;
    }
    void stop() override {
        if (m_started) {
            m_started = false;
            --m_running;
        }
    }

private:
    // Refers to the Fixture's counter, which must outlive this object because the destructor may
    // still write to it.
    int& m_running;
    bool m_started = false;
};

// The coordinator over its own folder, settings and account store, on a real X server with a window manager.
struct Fixture {
    Fixture()
        : settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat) {
        AppCoordinator::Environment environment;
        environment.libraryDirectory = folder.filePath(QStringLiteral("library"));
        environment.defaults = &settings;
        environment.makeAccount = [](ScriptLibrary& library, PlaybackController& playback, const QUrl&) {
            return std::make_unique<CloudAccountStore>(library, playback, QUrl(QStringLiteral("https://api.test")),
                                                       std::make_shared<test::InMemoryCloudTransport>(),
                                                       std::make_shared<MemorySecretStore>(),
                                                       [] { return QDateTime(); });
        };
        // Captures this, so the Fixture must stay at one address while the coordinator can make
        // inputs.
        environment.voiceServices.makeInput = [this] {
            return std::make_unique<CountingMicrophone>(microphones);
        };
        // No connection is registered under this name, so the coordinator gets a disconnected bus
        // instead of the machine's own.
        environment.systemBus = QDBusConnection(QStringLiteral("no-system-bus"));
        coordinator = std::make_unique<AppCoordinator>(std::move(environment));
    }
    // A failed check returns from the test early, which would leave a handler holding a reference
    // to a dead local; clearing it here covers that path, before the coordinator is destroyed.
    ~Fixture() { EditorDraftRegistry::shared().setSaveCurrent({}); }

    [[nodiscard]] bool readerVisible() const {
        return coordinator->overlay().panel() != nullptr && coordinator->overlay().panel()->isVisible();
    }

    test::TempFolder folder;
    SettingsStore settings;
    int microphones = 0;
    // Declared last so that it is destroyed first, while the settings, folder and counter it uses
    // still exist.
    std::unique_ptr<AppCoordinator> coordinator;
};

} // namespace

// The coordinator on a real X server under a window manager: the hot key it registers toggles the reader,
// a close from outside stops what the reader started, and quitting releases the key.
class TestAppCoordinatorX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void closingTheReaderFromOutsideTurnsTheMicrophoneOff() {
        Fixture f;
        auto& playback = f.coordinator->playback();
        playback.setVoiceMode(PlaybackController::VoiceMode::followSpeech);
        f.coordinator->toggleReader();
        QVERIFY(QTest::qWaitForWindowExposed(f.coordinator->overlay().panel()));
        playback.setIsPlaying(true);
        QTRY_COMPARE(f.microphones, 1);

        X11Desktop desktop;
        const auto panel = static_cast<X11Desktop::Window>(f.coordinator->overlay().panel()->winId());
        // wmctrl acts through the window manager, so the panel must be managed before it is asked
        // to close.
        QTRY_VERIFY(desktop.isFramedAndViewable(panel));
        QVERIFY(X11Desktop::wmctrl({QStringLiteral("-i"), QStringLiteral("-c"), X11Desktop::hex(panel)}));
        QTRY_VERIFY(!f.readerVisible());
        QVERIFY(!playback.isPlaying());
        QTRY_COMPARE(f.microphones, 0);
    }

    void hotKeyTogglesTheReaderUntilTheApplicationQuits() {
        Fixture f;
        AppCoordinator& coordinator = *f.coordinator;
        QVERIFY(coordinator.shortcutAvailable());
        QVERIFY(coordinator.shortcut().hotKey().has_value());

        QVERIFY(pressHotKey());
        QTRY_VERIFY(f.readerVisible());
        QVERIFY(pressHotKey());
        QTRY_VERIFY(!f.readerVisible());

        // While the workspace refuses to save, the hot key leaves the reader closed.
        int saves = 0;
        EditorDraftRegistry::shared().setSaveCurrent([&saves] {
            ++saves;
            return false;
        });
        QVERIFY(pressHotKey());
        // The count proves that the key press arrived; without it, the closed reader below could
        // just mean that nothing had been handled yet.
        QTRY_COMPARE(saves, 1);
        QVERIFY(!f.readerVisible());
        EditorDraftRegistry::shared().setSaveCurrent({});

        // Queued so that it runs inside exec(); calling exit() before the loop starts would have
        // no effect.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        // The coordinator is still alive here, so the key was released by quitting and not by its
        // destructor.
        QVERIFY(!coordinator.shortcut().hotKey().has_value());
        QVERIFY(!coordinator.shortcut().hasHandler());
    }
};

QTEST_MAIN(TestAppCoordinatorX11)
#include "tst_appcoordinatorx11.moc"
