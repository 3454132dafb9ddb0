// The store's sync driver: a sync 1.5 s after the last edit while signed in, one coordinator per account
// epoch, the status text of each sync, and the two-way binding between the selected script's appearance and
// playback, which works in every scope.
#include "CancellationError.h"
#include "cloud/CloudAPIError.h"
#include "cloud/CloudAccountStore.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "sync/SettingsWire.h"
#include "sync/SyncCoordinator.h"

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

constexpr double kAppearanceTolerance = 0.001;

// A payload value that is an integer or a number, as a double.
std::optional<double> numberValue(const JSONValue::Object& payload, const QString& key) {
    const auto it = payload.find(key);
    if (it == payload.end()) {
        return std::nullopt;
    }
    switch (it->second.kind()) {
    case JSONValue::Kind::Int:
        return static_cast<double>(it->second.toInt());
    case JSONValue::Kind::Double:
        return it->second.toDouble();
    default:
        return std::nullopt;
    }
}

// What the reader shows of a script's speed and size: within the reader's limits.
double shownSpeed(const ScriptAppearance& appearance) {
    return std::clamp(appearance.speedMultiplier * ScriptAppearance::pointsPerSecondAt1x,
                      PlaybackController::speedRange.lower, PlaybackController::speedRange.upper);
}

double shownFontSize(const ScriptAppearance& appearance) {
    return std::clamp(appearance.fontPointSize, PlaybackController::fontSizeRange.lower,
                      PlaybackController::fontSizeRange.upper);
}

} // namespace

void CloudAccountStore::wireObservers() {
    // Every observation is a connection with this store as its context, so it ends with the store. Each one
    // uses the value handed to it and, for the other input, the last value it saw.
    //
    // All four are connected before any first delivery. Were playback's two connected only after the
    // selected script had been applied, their first deliveries would pair the applied speed with the size
    // seen before it and write that stale size into the script at every launch.

    // 1. Edits: the count at wiring time is skipped, and so is a repeated value.
    m_observedChangeCount = m_library.localChangeCount();
    connect(&m_library, &ScriptLibrary::localChangeCountChanged, this, [this](qint64 count) {
        if (count == m_observedChangeCount) {
            return;
        }
        m_observedChangeCount = count;
        if (m_user) {
            scheduleDebouncedSync();
        }
    });

    // 2. The selected script's appearance goes to playback, on any change of the scripts or the selection.
    // The scripts are read where the library keeps them: a copy held here would make the library's next
    // change copy the whole list.
    m_observedSelectedID = m_library.selectedID();
    connect(&m_library, &ScriptLibrary::scriptsChanged, this, &CloudAccountStore::applySelectedAppearance);
    connect(&m_library, &ScriptLibrary::selectedIDChanged, this, [this](const std::optional<QUuid>& selectedID) {
        m_observedSelectedID = selectedID;
        applySelectedAppearance();
    });

    // 3. and 4. Playback's speed and size go back into the selected script.
    const auto speedChanged = [this](double speed) {
        m_observedSpeed = speed;
        commitPlaybackAppearance(speed, std::nullopt);
    };
    const auto fontSizeChanged = [this](double fontSize) {
        m_observedFontSize = fontSize;
        commitPlaybackAppearance(std::nullopt, fontSize);
    };
    connect(&m_playback, &PlaybackController::speedChanged, this, speedChanged);
    connect(&m_playback, &PlaybackController::fontSizeChanged, this, fontSizeChanged);

    // First deliveries, in the same order.
    applySelectedAppearance();
    speedChanged(m_playback.speed());
    fontSizeChanged(m_playback.fontSize());
}

void CloudAccountStore::applySelectedAppearance() {
    if (!m_observedSelectedID) {
        return;
    }
    const QList<ScriptDocument>& scripts = m_library.scripts();
    const auto selected = std::find_if(scripts.cbegin(), scripts.cend(), [this](const ScriptDocument& script) {
        return script.id == m_observedSelectedID;
    });
    if (selected != scripts.cend()) {
        applyAppearance(selected->appearance);
    }
}

void CloudAccountStore::scheduleDebouncedSync() {
    m_editSyncTimer->stop();
    const std::int64_t generation = m_generation;
    const QPointer<CloudAccountStore> self(this);
    m_editSyncTimer->start(kEditSyncDelay, [self, generation] {
        if (!self || self->m_generation != generation) {
            return;
        }
        // Runs on by itself; its end shows in syncStatus.
        [[maybe_unused]] auto running = self->syncLocked(generation);
    });
}

QCoro::Task<void> CloudAccountStore::syncNow() {
    if (!m_user) {
        co_return;
    }
    co_await syncLocked(m_generation);
}

