/*
 * Assembles the desktop application around one coordinator and ties its library, playback, reader
 * overlay and account to the workspace window, the menu bar and the tray. Menu items, tray items,
 * shortcuts and a second start all end in the small methods below, which save the current draft
 * where needed before playback starts. Quit requests go through QCoreApplication::quit(), so the
 * termination guard made in the constructor can refuse them. Appearance is read from the stored
 * settings and applied when the window appears, when the picker changes it, or when the desktop's
 * scheme changes.
 */
#include "shell/QuilloraApplication.h"

#include "settings/SettingsStore.h"

#include "account/AccountSheet.h"
#include "library/ScriptLibrary.h"
#include "platform/SingleInstanceChannel.h"
#include "platform/SoundInputSettings.h"
#include "platform/UpdateController.h"
#include "playback/PlaybackController.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderPanel.h"
#include "shell/AboutDialog.h"
#include "shell/DraftTerminationGuard.h"
#include "shell/SlowSaveNotice.h"
#include "shell/TrayMenu.h"
#include "shell/WorkspaceWindow.h"
#include "theme/AppearanceMenu.h"
#include "theme/AppearancePreference.h"
#include "theme/BrandResources.h"
#include "theme/DesktopColorScheme.h"
#include "workspace/CloudWorkspaceAccount.h"
#include "workspace/EditorDraftRegistry.h"
#include "workspace/WorkspaceDialogs.h"
#include "workspace/WorkspaceSidebar.h"
#include "workspace/WorkspaceView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>

namespace quillora {

// The order of construction matters. The coordinator comes first because the account, view, window
// and menus borrow objects from it, and the quit action must exist before the event filter is
// installed and both menus are built. An environment value for the tray overrides detection, so
// false gives the no-tray behaviour even on a desktop that has one.
QuilloraApplication::QuilloraApplication(QApplication& application, Environment environment, QObject* parent)
    : QObject(parent)
    , m_terminationGuard(std::make_unique<DraftTerminationGuard>(application))
    , m_coordinator(std::make_unique<AppCoordinator>(std::move(environment.coordinator)))
    , m_updater(environment.updateInfo ? std::make_unique<AppUpdater>(std::move(environment.updateInfo))
                                       : std::make_unique<AppUpdater>())
    , m_channel(environment.channel)
    , m_trayAvailable(environment.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable()))
    , m_findProgram(environment.findProgram ? std::move(environment.findProgram)
                                            : SoundInputSettings::Finder(SoundInputSettings::onPath))
    , m_launchProgram(std::move(environment.launchProgram))
    , m_presentAccountSheet(std::move(environment.presentAccountSheet)) {
    // Before any window draws text.
    BrandResources::registerFonts();
    m_desktopColorScheme = std::make_unique<DesktopColorScheme>(QDBusConnection::sessionBus());
    connect(m_desktopColorScheme.get(), &DesktopColorScheme::schemeChanged, this, [this] {
        // A desktop change matters only while the stored preference follows the system; an
        // explicit choice is left as it is.
        if (appearance::resolve(appearance::storedRaw(m_coordinator->defaults())) == AppearancePreference::system) {
            applyStoredAppearance();
        }
    });

    m_workspaceAccount = std::make_unique<CloudWorkspaceAccount>(m_coordinator->account());
    auto* view = new WorkspaceView(
        m_coordinator->library(), m_coordinator->playback(), *m_workspaceAccount, m_coordinator->defaults(),
        [this] { showOverlay(); }, [this] { setShowingAccount(true); }, std::move(environment.dialogs));
    m_window = std::make_unique<WorkspaceWindow>(view);
    // The signal reports only later changes, so the current state is handed over once by hand.
    m_window->setShortcutAvailable(m_coordinator->shortcutAvailable());
    connect(m_coordinator.get(), &AppCoordinator::shortcutAvailableChanged, m_window.get(),
            &WorkspaceWindow::setShortcutAvailable);
    connect(m_window.get(), &WorkspaceWindow::appeared, this, &QuilloraApplication::windowAppeared);
    m_window->setCloseHandler([this] { return windowMayClose(); });
    m_terminationGuard->setWindow(m_window.get());
    m_slowSaveNotice = std::make_unique<SlowSaveNotice>(m_coordinator->library(), *m_window->savingNotice(),
                                                        std::move(environment.timers));
    m_window->setPlacementSettings(&m_coordinator->defaults());
    // The view hears of the end only once the quit is settled; a quit the guard refuses never gets
    // as far as aboutToQuit.
    connect(&application, &QCoreApplication::aboutToQuit, view, &WorkspaceView::applicationWillTerminate);
    // The sidebar's picker only stores the choice; the stored value is applied from here.
    connect(view->sidebar()->appearanceMenu(), &AppearanceMenu::rawValueChanged, this,
            &QuilloraApplication::applyStoredAppearance);

    // One action serves the application menu, the tray menu and the event filter, so its shortcut
    // and enabled state hold for all three. It belongs to this object, not to either menu.
    m_quitAction = new QAction(TrayMenu::kQuitText, this);
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Every quit passes the quit guard, which asks while drafts are unsaved.
    connect(m_quitAction, &QAction::triggered, this, [] { QCoreApplication::quit(); });
    // The menu's shortcut reaches only the workspace window, and not while a modal sheet or alert covers it;
    // every other window of the application quits on the same keys.
    application.installEventFilter(this);
    buildMenus();

    auto& playback = m_coordinator->playback();
    TrayMenu::Actions trayActions{
        [this] { openScriptLibrary(); },   [this] { m_coordinator->toggleReader(); },
        [&playback] { playback.pause(); }, [&playback] { playback.restart(); },
        [this] { openAccount(); },
    };
    m_trayMenu =
        std::make_unique<TrayMenu>(std::move(trayActions), m_quitAction, m_trayAvailable, *m_desktopColorScheme);

    // A second start of the application brings this one's window forward.
    if (m_channel != nullptr) {
        connect(m_channel, &SingleInstanceChannel::showWorkspaceRequested, this,
                &QuilloraApplication::openScriptLibrary);
    }
}

