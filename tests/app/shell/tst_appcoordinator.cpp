/*
 * Drives an AppCoordinator through its public surface and checks the effects on stored settings,
 * log lines, cloud requests, the microphone and the reader panel. The outside world is replaced by
 * fakes: an in-memory cloud transport and secret store, a counting microphone, and a private D-Bus
 * daemon on which a small object answers as logind. Fixture wires these into an Environment and
 * builds the coordinator last, so stored settings are in place before it reads them. Voice updates
 * are queued, so those tests change playback, run the event loop and only then look at the result.
 * The message handler, the draft registry and the application object are shared by the whole
 * process, which is why the helpers restore what they replace.
 */
#include "cloud/CloudAccountStore.h"
#include "cloud/CloudUser.h"
#include "cloud/MemorySecretStore.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "platform/AudioInput.h"
#include "platform/GlobalShortcut.h"
#include "platform/SystemSessionEvents.h"
#include "playback/PlaybackController.h"
#include "playback/ReaderPreferences.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderPanel.h"
#include "settings/SettingsStore.h"
#include "shell/AppCoordinator.h"
#include "workspace/EditorDraftRegistry.h"
#include "json/CloudJSON.h"

#include "InMemoryCloudTransport.h"
#include "ObservingTransport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

using namespace quillora;
using VoiceMode = PlaybackController::VoiceMode;

namespace {

// FakeLoginManager returns this path and the session signals are sent from it. Both must use the
// same value, or the coordinator would be watching one session while the test signals another.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

// The lines logged while a test runs, with their categories.
class LogCapture {
public:
    // Qt's message handler is a plain function without a context pointer, so the running instance
    // is reached through s_current. It is set before the handler is installed, so the first line
    // logged already finds it. One capture at a time: a second would take over s_current, and its
    // destructor would clear it for both.
    LogCapture() {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // The old handler goes back first, so no new line is routed to handle() once s_current is
    // null.
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Matches the whole text within one category, so a line that differs in a single value, such
    // as visible=true instead of visible=false, counts as 0.
    [[nodiscard]] int count(const QString& message) const {
        return int(std::count(m_lines.cbegin(), m_lines.cend(),
                              std::pair(QStringLiteral("org.quillora.rivuder.lifecycle"), message)));
    }

private:
    // Stores the line, then passes it on to the handler that was active before, so captured lines
    // still reach the normal test output. The category is copied into a QString, so nothing stored
    // depends on the context after the call.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (s_current != nullptr) {
            s_current->m_lines.emplace_back(QString::fromLatin1(context.category), message);
            if (s_current->m_previous != nullptr) {
                s_current->m_previous(type, context, message);
            }
        }
    }

    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::vector<std::pair<QString, QString>> m_lines;
};

// Counts what the voice monitor did to the microphones it opened.
struct MicrophoneLog {
    // The counts only grow. A test that starts the microphone twice expects started to be 2,
    // whatever was stopped in between.
    int created = 0;
    int started = 0;
    int stopped = 0;
};

// Records calls instead of opening a device. It keeps a reference to the log, so the log has to
// outlive the inputs; Fixture ensures that by declaring the log before the coordinator.
class FakeMicrophoneInput final : public AudioInput {
public:
    explicit FakeMicrophoneInput(MicrophoneLog& log)
        : m_log(log) {
        ++m_log.created;
    }
    [[nodiscard]] QAudioFormat format() const override {
        // A valid format is reported although no samples follow: mono, 16-bit, 16000 frames per
        // second, which makes 32000 bytes for a second of sound.
        QAudioFormat format;
        format.setSampleFormat(QAudioFormat::Int16);
        format.setChannelCount(1);
        format.setSampleRate(16000);
        return format;
    }
    // The handler is dropped, so no audio reaches the voice monitor. The tests can therefore check
    // when capturing starts and stops, but not how it reacts to speech.
    void installTap(TapHandler) override {}
    void removeTap() override {}
    [[nodiscard]] std::optional<QString> start() override {
        // An empty optional counts as a successful start: the tests see isCapturing() turn true
        // after it.
        ++m_log.started;
        return std::nullopt;
    }
    void stop() override { ++m_log.stopped; }

private:
    MicrophoneLog& m_log;
};