QCoro::Task<void> CloudAccountStore::syncLocked(std::int64_t startGeneration) {
    // Held here, so dropping the store's coordinator meanwhile does not end the sync under its feet.
    const std::shared_ptr<SyncCoordinator> coordinator = ensureCoordinator();
    if (!coordinator) {
        co_return;
    }
    const QPointer<CloudAccountStore> self(this);
    const SyncCoordinator::AccountEpoch epoch = coordinator->epoch();

    std::optional<SyncOutcome> outcome;
    std::optional<std::int64_t> failedStatus;
    QString failure;
    try {
        outcome = co_await coordinator->sync();
    } catch (const CancellationError&) {
        co_return;
    } catch (const CloudAPIError& error) {
        failedStatus = error.status();
        failure = QString::fromStdString(error.what());
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    // The words of a sync that ended after the session moved on belong to nobody.
    if (!self || self->m_generation != startGeneration || !self->m_user || self->m_user->id != epoch.userID) {
        co_return;
    }
    if (outcome) {
        setSyncStatus(*outcome == SyncOutcome::conflict ? kSyncedWithConflict
                                                        : kSyncedPrefix + timeFormatter()(m_now()));
        setErrorMessage(std::nullopt);
        emit syncSucceeded();
    } else if (failedStatus == 401) {
        setSyncStatus(kSignInExpired);
        signOutRefusedSession(SessionBinding{startGeneration, epoch.userID});
    } else {
        setSyncStatus(kSyncFailed);
        setErrorMessage(failure);
    }
}

std::shared_ptr<SyncCoordinator> CloudAccountStore::ensureCoordinator() {
    if (!m_user) {
        return nullptr;
    }
    const SyncCoordinator::AccountEpoch epoch{m_user->id, m_generation};
    if (m_coordinator && m_coordinator->epoch() == epoch) {
        return m_coordinator;
    }
    const QPointer<CloudAccountStore> store(this);
    const QPointer<ScriptLibrary> library(&m_library);
    auto isCurrent = [store, library, epoch] {
        return store && library && store->m_user && store->m_user->id == epoch.userID &&
               store->m_generation == epoch.generation && library->accountID() == epoch.userID;
    };
    auto applyRemoteSettings = [store](const SettingsWire& settings) {
        if (store) {
            store->applyRemoteSyncSettings(settings);
        }
    };
    // Bound to the session of this moment: once it changes, every call of this coordinator is cancelled.
    m_coordinator = std::make_shared<SyncCoordinator>(m_api.bound(tokenSnapshot()), &m_library, epoch,
                                                      m_library.directory(epoch.userID), std::move(isCurrent),
                                                      std::move(applyRemoteSettings), m_now);
    return m_coordinator;
}

void CloudAccountStore::applyRemoteSyncSettings(const SettingsWire& settings) {
    double size = 0;
    double multiplier = 1;
    if (const auto selected = m_library.selectedScript()) {
        size = selected->appearance.fontPointSize;
        multiplier = selected->appearance.speedMultiplier;
    } else {
        size = m_playback.fontSize();
        multiplier = ScriptAppearance::multiplier(m_playback.speed());
    }
    if (const auto fontSize = numberValue(settings.payload, QStringLiteral("default_font_size"))) {
        size = *fontSize;
    }
    if (const auto speed = numberValue(settings.payload, QStringLiteral("default_scroll_speed"))) {
        multiplier = *speed;
    }
    ScriptAppearance appearance;
    appearance.fontPointSize = size;
    appearance.speedMultiplier = ScriptAppearance::clampedMultiplier(multiplier);
    // Playback only: the selected script keeps its own appearance.
    applyAppearance(appearance);
}

void CloudAccountStore::applyAppearance(const ScriptAppearance& appearance) {
    // Playback's observations fire while this runs; the flag keeps them from writing the values back.
    struct Applying {
        bool& flag;
        explicit Applying(bool& applying)
            : flag(applying) {
            flag = true;
        }
        ~Applying() { flag = false; }
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;
    } applying(m_applyingServerAppearance);

    const double speed = shownSpeed(appearance);
    if (std::abs(speed - m_playback.speed()) > kAppearanceTolerance) {
        m_playback.setSpeed(speed);
    }
    const double size = shownFontSize(appearance);
    if (std::abs(size - m_playback.fontSize()) > kAppearanceTolerance) {
        m_playback.setFontSize(size);
    }
}

void CloudAccountStore::commitPlaybackAppearance(std::optional<double> speed, std::optional<double> fontSize) {
    if (m_applyingServerAppearance) {
        return;
    }
    const auto selectedID = m_library.selectedID();
    if (!selectedID) {
        return;
    }
    const double shownSize = fontSize.value_or(m_observedFontSize);
    const double shownSpeedValue = speed.value_or(m_observedSpeed);
    const auto selected = m_library.document(*selectedID);
    // Playback showing the script as it is stored (a size beyond the limits shown at the limit) is no change of
    // the user's: the script stays as stored, unwritten.
    if (selected && std::abs(shownSize - shownFontSize(selected->appearance)) <= kAppearanceTolerance &&
        std::abs(shownSpeedValue - shownSpeed(selected->appearance)) <= kAppearanceTolerance) {
        return;
    }
    ScriptAppearance appearance;
    appearance.fontPointSize = shownSize;
    if (selected) {
        appearance.textColorName = selected->appearance.textColorName;
        appearance.backgroundColorName = selected->appearance.backgroundColorName;
    }
    appearance.speedMultiplier = ScriptAppearance::clampedMultiplier(ScriptAppearance::multiplier(shownSpeedValue));
    m_library.updateAppearance(*selectedID, appearance);
}

} // namespace quillora
