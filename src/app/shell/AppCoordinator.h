#pragma once

#include "platform/VoiceMonitor.h"
#include "playback/PlaybackController.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcLifecycle)

namespace quillora {

class CloudAccountStore;
class GlobalShortcut;
class OverlayWindowController;
class ScriptLibrary;
class SettingsStore;
class SystemSessionEvents;

// The program's object graph, built once per process: the library, playback, the account store, the
// floating reader, the microphone monitor and the global hot key. Keeps the microphone and the reader
// preferences in step with playback, starts the account check and answers the system's notifications.
// Views, menus and the hot key reach the rest of the program through it. Main thread only.
class AppCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shortcutAvailable READ shortcutAvailable NOTIFY shortcutAvailableChanged)

public:
    using AccountStoreMaker =
        std::function<std::unique_ptr<CloudAccountStore>(ScriptLibrary&, PlaybackController&, const QUrl& baseURL)>;

    // Where the graph keeps its data and how it reaches the system. The application leaves every field
    // empty; tests give their own folder, settings file, account store, microphone and bus.
    struct Environment {
        // None: the default library folder.
        std::optional<QString> libraryDirectory;
        // None: the application's standard settings. Must outlive the coordinator.
        SettingsStore* defaults = nullptr;
        // None: the store over the network, the Secret Service and the system clock.
        AccountStoreMaker makeAccount;
        VoiceMonitor::Services voiceServices;
        // None: the system bus, where logind announces sleep and session changes.
        std::optional<QDBusConnection> systemBus;
        // None: the session bus, where the desktop may offer its global-shortcuts portal.
        std::optional<QDBusConnection> sessionBus;
    };

    explicit AppCoordinator(QObject* parent = nullptr);
    explicit AppCoordinator(Environment environment, QObject* parent = nullptr);
    ~AppCoordinator() override;

    [[nodiscard]] ScriptLibrary& library() const { return *m_library; }
    [[nodiscard]] PlaybackController& playback() const { return *m_playback; }
    [[nodiscard]] CloudAccountStore& account() const { return *m_account; }
    [[nodiscard]] OverlayWindowController& overlay() const { return *m_overlay; }
    [[nodiscard]] VoiceMonitor& voice() const { return *m_voice; }
    [[nodiscard]] GlobalShortcut& shortcut() const { return *m_shortcut; }
    [[nodiscard]] SettingsStore& defaults() const { return *m_defaults; }
    [[nodiscard]] SystemSessionEvents& sessionEvents() const { return *m_sessionEvents; }

    // Whether Ctrl+Alt+P is registered; false until registration was tried.
    [[nodiscard]] bool shortcutAvailable() const { return m_shortcutAvailable; }

    // Closes a visible reader; otherwise saves the open draft and, when that worked, shows the reader.
    // Never asks playback to play.
    void toggleReader();

signals:
    void shortcutAvailableChanged(bool shortcutAvailable);

private:
    // The stored voice mode; a missing or unknown text gives off.
    [[nodiscard]] static PlaybackController::VoiceMode loadVoiceMode(const SettingsStore& defaults);
    [[nodiscard]] bool readerIsVisible() const;
    // Publishes the current (mode, playing) pair through the event loop.
    void postVoiceUpdate();
    void updateVoice(PlaybackController::VoiceMode mode, bool playing);
    void saveReaderPreferences();
    void watchSystemEvents();
    void applicationWillTerminate();
    // Runs the account check once the stored session can be read; its outcome is the account store's to show.
    static QCoro::Task<> checkAccount(QPointer<CloudAccountStore> account);
    static QCoro::Task<> startVoice(QPointer<VoiceMonitor> voice);
    // Hands the hot key to the desktop's global-shortcuts portal where one is offered.
    static QCoro::Task<> registerShortcutWithPortal(QPointer<AppCoordinator> self, QDBusConnection bus);

    std::unique_ptr<SettingsStore> m_ownedDefaults;
    SettingsStore* m_defaults = nullptr;
    // Declared so that the hot key goes first at destruction and the library last.
    std::unique_ptr<ScriptLibrary> m_library;
    std::unique_ptr<PlaybackController> m_playback;
    std::unique_ptr<CloudAccountStore> m_account;
    std::unique_ptr<OverlayWindowController> m_overlay;
    std::unique_ptr<VoiceMonitor> m_voice;
    std::unique_ptr<GlobalShortcut> m_shortcut;
    std::unique_ptr<SystemSessionEvents> m_sessionEvents;
    bool m_shortcutAvailable = false;
};

} // namespace quillora