// A private bus of our own, standing in for the system bus.
class PrivateBus {
public:
    // Starts dbus-daemon with its socket inside the folder and learns the address from its
    // standard output. --nofork keeps the daemon as the direct child, so killing m_daemon ends the
    // bus itself. If the program can't be started or prints nothing, m_address stays empty and
    // isRunning() returns false.
    explicit PrivateBus(const QString& folder) {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + folder});
        m_daemon.start();
        if (m_daemon.waitForStarted(5000)) {
            // Output may arrive in pieces, so this waits until a whole line is buffered. A wait
            // that fails, after 5 seconds or because the daemon ended, leaves the loop.
            while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
            }
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        // QtDBus keeps named connections in a process-wide registry until they are dropped by
        // name. Without this, a later bus using the same name would get the old connection back.
        // They are closed while the daemon still runs.
        for (const QString& name : m_connections) {
            QDBusConnection::disconnectFromBus(name);
        }
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] bool isRunning() const { return !m_address.isEmpty(); }
    // A new client connection of its own.
    [[nodiscard]] QDBusConnection connect(const QString& name) {
        // The name must be new to the process: connectToBus() returns the existing connection when
        // the name is already registered. Remembering it lets the destructor disconnect it.
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// logind's manager as far as the coordinator asks it: which session the caller is in.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    using QObject::QObject;
    // Lets the test prove that the coordinator asked for its session once and not repeatedly.
    int sessionQueries = 0;

public slots:
    // Exported as a D-Bus method, so its name and signature, together with the interface name in
    // Q_CLASSINFO, must match what the caller sends. With "auto" logind looks up the caller's own
    // session; any other id gets an empty path here, so no session would be found.
    QDBusObjectPath GetSession(const QString& id) {
        ++sessionQueries;
        return QDBusObjectPath(id == QLatin1String("auto") ? kSessionPath : QString());
    }
};

// Sends a signal as `connection`'s owner would.
void sendSignal(const QDBusConnection& connection, const QString& path, const QString& interface, const QString& name,
                const QVariantList& arguments) {
    // The message carries no sender. The bus fills it in from the connection, so the same signal
    // sent through two connections differs only in who it comes from, which is what the logind
    // test relies on.
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    // A failed QVERIFY in a helper returns from the helper only. The test is marked as failed, but
    // its remaining lines still run.
    QVERIFY(connection.send(message));
}

// Builds the three arguments of the standard PropertiesChanged signal: the interface whose
// properties changed, the new values, and the names of invalidated properties, here none. The
// first one matters, because a change of Active on another interface must be ignored.
QVariantList activeChanged(bool active) {
    return {SystemSessionEvents::kSessionInterface, QVariantMap{{QStringLiteral("Active"), active}}, QStringList{}};
}

} // namespace

// Qt Test runs the private slots one after another in one process, and a slot ending in _data
// supplies the rows for the test of the same name. Anything global that a test changes is
// therefore visible to the tests after it.
class TestAppCoordinator : public QObject {
    Q_OBJECT

