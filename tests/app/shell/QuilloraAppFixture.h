#pragma once

// The application over its own folder, settings file and account store, shared by the application tests.

#include "../workspace/WorkspaceFixture.h"

#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderPanel.h"
#include "settings/SettingsStore.h"
#include "shell/QuilloraApplication.h"
#include "shell/TrayMenu.h"
#include "shell/WorkspaceWindow.h"
#include "workspace/EditorDraftRegistry.h"

#include "InMemoryCloudTransport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace quillora::test {

// The item or menu whose text reads as text, its access key aside.
inline QAction* item(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        // Both sides go through shownText, so a caller may pass the text with or without its
        // access key. The first match wins.
        if (shownText(action->text()) == shownText(text)) {
            return action;
        }
    }
    return nullptr;
}

inline QMenu* menuTitled(const QMenuBar& bar, const QString& title) {
    for (const QAction* action : bar.actions()) {
        if (shownText(action->text()) == shownText(title)) {
            // Null for an action that carries no menu, so a null result does not prove that the
            // title is absent.
            return action->menu();
        }
    }
    return nullptr;
}

// The application over its own folder, settings file and account store, with no system bus and the tray
// as the test says.
struct QuilloraAppFixture {
    explicit QuilloraAppFixture(bool trayAvailable = false, QVariantMap updateInfo = {},
                                const std::function<void(SettingsStore&)>& prepare = {}, bool fakeAccountSheet = true)
        : settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , m_trayAvailable(trayAvailable)
        , m_updateInfo(std::move(updateInfo))
        , m_fakeAccountSheet(fakeAccountSheet) {
        // Runs before the application exists, so it finds these values at startup as if an earlier
        // run had left them.
        if (prepare) {
            prepare(settings);
        }
        start();
    }
    ~QuilloraAppFixture() {
        // The application goes first, while the settings and the objects its callbacks point to
        // still live. The hooks are cleared after it because the one from showWindowWithSaveHook
        // captures this fixture and would otherwise outlive it.
        app.reset();
        EditorDraftRegistry::shared().setSaveCurrent({});
        EditorDraftRegistry::shared().setHasUnsavedDrafts({});
    }

    // Ends the application and starts it again over the same folder and settings, as the next launch does.
    void relaunch() {
        app.reset();
        // Waited for after the application has ended, so that writes made while it shuts down are
        // included. On failure QVERIFY leaves only this function, and app stays null.
        QVERIFY(settings.finishWrites(QDeadlineTimer(QDeadlineTimer::Forever)));
        start();
    }

    void start() {
        const bool trayAvailable = m_trayAvailable;
        const bool fakeAccountSheet = m_fakeAccountSheet;
        const QVariantMap updateInfo = m_updateInfo;
        QuilloraApplication::Environment environment;
        environment.coordinator.libraryDirectory = folder.filePath(QStringLiteral("library"));
        environment.coordinator.defaults = &settings;
        // The address passed in is ignored. Each launch gets a new transport and secret store, so
        // nothing held in them survives relaunch().
        environment.coordinator.makeAccount = [](ScriptLibrary& library, PlaybackController& playback, const QUrl&) {
            return std::make_unique<CloudAccountStore>(library, playback, QUrl(QStringLiteral("https://api.test")),
                                                       std::make_shared<test::InMemoryCloudTransport>(),
                                                       std::make_shared<MemorySecretStore>(),
                                                       [] { return QDateTime(); });
        };
        environment.coordinator.systemBus = QDBusConnection(QStringLiteral("no-system-bus"));
        environment.updateInfo = [updateInfo] {
            return updateInfo;
        };
        environment.trayAvailable = trayAvailable;
        auto scripted = std::make_unique<test::ScriptedDialogs>();
        // Taken before ownership moves on with the environment. Each start() replaces it, so a
        // pointer copied before relaunch() must not be used afterwards.
        dialogs = scripted.get();
        environment.dialogs = std::move(scripted);
        // Reads the list at the time of the call, so a test can change it after launch:
        // "pavucontrol" gives "/usr/bin/pavucontrol", an unlisted name a null string.
        environment.findProgram = [this](const QString& program) {
            return installedPrograms.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
        };
        // Reports success without starting anything.
        environment.launchProgram = [this](const SoundInputSettings::Command& command) {
            launched.append(command);
            return true;
        };
        if (fakeAccountSheet) {
            environment.presentAccountSheet = [this](QWidget* window) -> QWidget* {
                ++sheetsPresented;
                auto* sheet = new QDialog(window);
                sheet->setAttribute(Qt::WA_DeleteOnClose);
                // open() returns at once, so the test keeps running with the sheet up. Closing the
                // sheet deletes it.
                sheet->open();
                return sheet;
            };
        }
        app = std::make_unique<QuilloraApplication>(*qApp, std::move(environment));
    }

    [[nodiscard]] PlaybackController& playback() const { return app->coordinator().playback(); }
    [[nodiscard]] ScriptLibrary& library() const { return app->coordinator().library(); }
    [[nodiscard]] bool readerVisible() const {
        const ReaderPanel* panel = app->coordinator().overlay().panel();
        return panel != nullptr && panel->isVisible();
    }
    [[nodiscard]] QMenu& menu(const QString& title) const {
        QMenu* found = menuTitled(*app->window().menuBar(), title);
        if (found == nullptr) {
            // Ends the test program, since a reference has no way to report a missing menu.
            qFatal("no menu %s", qPrintable(title));
        }
        return *found;
    }
    [[nodiscard]] QMenu& tray() const { return *app->trayMenu().menu(); }
    [[nodiscard]] WorkspaceView& view() const { return *app->window().view(); }
    // Shows the window and waits until it has the keyboard.
    void showActive() const {
        app->window().show();
        QVERIFY(QTest::qWaitForWindowActive(&app->window()));
        WorkspaceFixture::settle();
    }
    // Shows the window and then replaces the workspace's save hook with one that counts and answers.
    void showWindowWithSaveHook(std::optional<bool> answer) {
        app->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
        // Three cases: true or false is returned to whoever asks for a save and counted in saves,
        // while no value removes the hook altogether.
        if (answer) {
            EditorDraftRegistry::shared().setSaveCurrent([this, saved = *answer] {
                ++saves;
                return saved;
            });
        } else {
            EditorDraftRegistry::shared().setSaveCurrent({});
        }
    }

    // Declared before settings, whose file path is built from it, and therefore removed after
    // settings is destroyed.
    test::TempFolder folder;
    SettingsStore settings;
    // The programs the sound settings item finds, and what it started.
    QStringList installedPrograms{QStringLiteral("pavucontrol")};
    QList<SoundInputSettings::Command> launched;
    // Like saves and launched, this keeps adding up across relaunch(); compare with an earlier
    // value when only the new run matters.
    int sheetsPresented = 0;
    int saves = 0;
    // The workspace's questions, answered from their queue.
    test::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<QuilloraApplication> app;

private:
    // Kept with the next two so that relaunch() starts under the same conditions as the first
    // launch.
    bool m_trayAvailable;
    QVariantMap m_updateInfo;
    bool m_fakeAccountSheet;
};

} // namespace quillora::test
