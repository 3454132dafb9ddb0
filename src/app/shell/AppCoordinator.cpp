#include "shell/AppCoordinator.h"

#include "account/CloudAccountStoreFactory.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/CloudServiceDefaults.h"
#include "library/ScriptLibrary.h"
#include "platform/ApplicationSecretStore.h"
#include "platform/GlobalShortcut.h"
#include "platform/SystemSessionEvents.h"
#include "playback/ReaderPreferences.h"
#include "reader/OverlayWindowController.h"
#include "reader/ReaderPanel.h"
#include "settings/SettingsStore.h"
#include "workspace/EditorDraftRegistry.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QGuiApplication>

#include <exception>

Q_LOGGING_CATEGORY(lcLifecycle, "org.quillora.rivuder.lifecycle")

namespace quillora {

using VoiceMode = PlaybackController::VoiceMode;

namespace {

const char* boolText(bool value) {
    return value ? "true" : "false";
}

} // namespace

AppCoordinator::AppCoordinator(QObject* parent)
    : AppCoordinator(Environment{}, parent) {}

AppCoordinator::AppCoordinator(Environment environment, QObject* parent)
    : QObject(parent) {
    if (environment.defaults != nullptr) {
        m_defaults = environment.defaults;
    } else {
        m_ownedDefaults = SettingsStore::forApplication();
        m_defaults = m_ownedDefaults.get();
    }

    // 1. The hot key, with nothing registered yet.
    m_shortcut = std::make_unique<GlobalShortcut>();

    // 2. The guest library.
    // Saves are written off the interface's thread, the first start's sample among them, so that no click and no
    // start waits for the disk.
    m_library = ScriptLibrary::writingInBackground(environment.libraryDirectory);

    // 3. Playback with the stored voice mode, opacity and mirroring.
    m_playback = std::make_unique<PlaybackController>();
    m_playback->setVoiceMode(loadVoiceMode(*m_defaults));
    ReaderPreferences(*m_defaults).restore(*m_playback);

    // 4. The account store; it may restore a cached account and switch the library to its scope.
    const QUrl baseURL = CloudServiceDefaults::productionBaseURL();
    m_account = environment.makeAccount
                    ? environment.makeAccount(*m_library, *m_playback, baseURL)
                    : CloudAccountStoreFactory::makeForApplication(*m_library, *m_playback, baseURL);

    // 5. The reader's windows, made on first use.
    m_overlay = std::make_unique<OverlayWindowController>(m_library.get(), m_playback.get(), m_defaults);

    // 6. The microphone.
    m_voice = std::make_unique<VoiceMonitor>(*m_playback, std::move(environment.voiceServices));

    // 7. The hot key toggles the reader; registration is tried once.
    m_shortcut->setOnPress([self = QPointer<AppCoordinator>(this)] {
        if (self) {
            self->toggleReader();
        }
    });
    m_shortcutAvailable = m_shortcut->registerHotKey();
    emit shortcutAvailableChanged(m_shortcutAvailable);
    // In a Wayland session the grab only hears the key while an X11 window has the focus; a desktop that
    // offers the global-shortcuts portal delivers it from everywhere.
    registerShortcutWithPortal(this, environment.sessionBus ? *environment.sessionBus : QDBusConnection::sessionBus());

    // 8. The voice mode and the playing state together, through the event loop, starting with the current pair.
    connect(m_playback.get(), &PlaybackController::voiceModeChanged, this, &AppCoordinator::postVoiceUpdate);
    connect(m_playback.get(), &PlaybackController::isPlayingChanged, this, &AppCoordinator::postVoiceUpdate);
    postVoiceUpdate();

    // 9. Opacity and mirroring are saved together on every later change; the values just restored are not
    // written back.
    connect(m_playback.get(), &PlaybackController::opacityChanged, this, &AppCoordinator::saveReaderPreferences);
    connect(m_playback.get(), &PlaybackController::mirroredChanged, this, &AppCoordinator::saveReaderPreferences);

    // 10. The account check; until here nothing has been sent.
    checkAccount(m_account.get());

    // 11. The system's notifications.
    m_sessionEvents = std::make_unique<SystemSessionEvents>(environment.systemBus ? *environment.systemBus
                                                                                  : QDBusConnection::systemBus());
    watchSystemEvents();
}

AppCoordinator::~AppCoordinator() = default;

VoiceMode AppCoordinator::loadVoiceMode(const SettingsStore& defaults) {
    const QVariant stored = defaults.value(settingskeys::voiceMode);
    if (stored.typeId() != QMetaType::QString) {
        return VoiceMode::off;
    }
    return PlaybackController::voiceModeFromRaw(stored.toString()).value_or(VoiceMode::off);
}

bool AppCoordinator::readerIsVisible() const {
    return m_overlay->panel() != nullptr && m_overlay->panel()->isVisible();
}

void AppCoordinator::toggleReader() {
    if (readerIsVisible()) {
        m_overlay->close();
        return;
    }
    // The workspace shows why a save was refused; the reader stays closed then.
    if (!EditorDraftRegistry::shared().runSaveCurrent()) {
        return;
    }
    m_overlay->show();
}

void AppCoordinator::postVoiceUpdate() {
    const VoiceMode mode = m_playback->voiceMode();
    const bool playing = m_playback->isPlaying();
    QMetaObject::invokeMethod(
        this, [this, mode, playing] { updateVoice(mode, playing); }, Qt::QueuedConnection);
}

void AppCoordinator::updateVoice(VoiceMode mode, bool playing) {
    const QString raw = PlaybackController::toRaw(mode);
    // Playing and pausing keep the mode, and the store writes nothing for a value it holds.
    m_defaults->setValue(settingskeys::voiceMode, raw);
    const bool visible = readerIsVisible();
    qCInfo(lcLifecycle, "Voice playback update: mode=%s, playing=%s, visible=%s", qUtf8Printable(raw),
           boolText(playing), boolText(visible));
    if (mode != VoiceMode::off && playing && visible) {
        startVoice(m_voice.get());
    } else {
        m_voice->stop();
    }
}

void AppCoordinator::saveReaderPreferences() {
    ReaderPreferences(*m_defaults).save(m_playback->opacity(), m_playback->mirrored());
}

void AppCoordinator::watchSystemEvents() {
    if (qGuiApp != nullptr) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                checkAccount(m_account.get());
            } else if (state == Qt::ApplicationHidden) {
                qCInfo(lcLifecycle, "Application hidden: closing reader");
                m_overlay->close();
            }
        });
    }
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &AppCoordinator::applicationWillTerminate);
    }
    connect(m_sessionEvents.get(), &SystemSessionEvents::systemWillSleep, this, [this] {
        qCInfo(lcLifecycle, "System sleep: pausing");
        m_playback->pause();
    });
    connect(m_sessionEvents.get(), &SystemSessionEvents::sessionDidResignActive, this, [this] {
        qCInfo(lcLifecycle, "Session inactive: closing reader");
        m_overlay->close();
    });
}