    // A coordinator over its own folder, settings file, account store and microphone; no system bus unless
    // the test gives one.
    struct Fixture {
        // The default bus is a connection name that was never opened, so the coordinator gets a
        // disconnected bus. The prepare function runs before the coordinator exists, which is how
        // a test plays the part of an earlier run that left settings behind.
        explicit Fixture(std::optional<QDBusConnection> bus = QDBusConnection(QStringLiteral("no-system-bus")),
                         const std::function<void(SettingsStore&)>& prepare = {})
            : settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat) {
            if (prepare) {
                prepare(settings);
            }
            AppCoordinator::Environment environment;
            environment.libraryDirectory = folder.filePath(QStringLiteral("library"));
            environment.defaults = &settings;
            // Called by the coordinator with its own library and playback. The URL it passes is
            // ignored for a fixed test address, and requests go to the in-memory transport. The
            // lambda captures this, so a Fixture has to stay where it was built.
            environment.makeAccount = [this](ScriptLibrary& library, PlaybackController& playback, const QUrl&) {
                return std::make_unique<CloudAccountStore>(library, playback, QUrl(QStringLiteral("https://api.test")),
                                                           transport, secrets, [] { return QDateTime(); });
            };
            environment.voiceServices.makeInput = [this] {
                return std::make_unique<FakeMicrophoneInput>(microphone);
            };
            environment.systemBus = std::move(bus);
            coordinator = std::make_unique<AppCoordinator>(std::move(environment));
        }
        // The registry outlives the test, and a hook may hold a reference to a local variable of
        // the test that installed it. Left in place, it would be called by the next test that
        // opens the reader.
        ~Fixture() { EditorDraftRegistry::shared().setSaveCurrent({}); }

        // The panel is null until the reader is first shown, so that case has to count as not
        // visible.
        [[nodiscard]] bool readerVisible() const {
            return coordinator->overlay().panel() != nullptr && coordinator->overlay().panel()->isVisible();
        }
        // Lets the queued voice updates run.
        static void settle() { QCoreApplication::processEvents(); }

        // The order of these members matters. The settings need the folder's path while they are
        // constructed, and the coordinator, declared last, is destroyed first, while the settings,
        // the transport and the microphone log it uses still exist.
        test::TempFolder folder;
        SettingsStore settings;
        std::shared_ptr<test::InMemoryCloudTransport> transport = std::make_shared<test::InMemoryCloudTransport>();
        std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
        MicrophoneLog microphone;
        std::unique_ptr<AppCoordinator> coordinator;
    };

