#pragma once

#include "platform/AppUpdater.h"
#include "platform/SoundInputSettings.h"
#include "shell/AppCoordinator.h"
#include "sync/SingleShotTimer.h"
#include "workspace/WorkspaceDialogs.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QApplication;
class QMenu;
class QWidget;

namespace quillora {

class CloudWorkspaceAccount;
class DesktopColorScheme;
class DraftTerminationGuard;
class SlowSaveNotice;
class TrayMenu;
class SingleInstanceChannel;
class WorkspaceWindow;

// The application: the quit guard, the coordinator and the updater, the workspace window with its menus and
// bottom banner, and the tray item. Its commands reach the rest of the program through the coordinator.
// Main thread only.
class QuilloraApplication : public QObject {
    Q_OBJECT
public:
    // Every title and item carries an access key (after the "&"), unique in its menu or bar.
    static inline const QString kApplicationMenuTitle = QStringLiteral("&Quillora Rivuder");
    static inline const QString kAboutText = QStringLiteral("&About Quillora Rivuder");
    static inline const QString kCheckForUpdatesText = QStringLiteral("Check for &Updates…");
    static inline const QString kFileMenuTitle = QStringLiteral("&File");
    static inline const QString kNewScriptText = QStringLiteral("&New Script");
    static inline const QString kReaderMenuTitle = QStringLiteral("&Reader");
    static inline const QString kToggleReaderText = QStringLiteral("&Show / Hide Floating Reader");
    static inline const QString kPlayPauseText = QStringLiteral("&Play / Pause");
    static inline const QString kRestartText = QStringLiteral("&Restart Script");
    static inline const QString kMicrophoneSettingsText = QStringLiteral("&Microphone Privacy Settings…");
    static inline const QString kNoSoundSettingsText =
        QStringLiteral("No sound settings program is installed (GNOME Settings, KDE System Settings or PulseAudio "
                       "Volume Control).");

    // Opens the account sheet over the window; returns the sheet, whose closing ends showingAccount.
    using AccountSheetPresenter = std::function<QWidget*(QWidget* window)>;

    // The application leaves every field empty; tests give their own.
    struct Environment {
        AppCoordinator::Environment coordinator;
        // None: the settings compiled into this build.
        AppUpdater::InfoDictionaryProvider updateInfo;
        // None: whether the desktop has a tray.
        std::optional<bool> trayAvailable;
        // None: the native dialogs.
        std::unique_ptr<WorkspaceDialogs> dialogs;
        // Where sign-in callbacks from a second process arrive; may be none.
        SingleInstanceChannel* channel = nullptr;
        // Where the sound settings programs are found; none: on the PATH.
        SoundInputSettings::Finder findProgram;
        // How the found one is started; none: detached.
        SoundInputSettings::Launcher launchProgram;
        // None: the account sheet.
        AccountSheetPresenter presentAccountSheet;
        // How long a save runs before the window says so is measured with these; none: the event loop's.
        SingleShotTimer::Factory timers;
    };

    QuilloraApplication(QApplication& application, Environment environment, QObject* parent = nullptr);
    ~QuilloraApplication() override;

    [[nodiscard]] AppCoordinator& coordinator() const { return *m_coordinator; }
    [[nodiscard]] AppUpdater& updater() const { return *m_updater; }
    [[nodiscard]] WorkspaceWindow& window() const { return *m_window; }
    [[nodiscard]] TrayMenu& trayMenu() const { return *m_trayMenu; }
    [[nodiscard]] DesktopColorScheme& desktopColorScheme() const { return *m_desktopColorScheme; }
    [[nodiscard]] DraftTerminationGuard& terminationGuard() const { return *m_terminationGuard; }
    [[nodiscard]] QUuid newScriptRequest() const { return m_newScriptRequest; }
    [[nodiscard]] bool showingAccount() const { return m_showingAccount; }
    [[nodiscard]] QMenu* readerMenu() const { return m_readerMenu; }

    // Commands.
    // The workspace's Play button: saves the draft, asks playback to play from the top and shows the reader.
    void showOverlay();
    // "Play / Pause": only while the reader is visible with a readable script selected.
    void playPause();
    // Brings the workspace window forward, showing it again when it was closed.
    void openScriptLibrary();
    // Opens the window and, over it, the account sheet.
    void openAccount();
    void requestNewScript();
    void setShowingAccount(bool showing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    // Offered only where a sound settings program is installed, so that a click never does nothing.
    void refreshMicrophoneSettingsItem();
    // Whether Play / Pause can act: the reader is shown and the selected script has something to read.
    [[nodiscard]] bool playPauseCanAct() const;
    void refreshPlayPauseItem();
    void applyStoredAppearance();
    void windowAppeared();
    [[nodiscard]] bool windowMayClose();

    // The parts, in the order they are set up.
    std::unique_ptr<DraftTerminationGuard> m_terminationGuard;
    std::unique_ptr<AppCoordinator> m_coordinator;
    std::unique_ptr<AppUpdater> m_updater;
    bool m_showingAccount = false;
    QUuid m_newScriptRequest = QUuid::createUuid();
    // Asked once at start; the window's "System" appearance and the tray icon both follow it.
    std::unique_ptr<DesktopColorScheme> m_desktopColorScheme;

    SingleInstanceChannel* m_channel;
    bool m_trayAvailable;
    SoundInputSettings::Finder m_findProgram;
    SoundInputSettings::Launcher m_launchProgram;
    QAction* m_microphoneSettingsAction = nullptr;
    QAction* m_playPauseAction = nullptr;
    AccountSheetPresenter m_presentAccountSheet;
    QPointer<QWidget> m_accountSheet;

    std::unique_ptr<CloudWorkspaceAccount> m_workspaceAccount;
    std::unique_ptr<WorkspaceWindow> m_window;
    std::unique_ptr<SlowSaveNotice> m_slowSaveNotice;
    QMenu* m_readerMenu = nullptr;
    QAction* m_quitAction = nullptr;
    std::unique_ptr<TrayMenu> m_trayMenu;
};

} // namespace quillora