void AppCoordinator::applicationWillTerminate() {
    m_voice->stop();
    m_shortcut->unregisterHotKey();
}

QCoro::Task<> AppCoordinator::checkAccount(QPointer<CloudAccountStore> account) {
    if (!account) {
        co_return;
    }
    // The check reads the stored session, so it waits until the application's secret store knows where that
    // is kept; the cached account is restored at that moment, before this resumes.
    if (const auto secrets = std::dynamic_pointer_cast<ApplicationSecretStore>(account->vault().store());
        secrets && secrets->backing() == ApplicationSecretStore::Backing::pending) {
        co_await qCoro(secrets.get(), &ApplicationSecretStore::backingChanged);
    }
    // The store shows how the check went; its refresh never throws.
    if (account) {
        co_await account->refresh();
    }
}

QCoro::Task<> AppCoordinator::registerShortcutWithPortal(QPointer<AppCoordinator> self, QDBusConnection bus) {
    if (!self) {
        co_return;
    }
    const bool bound = co_await self->m_shortcut->registerWithPortal(std::move(bus));
    if (self && bound && !self->m_shortcutAvailable) {
        self->m_shortcutAvailable = true;
        emit self->shortcutAvailableChanged(true);
    }
}

QCoro::Task<> AppCoordinator::startVoice(QPointer<VoiceMonitor> voice) {
    if (!voice) {
        co_return;
    }
    try {
        co_await voice->start();
    } catch (const std::exception& error) {
        qCWarning(lcLifecycle) << "Voice start failed:" << error.what();
    }
}

} // namespace quillora