private slots:
    void storedVoiceModeIsRestored_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<VoiceMode>("expected");
        // An invalid QVariant marks the row in which the key isn't written at all.
        QTest::newRow("nothing stored") << QVariant() << VoiceMode::off;
        QTest::newRow("followSpeech") << QVariant(QStringLiteral("followSpeech")) << VoiceMode::followSpeech;
        QTest::newRow("pauseWhileSpeaking")
            << QVariant(QStringLiteral("pauseWhileSpeaking")) << VoiceMode::pauseWhileSpeaking;
        QTest::newRow("off") << QVariant(QStringLiteral("off")) << VoiceMode::off;
        // The stored text is compared with exact case, and whatever doesn't match falls back to
        // off, so a damaged setting can't turn a voice mode on.
        QTest::newRow("other letter case") << QVariant(QStringLiteral("FollowSpeech")) << VoiceMode::off;
        QTest::newRow("unknown text") << QVariant(QStringLiteral("loud")) << VoiceMode::off;
        // Unlike the first row, this one does write the key: a QVariant holding a null QString is
        // still valid.
        QTest::newRow("empty text") << QVariant(QString()) << VoiceMode::off;
    }
    void storedVoiceModeIsRestored() {
        QFETCH(QVariant, stored);
        QFETCH(VoiceMode, expected);
        Fixture f(QDBusConnection(QStringLiteral("no-system-bus")), [&](SettingsStore& settings) {
            if (stored.isValid()) {
                settings.setValue(QStringLiteral("quillora.mac.voiceMode"), stored);
            }
        });
        // Read without running the event loop first, so the mode has to be restored during
        // construction.
        QCOMPARE(f.coordinator->playback().voiceMode(), expected);
    }

    void constructionShowsNothingSendsNothingAndWritesNoReaderPreference() {
        Fixture f(QDBusConnection(QStringLiteral("no-system-bus")), [](SettingsStore& settings) {
            settings.setValue(QStringLiteral("quillora.mac.reader.opacity"), 0.5);
            settings.setValue(QStringLiteral("quillora.mac.reader.mirrored"), true);
        });
        // Looks at the whole application, so a window left over from an earlier test would fail
        // this as well.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        QVERIFY(f.transport->requests().empty());
        // The panel is created when the reader is first shown, not together with the coordinator.
        QCOMPARE(f.coordinator->overlay().panel(), nullptr);
        // The stored preferences were read into playback...
        QCOMPARE(f.coordinator->playback().opacity(), 0.5);
        QCOMPARE(f.coordinator->playback().mirrored(), true);
        // ...and no key was written back.
        f.settings.remove(QStringLiteral("quillora.mac.reader.opacity"));
        f.settings.remove(QStringLiteral("quillora.mac.reader.mirrored"));
        Fixture::settle();
        QVERIFY(!f.settings.contains(QStringLiteral("quillora.mac.reader.opacity")));
        QVERIFY(!f.settings.contains(QStringLiteral("quillora.mac.reader.mirrored")));
        // Offscreen there is no X11 to grab the hot key on.
        QCOMPARE(f.coordinator->shortcutAvailable(), false);
        QVERIFY(!f.coordinator->shortcut().hasHandler());
        // The library folder given is the one used.
        QCOMPARE(f.coordinator->library().storageDirectory(), f.folder.filePath(QStringLiteral("library")));
    }

    void accountIsCheckedAtStartAndWhenTheApplicationBecomesActive() {
        // Builds its own environment instead of a Fixture, because the secrets must be filled and
        // the transport wrapped before the coordinator is constructed.
        CloudUser user;
        user.id = QUuid::createUuid();
        user.email = QStringLiteral("ada@example.test");
        user.isVerified = true;
        // Tokens plus a cached user look like an account signed in during an earlier run, so its
        // id is known before a request has been answered.
        auto secrets = std::make_shared<MemorySecretStore>(
            MemorySecretStore::Values{{SecretKey::accessToken, QStringLiteral("access")},
                                      {SecretKey::refreshToken, QStringLiteral("refresh")},
                                      {SecretKey::cachedUser, QString::fromUtf8(CloudJSON::serialize(user.toJson()))}});
        const QByteArray me = CloudJSON::serialize(user.toJson());

        test::TempFolder folder;
        SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        auto transport = std::make_shared<test::InMemoryCloudTransport>();
        // Answers whatever is asked with the user and status 200, so requests other than the
        // account check get a reply too.
        transport->setFallback([me](const CloudRequest&) { return CloudResponse{me, 200}; });
        auto observing = std::make_shared<test::ObservingTransport>(transport);
        bool windowBeforeRequest = false;
        observing->setOnRequest([&](const CloudRequest&) {
            // Once true it stays true, so a window seen during one request can't be hidden by a
            // later request.
            windowBeforeRequest = windowBeforeRequest || !QApplication::topLevelWidgets().isEmpty();
        });
        AppCoordinator::Environment environment;
        environment.libraryDirectory = folder.filePath(QStringLiteral("library"));
        environment.defaults = &settings;
        environment.makeAccount = [&](ScriptLibrary& library, PlaybackController& playback, const QUrl&) {
            return std::make_unique<CloudAccountStore>(library, playback, QUrl(QStringLiteral("https://api.test")),
                                                       observing, secrets, [] { return QDateTime(); });
        };
        environment.systemBus = QDBusConnection(QStringLiteral("no-system-bus"));
        // Declared after the settings, the folder and the transports because it uses them and must
        // be destroyed before them.
        AppCoordinator coordinator(std::move(environment));

        // The cached account was restored offline, then checked: the first request is the check.
        QTRY_VERIFY(!transport->requests().empty());
        QCOMPARE(transport->requests().front().url.path(), QStringLiteral("/api/v1/auth/me"));
        QVERIFY(!windowBeforeRequest);
        QCOMPARE(coordinator.library().accountID(), std::optional<QUuid>(user.id));
        // Counts by path, since other requests may be recorded in the same list and must not be
        // taken for checks.
        const auto checks = [&] {
            return std::count_if(
                transport->requests().cbegin(), transport->requests().cend(),
                [](const CloudRequest& request) { return request.url.path() == QLatin1String("/api/v1/auth/me"); });
        };
        // The first check has to finish before the baseline is taken, so that the next one counted
        // is due to the state change. From 1 the count must go to 2 on activation and stay at 2 on
        // deactivation.
        QTRY_VERIFY(!coordinator.account().isBusy());
        const auto before = checks();
        QCOMPARE(before, 1);

        // What the platform reports when the user comes back to the application.
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(checks(), before + 1);
        // Other states check nothing.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        QTRY_VERIFY(!coordinator.account().isBusy());
        QCOMPARE(checks(), before + 1);
    }

    void readerPreferenceChangesWriteBothKeys_data() {
        QTest::addColumn<bool>("changeOpacity");
        QTest::newRow("opacity") << true;
        QTest::newRow("mirrored") << false;
    }
    void readerPreferenceChangesWriteBothKeys() {
        QFETCH(bool, changeOpacity);
        Fixture f;
        auto& playback = f.coordinator->playback();
        if (changeOpacity) {
            playback.setOpacity(0.4);
        } else {
            playback.setMirrored(true);
        }
        // Changing one preference stores both. In the mirrored row the opacity was never set, yet
        // 0.92, the default, is in the file; a missing key would read as 0. The values are there
        // without running the event loop, unlike the voice mode.
        QCOMPARE(f.settings.value(QStringLiteral("quillora.mac.reader.opacity")).toDouble(),
                 changeOpacity ? 0.4 : 0.92);
        QCOMPARE(f.settings.value(QStringLiteral("quillora.mac.reader.mirrored")).toBool(), !changeOpacity);
    }

    void voiceModeIsStoredAfterTheEventLoopAndEveryTime() {
        Fixture f(QDBusConnection(QStringLiteral("no-system-bus")), [](SettingsStore& settings) {
            settings.setValue(QStringLiteral("quillora.mac.voiceMode"), QStringLiteral("pauseWhileSpeaking"));
        });
        // Installed after construction and still in time, because the first voice update is
        // waiting in the event loop.
        LogCapture log;
        // The current pair is published too, but through the event loop.
        f.settings.remove(QStringLiteral("quillora.mac.voiceMode"));
        Fixture::settle();
        QCOMPARE(f.settings.value(QStringLiteral("quillora.mac.voiceMode")).toString(),
                 QStringLiteral("pauseWhileSpeaking"));
        QCOMPARE(log.count(QStringLiteral("Voice playback update: mode=pauseWhileSpeaking, playing=false, "
                                          "visible=false")),
                 1);

        // An unchanged assignment stores again.
        f.settings.remove(QStringLiteral("quillora.mac.voiceMode"));
        f.coordinator->playback().setVoiceMode(VoiceMode::pauseWhileSpeaking);
        // Still missing straight after the call: the store happens in the event loop and not
        // inside setVoiceMode().
        QVERIFY(!f.settings.contains(QStringLiteral("quillora.mac.voiceMode")));
        Fixture::settle();
        QCOMPARE(f.settings.value(QStringLiteral("quillora.mac.voiceMode")).toString(),
                 QStringLiteral("pauseWhileSpeaking"));
    }

    // Each write of the settings file flushes it to the disk twice, on the interface thread: playing and pausing,
    // which store the unchanged mode again, must not write it; a new mode must.
    void onlyAChangedVoiceModeRewritesTheSettingsFile_data() {
        QTest::addColumn<bool>("changeMode");
        QTest::newRow("played and paused") << false;
        QTest::newRow("another mode") << true;
    }
    void onlyAChangedVoiceModeRewritesTheSettingsFile() {
        QFETCH(bool, changeMode);
        Fixture f(QDBusConnection(QStringLiteral("no-system-bus")), [](SettingsStore& settings) {
            settings.setValue(QStringLiteral("quillora.mac.voiceMode"), QStringLiteral("pauseWhileSpeaking"));
        });
        // Lets the store queued by construction run and reach the disk first. Otherwise that write
        // could recreate the file after its removal and look like one caused by playing.
        Fixture::settle();
        QVERIFY(f.settings.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
        const QString file = f.settings.fileName();
        // The missing file is the detector: if it exists at the end, something wrote the settings
        // in between. Checking that the removal succeeded also proves that the file had been
        // written before.
        QVERIFY(QFile::remove(file));
        auto& playback = f.coordinator->playback();
        // The event loop runs after each of the four changes, so each has its chance to store the
        // mode before the next one.
        for (const bool playing : {true, false, true, false}) {
            playback.setIsPlaying(playing);
            Fixture::settle();
        }
        if (changeMode) {
            playback.setVoiceMode(VoiceMode::followSpeech);
            Fixture::settle();
        }
        // Writes are finished in the background, so without this wait a write still under way
        // would be missed by the check below.
        QVERIFY(f.settings.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
        QCOMPARE(QFile::exists(file), changeMode);
        // Opens the file anew to see what is on the disk and not what the store holds in memory.
        // Without a file the value is empty, which is what the unchanged row expects.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("quillora.mac.voiceMode")).toString(),
                 changeMode ? QStringLiteral("followSpeech") : QString());
    }

    void voiceModeChosenWhileTheReaderIsHiddenKeepsTheMicrophoneOff() {
        Fixture f;
        LogCapture log;
        auto& playback = f.coordinator->playback();
        playback.setIsPlaying(true);
        playback.setVoiceMode(VoiceMode::followSpeech);
        Fixture::settle();
        QCOMPARE(f.settings.value(QStringLiteral("quillora.mac.voiceMode")).toString(), QStringLiteral("followSpeech"));
        // The mode is stored and playback runs, but with the reader hidden not even an input
        // object is made.
        QCOMPARE(f.microphone.created, 0);
        QCOMPARE(playback.microphoneStatus(), VoiceMonitor::readyText);
        QCOMPARE(log.count(QStringLiteral("Voice playback update: mode=followSpeech, playing=true, visible=false")), 1);
    }

    void microphoneRunsOnlyWhileTheVisibleReaderPlaysInAVoiceMode() {
        Fixture f;
        auto& playback = f.coordinator->playback();
        // Three conditions are needed: a voice mode, a visible reader and running playback. They
        // are added one by one, and later the mode and the reader are taken away again to see the
        // microphone stop.
        playback.setVoiceMode(VoiceMode::followSpeech);
        f.coordinator->toggleReader();
        QVERIFY(f.readerVisible());
        Fixture::settle();
        // Showing the reader alone starts nothing.
        QCOMPARE(f.microphone.created, 0);

        LogCapture log;
        playback.setIsPlaying(true);
        Fixture::settle();
        QCOMPARE(f.microphone.started, 1);
        QVERIFY(f.coordinator->voice().isCapturing());
        QCOMPARE(log.count(QStringLiteral("Voice playback update: mode=followSpeech, playing=true, visible=true")), 1);

        // Turning the mode off stops it.
        playback.setVoiceMode(VoiceMode::off);
        Fixture::settle();
        QVERIFY(!f.coordinator->voice().isCapturing());
        QCOMPARE(f.microphone.stopped, 1);

        // Closing the reader pauses playback, which stops the microphone again.
        playback.setVoiceMode(VoiceMode::pauseWhileSpeaking);
        Fixture::settle();
        QCOMPARE(f.microphone.started, 2);
        f.coordinator->toggleReader();
        QVERIFY(!f.readerVisible());
        Fixture::settle();
        QVERIFY(!playback.isPlaying());
        QVERIFY(!f.coordinator->voice().isCapturing());
        // Two stops in all: one from turning the mode off, one from closing the reader.
        QCOMPARE(f.microphone.stopped, 2);
    }

    void toggleReaderSavesTheDraftFirst_data() {
        QTest::addColumn<int>("hook"); // 0: none, 1: saves, 2: refuses
        QTest::addColumn<bool>("shown");
        QTest::newRow("no hook installed") << 0 << true;
        QTest::newRow("draft saved") << 1 << true;
        QTest::newRow("save refused") << 2 << false;
    }
    void toggleReaderSavesTheDraftFirst() {
        QFETCH(int, hook);
        QFETCH(bool, shown);
        Fixture f;
        int saves = 0;
        if (hook != 0) {
            // The return value decides: true lets the reader open, false keeps it closed so that
            // an unsaved draft isn't left behind. The counter shows that the hook ran even when it
            // refused.
            EditorDraftRegistry::shared().setSaveCurrent([&saves, hook] {
                ++saves;
                return hook == 1;
            });
        }
        f.coordinator->toggleReader();
        QCOMPARE(f.readerVisible(), shown);
        QCOMPARE(saves, hook != 0 ? 1 : 0);
        // Only showing: nothing was asked to play.
        QVERIFY(!f.coordinator->playback().isPlayRequested());
        QVERIFY(!f.coordinator->playback().isPlaying());
        if (shown) {
            // A visible reader closes without saving.
            f.coordinator->toggleReader();
            QVERIFY(!f.readerVisible());
            QCOMPARE(saves, hook != 0 ? 1 : 0);
        }
    }

    void applicationHiddenClosesTheReaderAndPauses() {
        Fixture f;
        LogCapture log;
        f.coordinator->toggleReader();
        f.coordinator->playback().setIsPlaying(true);
        // What the platform reports when the application is hidden.
        emit qApp->applicationStateChanged(Qt::ApplicationHidden);
        // Checked right after the signal without running the event loop, so closing and pausing
        // must happen while it is being delivered.
        QVERIFY(!f.readerVisible());
        QVERIFY(!f.coordinator->playback().isPlaying());
        QCOMPARE(log.count(QStringLiteral("Application hidden: closing reader")), 1);
        // Inactive is not hidden.
        f.coordinator->toggleReader();
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(f.readerVisible());
    }

    void quittingStopsTheMicrophone() {
        Fixture f;
        auto& playback = f.coordinator->playback();
        playback.setVoiceMode(VoiceMode::followSpeech);
        f.coordinator->toggleReader();
        playback.setIsPlaying(true);
        Fixture::settle();
        QVERIFY(f.coordinator->voice().isCapturing());
        // The application's event loop ends: Qt announces the quit.
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        // exec() blocks, and calling exit() before the loop runs has no effect. The timer fires
        // once the loop has started, ends it, and Qt then emits aboutToQuit.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        QCOMPARE(aboutToQuit.count(), 1);
        // The coordinator is still alive here, so the microphone was stopped by the quit signal
        // and not by a destructor.
        QVERIFY(!f.coordinator->voice().isCapturing());
        QCOMPARE(f.microphone.stopped, 1);
        QVERIFY(!f.coordinator->shortcut().hasHandler());
    }

    void logindSleepAndSessionChanges() {
        // Declared before the bus, so the folder holding the socket is removed after the daemon
        // has ended.
        test::TempFolder busFolder;
        PrivateBus bus(busFolder.path());
        // scripts/bootstrap installs dbus-daemon: a machine without it is set up wrongly, not exempt.
        QVERIFY2(bus.isRunning(), "dbus-daemon could not be started");
        QDBusConnection logind = bus.connect(QStringLiteral("fake-logind"));
        FakeLoginManager manager;
        // The object is registered before the service name, so whoever finds the name on the bus
        // can already call the object. Both must be there before the Fixture is built, because the
        // coordinator asks for its session from the start.
        QVERIFY(logind.registerObject(SystemSessionEvents::kManagerPath, &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(logind.registerService(SystemSessionEvents::kService));
        // On the same bus but not the owner of logind's name, so its signals differ from the real
        // ones by sender alone.
        QDBusConnection intruder = bus.connect(QStringLiteral("intruder"));

        Fixture f(bus.connect(QStringLiteral("coordinator")));
        auto& events = f.coordinator->sessionEvents();
        QVERIFY(events.isConnected());
        QSignalSpy watched(&events, &SystemSessionEvents::sessionWatched);
        // The answer to GetSession arrives asynchronously. The fake manager lives in this same
        // thread, so this wait is also what runs the event loop that serves the call.
        QVERIFY(watched.wait(5000));
        QCOMPARE(events.sessionPath(), kSessionPath);
        QCOMPARE(manager.sessionQueries, 1);

        LogCapture log;
        auto& playback = f.coordinator->playback();
        f.coordinator->toggleReader();
        playback.setIsPlaying(true);

        // Created before the first signal is sent, so an unwanted early one would be counted too.
        QSignalSpy sleeps(&events, &SystemSessionEvents::systemWillSleep);
        QSignalSpy inactive(&events, &SystemSessionEvents::sessionDidResignActive);

        // Someone else's sleep announcement does nothing; logind's wake-up neither.
        sendSignal(intruder, SystemSessionEvents::kManagerPath, SystemSessionEvents::kManagerInterface,
                   QStringLiteral("PrepareForSleep"), {true});
        // A call the bus answers only after it has passed on the intruder's signal.
        QVERIFY(intruder.interface()->isServiceRegistered(SystemSessionEvents::kService));
        sendSignal(logind, SystemSessionEvents::kManagerPath, SystemSessionEvents::kManagerInterface,
                   QStringLiteral("PrepareForSleep"), {false});
        // logind going to sleep pauses, and the reader stays open.
        sendSignal(logind, SystemSessionEvents::kManagerPath, SystemSessionEvents::kManagerInterface,
                   QStringLiteral("PrepareForSleep"), {true});
        QVERIFY(sleeps.wait(5000));
        QCOMPARE(sleeps.count(), 1);
        QVERIFY(!playback.isPlaying());
        QVERIFY(f.readerVisible());
        QCOMPARE(log.count(QStringLiteral("System sleep: pausing")), 1);

        // The session turning active, or another interface's change, closes nothing; Active false does.
        playback.setIsPlaying(true);
        sendSignal(intruder, kSessionPath, SystemSessionEvents::kSessionInterface, QStringLiteral("Lock"), {});
        QVERIFY(intruder.interface()->isServiceRegistered(SystemSessionEvents::kService));
        sendSignal(logind, kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("PropertiesChanged"), activeChanged(true));
        sendSignal(
            logind, kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"),
            {QStringLiteral("org.example.Other"), QVariantMap{{QStringLiteral("Active"), false}}, QStringList{}});
        sendSignal(logind, kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("PropertiesChanged"), activeChanged(false));
        QVERIFY(inactive.wait(5000));
        QCOMPARE(inactive.count(), 1);
        QVERIFY(!f.readerVisible());
        QVERIFY(!playback.isPlaying());
        QCOMPARE(log.count(QStringLiteral("Session inactive: closing reader")), 1);

        // Locking the session closes the reader too.
        f.coordinator->toggleReader();
        QVERIFY(f.readerVisible());
        sendSignal(logind, kSessionPath, SystemSessionEvents::kSessionInterface, QStringLiteral("Lock"), {});
        QVERIFY(inactive.wait(5000));
        QCOMPARE(inactive.count(), 2);
        QVERIFY(!f.readerVisible());
        // Everything sent before the lock has arrived by now: nothing else counted.
        QCOMPARE(sleeps.count(), 1);
        QCOMPARE(log.count(QStringLiteral("System sleep: pausing")), 1);
    }

    void runsOnWithoutASystemBus() {
        // A name without an open connection gives a disconnected bus. The coordinator must still
        // be built and show the reader; only the session events stay unconnected.
        Fixture f(QDBusConnection(QStringLiteral("no-system-bus")));
        QVERIFY(!f.coordinator->sessionEvents().isConnected());
        f.coordinator->toggleReader();
        QVERIFY(f.readerVisible());
    }
};

// Creates the QApplication that the widgets and qApp need, then runs the slots. The generated moc
// file has to be included after it because the Q_OBJECT classes are defined in this source file
// and not in a header.
QTEST_MAIN(TestAppCoordinator)
#include "tst_appcoordinator.moc"