// Defined here, where the included headers make the types held by the unique_ptr members complete.
QuilloraApplication::~QuilloraApplication() = default;

// Installed on the application, so it sees the events of every object on this thread. Only key
// presses sent to widgets count, because the same press may also pass through a window object that
// is no widget.
bool QuilloraApplication::eventFilter(QObject* watched, QEvent* event) {
    // A key press arrives here only when no shortcut took it: in a window the menu's shortcut does not reach.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The whole combination must match: Ctrl+Q triggers the action, while Ctrl+Shift+Q passes
        // on. With the action disabled the key goes on to its widget as usual.
        if (QKeySequence(key->keyCombination()) == m_quitAction->shortcut() && m_quitAction->isEnabled()) {
            m_quitAction->trigger();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Needs the window, the updater and the quit action already made. Items whose state can change are
// given their current state here and are then kept up to date by signals.
void QuilloraApplication::buildMenus() {
    QMenuBar* bar = m_window->menuBar();

    QMenu* application = bar->addMenu(kApplicationMenuTitle);
    connect(application->addAction(kAboutText), &QAction::triggered, this, [this] {
        AboutDialog about(QCoreApplication::applicationVersion(), m_window.get());
        about.exec();
    });
    QAction* checkForUpdates = application->addAction(kCheckForUpdatesText);
    checkForUpdates->setEnabled(m_updater->controller() != nullptr);
    connect(m_updater.get(), &AppUpdater::controllerChanged, checkForUpdates,
            [checkForUpdates](UpdateController* controller) { checkForUpdates->setEnabled(controller != nullptr); });
    connect(checkForUpdates, &QAction::triggered, this, [this] {
        // The controller is looked up again at the click rather than captured, since it can change
        // or be absent after the menu is built.
        if (UpdateController* controller = m_updater->controller()) {
            controller->checkForUpdates();
        }
    });
    application->addSeparator();
    application->addAction(m_quitAction);

    QMenu* file = bar->addMenu(kFileMenuTitle);
    QAction* newScript = file->addAction(kNewScriptText);
    newScript->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newScript, &QAction::triggered, this, &QuilloraApplication::requestNewScript);

    // No key equivalents here: Ctrl+Alt+P is the global hot key.
    m_readerMenu = bar->addMenu(kReaderMenuTitle);
    connect(m_readerMenu->addAction(kToggleReaderText), &QAction::triggered, m_coordinator.get(),
            &AppCoordinator::toggleReader);
    m_playPauseAction = m_readerMenu->addAction(kPlayPauseText);
    connect(m_playPauseAction, &QAction::triggered, this, &QuilloraApplication::playPause);
    connect(m_readerMenu->addAction(kRestartText), &QAction::triggered, &m_coordinator->playback(),
            &PlaybackController::restart);
    m_readerMenu->addSeparator();
    m_microphoneSettingsAction = m_readerMenu->addAction(kMicrophoneSettingsText);
    connect(m_microphoneSettingsAction, &QAction::triggered, this,
            [this] { SoundInputSettings::open(m_findProgram, m_launchProgram); });
    // Says why the item is disabled; a program installed meanwhile is found the next time the menu opens.
    m_readerMenu->setToolTipsVisible(true);
    // Installed programs send no signal here, so the lookup is repeated at each opening of the
    // menu.
    connect(m_readerMenu, &QMenu::aboutToShow, this, &QuilloraApplication::refreshMicrophoneSettingsItem);
    refreshMicrophoneSettingsItem();
    // Play / Pause acts only on the shown reader with something to read; elsewhere its item is off.
    connect(m_readerMenu, &QMenu::aboutToShow, this, &QuilloraApplication::refreshPlayPauseItem);
    connect(&m_coordinator->overlay(), &OverlayWindowController::readerDidShow, this,
            &QuilloraApplication::refreshPlayPauseItem);
    connect(&m_coordinator->overlay(), &OverlayWindowController::readerDidClose, this,
            &QuilloraApplication::refreshPlayPauseItem);
    // Both library signals count: an edit can empty the selected script, and a new selection can
    // replace a full script with an empty one.
    connect(&m_coordinator->library(), &ScriptLibrary::scriptsChanged, this,
            &QuilloraApplication::refreshPlayPauseItem);
    connect(&m_coordinator->library(), &ScriptLibrary::selectedIDChanged, this,
            &QuilloraApplication::refreshPlayPauseItem);
    refreshPlayPauseItem();

    // F10 opens the first menu, as in GNOME and KDE applications; the arrows go on from there.
    auto* openMenus = new QShortcut(QKeySequence(Qt::Key_F10), m_window.get());
    // The key works only while the workspace window is the active one, so F10 in other windows
    // keeps its own meaning.
    openMenus->setContext(Qt::WindowShortcut);
    connect(openMenus, &QShortcut::activated, bar, [bar] {
        if (!bar->actions().isEmpty()) {
            bar->setActiveAction(bar->actions().first());
        }
    });
}

void QuilloraApplication::refreshMicrophoneSettingsItem() {
    // No command found means no sound settings program to start; the item is then disabled and its
    // tooltip gives the reason.
    const bool installed = SoundInputSettings::command(m_findProgram).has_value();
    m_microphoneSettingsAction->setEnabled(installed);
    m_microphoneSettingsAction->setToolTip(installed ? QString() : kNoSoundSettingsText);
}

void QuilloraApplication::showOverlay() {
    // A false result from the save stops everything: playback is not requested and the reader is
    // not shown, so it does not open on text older than the editor's.
    if (!EditorDraftRegistry::shared().runSaveCurrent()) {
        return;
    }
    m_coordinator->playback().requestPlay();
    m_coordinator->overlay().show();
}

// Needs a visible panel, not merely an existing one, and a selected script with some text. Content
// is trimmed first, so a script holding only spaces and line breaks counts as empty.
bool QuilloraApplication::playPauseCanAct() const {
    const ReaderPanel* panel = m_coordinator->overlay().panel();
    if (panel == nullptr || !panel->isVisible()) {
        return false;
    }
    const auto script = m_coordinator->library().selectedScript();
    return script && !script->content.trimmed().isEmpty();
}

void QuilloraApplication::refreshPlayPauseItem() {
    m_playPauseAction->setEnabled(playPauseCanAct());
}

void QuilloraApplication::playPause() {
    // Checked again here because the item's enabled state is only as fresh as the last signal that
    // refreshed it.
    if (!playPauseCanAct()) {
        return;
    }
    auto& playback = m_coordinator->playback();
    // Pausing never waits on a save. Starting does: with an unsaved draft and a save that returns
    // false, playback stays paused.
    if (playback.isPlaying()) {
        playback.pause();
        return;
    }
    if (!EditorDraftRegistry::shared().runSaveCurrent()) {
        return;
    }
    playback.toggle();
}

void QuilloraApplication::openScriptLibrary() {
    // show() alone would leave a minimized window minimized, so that case needs showNormal().
    if (m_window->isMinimized()) {
        m_window->showNormal();
    } else {
        m_window->show();
    }
    m_window->raise();
    m_window->activateWindow();
}

void QuilloraApplication::openAccount() {
    // The window comes first because it is passed to the sheet as the one to present over.
    openScriptLibrary();
    setShowingAccount(true);
}

void QuilloraApplication::requestNewScript() {
    // A new UUID makes each request differ from the one before, so asking twice in a row gives two
    // distinct values.
    m_newScriptRequest = QUuid::createUuid();
    m_window->view()->setNewScriptRequest(m_newScriptRequest);
}

// Safe to repeat: showing while a sheet is open brings that sheet forward instead of making a
// second, and hiding with none open only clears the flag.
void QuilloraApplication::setShowingAccount(bool showing) {
    m_showingAccount = showing;
    if (!showing) {
        // The pointer is not reset here; the handler connected below does that when the sheet
        // finishes or is destroyed.
        if (m_accountSheet) {
            m_accountSheet->close();
        }
        return;
    }
    if (m_accountSheet) {
        m_accountSheet->raise();
        m_accountSheet->activateWindow();
        return;
    }
    m_accountSheet = m_presentAccountSheet ? m_presentAccountSheet(m_window.get())
                                           : AccountSheet::present(m_window.get(), m_coordinator->account(),
                                                                   m_coordinator->library(), m_channel);
    // Nothing was presented, so the flag set at the top is taken back; otherwise the account would
    // count as showing with no sheet open.
    if (!m_accountSheet) {
        m_showingAccount = false;
        return;
    }
    // Dismissing the sheet runs no action; it only ends the showing.
    const auto ended = [this, sheet = m_accountSheet] {
        // Finishing and destruction can both call this for one sheet. The comparison keeps the
        // late destruction of an earlier sheet from clearing a newer one that has opened since.
        if (m_accountSheet == sheet) {
            m_accountSheet = nullptr;
            m_showingAccount = false;
        }
    };
    connect(m_accountSheet, &QObject::destroyed, this, ended);
    // A presenter may return a widget that is no dialog; its showing then ends only with its
    // destruction.
    if (auto* dialog = qobject_cast<QDialog*>(m_accountSheet.data())) {
        connect(dialog, &QDialog::finished, this, ended);
    }
}

void QuilloraApplication::applyStoredAppearance() {
    // Read back from the store, whatever the change said.
    const QString raw = appearance::storedRaw(m_coordinator->defaults());
    // The raw value is resolved to a preference and combined with the desktop's current scheme for
    // the application, while the overlay is given the raw value itself.
    appearance::apply(appearance::resolve(raw), m_desktopColorScheme->scheme());
    m_coordinator->overlay().setAppearanceRaw(raw);
}

// The constructor only connects the appearance handlers; the stored choice is first applied here,
// and the updater is started from here too.
void QuilloraApplication::windowAppeared() {
    applyStoredAppearance();
    m_updater->startIfConfigured();
}

bool QuilloraApplication::windowMayClose() {
    // Qt closes every window while it carries out a quit the guard let through; those closes are part of it.
    if (m_trayAvailable || m_terminationGuard->isTerminating()) {
        return true;
    }
    // Without a tray nothing would be left to reopen the window from: closing it is a quit request.
    QCoreApplication::quit();
    // Refuses this close and leaves the outcome to the quit request. If the user cancels, the
    // window stays open; if the quit goes through, Qt closes the window again with isTerminating()
    // true, and that close is allowed above.
    return false;
}

} // namespace quillora
