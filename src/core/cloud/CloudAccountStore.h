#pragma once

#include "SharedTask.h"
#include "cloud/AccessAPI.h"
#include "cloud/CloudRefreshResult.h"
#include "cloud/CloudSessionSnapshot.h"
#include "cloud/CloudTransporting.h"
#include "cloud/CloudUser.h"
#include "cloud/SecureSecretStore.h"
#include "cloud/SessionBinding.h"
#include "cloud/TokenVault.h"
#include "library/ScriptAppearance.h"
#include "library/ScriptDocument.h"
#include "sync/SingleShotTimer.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer> // kept for includers that rely on it
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillora {

class PlaybackController;
class ScriptLibrary;
class SyncCoordinator;
struct SettingsWire;

// The account session on this computer: who is signed in, the session generation every asynchronous
// account step is bound to, the HTTP client through which the account service is reached, and the token
// vault. Built once at launch and kept for the life of the process. Main thread only.
//
// Every published property emits its signal on every assignment, also when the value is unchanged.
// Its code: CloudAccountStore.cpp (session and tokens), CloudAccountStoreOperations.cpp (sign-in, sign-out,
// account deletion, adopting guest scripts) and CloudAccountStoreSync.cpp (the sync driver and its status).
class CloudAccountStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<quillora::CloudUser> user READ user NOTIFY userChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY syncStatusChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> signInAgainMessage READ signInAgainMessage NOTIFY signInAgainMessageChanged)

public:
    using Clock = std::function<QDateTime()>;

    static inline const QString kNotSignedIn = QStringLiteral("Not signed in");
    static inline const QString kOfflineRestored = QStringLiteral("Offline account restored");
    static inline const QString kSignedInNotSynced = QStringLiteral("Signed in, not synced yet");
    static inline const QString kChecking = QStringLiteral("Checking…");
    static inline const QString kSyncing = QStringLiteral("Syncing…");
    static inline const QString kSyncedPrefix = QStringLiteral("Synced ");
    static inline const QString kSyncedWithConflict = QStringLiteral("Synced with a conflict to review");
    static inline const QString kSignInExpired = QStringLiteral("Sign-in expired");
    static inline const QString kSyncFailed = QStringLiteral("Sync failed");
    static inline const QString kAnotherAccount =
        QStringLiteral("The saved sign-in belongs to another account. Please sign in again.");
    static inline const QString kIdentityOfAnotherAccount =
        QStringLiteral("That sign-in identity belongs to another account.");
    static inline const QString kSignInBeforeAdopting =
        QStringLiteral("Sign in before adding scripts to your account.");
    static inline const QString kSessionNotSaved =
        QStringLiteral("Your sign-in could not be saved: the keyring is locked or refused access. Unlock your "
                       "keyring and try again.");
    static inline const QString kConnectStartPath = QStringLiteral("/api/v1/auth/connect/start");

    // How long after the last library edit a sync starts.
    static constexpr std::chrono::milliseconds kEditSyncDelay{1500};

    // Sends no request. The library and the playback controller are kept, not owned: both outlive the store.
    CloudAccountStore(ScriptLibrary& library, PlaybackController& playback, const QUrl& baseURL,
                      std::shared_ptr<CloudTransporting> transport, std::shared_ptr<SecureSecretStore> secrets,
                      Clock now, QObject* parent = nullptr);
    // As above, with the timers that time the wait before a sync (the system's timers above).
    CloudAccountStore(ScriptLibrary& library, PlaybackController& playback, const QUrl& baseURL,
                      std::shared_ptr<CloudTransporting> transport, std::shared_ptr<SecureSecretStore> secrets,
                      Clock now, const SingleShotTimer::Factory& timers, QObject* parent = nullptr);
    ~CloudAccountStore() override;

    // Published state.
    [[nodiscard]] const std::optional<CloudUser>& user() const { return m_user; }
    [[nodiscard]] bool isBusy() const { return m_isBusy; }
    [[nodiscard]] const QString& syncStatus() const { return m_syncStatus; }
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // Set when the service ended the session (a refused sign-in) and the user was signed out for it; stays
    // until the next sign-in or until the user dismisses it, so that the account does not vanish unexplained.
    [[nodiscard]] const std::optional<QString>& signInAgainMessage() const { return m_signInAgainMessage; }
    void dismissSignInAgainMessage();
    // Says why a saved session is not in use (a locked keyring), where a refused session is said.
    void showSignInAgainMessage(const QString& message);

    // Plain fields.
    [[nodiscard]] ScriptLibrary& library() const { return m_library; }
    [[nodiscard]] PlaybackController& playback() const { return m_playback; }
    [[nodiscard]] const TokenVault& vault() const { return m_vault; }
    // The store's own endpoint value, with no expected session; bound copies are made from it.
    [[nodiscard]] const AccessAPI& api() const { return m_api; }
    [[nodiscard]] QDateTime now() const { return m_now(); }
    [[nodiscard]] std::int64_t generation() const { return m_generation; }
    [[nodiscard]] const std::shared_ptr<SyncCoordinator>& coordinator() const { return m_coordinator; }

    // The current generation and the signed-in user's id (none while signed out).
    [[nodiscard]] SessionBinding sessionBinding() const;
    // The generation, the user's id as owner, and the tokens stored at this moment.
    [[nodiscard]] CloudSessionSnapshot tokenSnapshot() const;
    // Throws CancellationError when the session is no longer the one bound.
    void requireCurrent(const SessionBinding& binding) const;

    // On: "Checking…" while signed out, else "Syncing…". Operations may overlap: the store stays busy until
    // the last one turns it off, and then a busy text that nothing replaced gives way to the text shown
    // before, so that no busy text stays on screen without a request in flight.
    void setBusy(bool busy);
    // Drops the pending debounced sync and the coordinator.
    void invalidateWork();
    // With complete stored tokens and a readable cached user: that user, in its scope, offline. Sends nothing.
    void restoreCachedAccountIfPossible();
    // Signs the user in locally (same generation), switching the library's scope when the user changes.
    void adoptUserScope(const CloudUser& user);
    // Ends the session on this computer only, and only while it is still the expected one.
    void signOutLocally(const SessionBinding& expected);

    // Account operations. None of them blocks; each binds itself to the session before it waits and drops
    // or refuses a result that arrives for a changed session.

    // The account check: adopts the user the stored tokens belong to and syncs, or signs out on this
    // computer when the service refuses them. Never throws.
    QCoro::Task<void> refresh();
    // The browser's start URL of a sign-in. Throws CancellationError when the session is no longer the one bound.
    [[nodiscard]] QUrl makeSignInURL(const QString& provider, const QString& codeChallenge, const QString& clientState,
                                     const SessionBinding& expectedSession) const;
    // The browser's start URL for linking another sign-in method, as the service chooses it. Throws
    // CancellationError, or the failure of the link request.
    QCoro::Task<QUrl> makeLinkURL(QString provider, QString codeChallenge, QString clientState,
                                  SessionBinding expectedSession);
    // Redeems the code of a browser sign-in or link, stores the session, moves the library to the account and
    // syncs. Throws CancellationError, CloudAPIError (409 when a link meets another account) or the failure of
    // the exchange; isBusy is off whenever it ends.
    QCoro::Task<void> completeSignIn(QString code, QString verifier, QString redirectURI,
                                     SessionBinding expectedSession, bool linking);
    // Signs out at the service and on this computer; signs out here also when the service cannot be reached.
    QCoro::Task<void> signOut();
    // Deletes the account at the service, then its folder here. A failure goes to errorMessage.
    QCoro::Task<void> deleteAccount();
    // Copies the guest scripts into the signed-in account and syncs them; the number added. Never throws.
    QCoro::Task<int> adoptGuestScripts();

    // Sync driver.

    // One sync now when signed in. Never throws; the outcome goes to syncStatus and errorMessage.
    QCoro::Task<void> syncNow();
    // Runs one sync of the current account and words its end in syncStatus, unless the session moved on
    // since startGeneration. Never throws.
    QCoro::Task<void> syncLocked(std::int64_t startGeneration);
    // (Re)starts the wait after an edit; the sync runs when it ends under the same generation.
    void scheduleDebouncedSync();
    [[nodiscard]] bool isSyncScheduled() const { return m_editSyncTimer->isActive(); }
    // The account's synchronised reader defaults, applied to playback only.
    void applyRemoteSyncSettings(const SettingsWire& settings);
    // Playback's speed and size from an appearance; never written back into a script.
    void applyAppearance(const ScriptAppearance& appearance);
    // Playback's speed and size into the selected script; the missing one is the last seen from playback.
    void commitPlaybackAppearance(std::optional<double> speed, std::optional<double> fontSize);

    // The time of "Synced " in the user's short time form.
    [[nodiscard]] static const std::function<QString(const QDateTime&)>& timeFormatter();

signals:
    void userChanged(const std::optional<quillora::CloudUser>& user);
    void isBusyChanged(bool isBusy);
    void syncStatusChanged(const QString& syncStatus);
    void errorMessageChanged(const std::optional<QString>& errorMessage);
    void signInAgainMessageChanged(const std::optional<QString>& signInAgainMessage);
    // A sync ended well: what an earlier step said has been overtaken.
    void syncSucceeded();

private:
    class TokenBridge;

    struct ActiveRefresh {
        CloudSessionSnapshot snapshot;
        SharedTask<CloudRefreshResult> task;
    };

    void setUser(const std::optional<CloudUser>& user);
    void setSyncStatus(const QString& status);
    void setErrorMessage(const std::optional<QString>& message);
    void setSignInAgainMessage(const std::optional<QString>& message);
    // Signs out on this computer because the service refused the session, and says so.
    void signOutRefusedSession(const SessionBinding& expected);
    // The sync driver's observations of the library and playback.
    void wireObservers();
    void setBridge(const std::shared_ptr<CloudHTTPRequester>& requester);
    void removeStoredSession();
    // The coordinator of the current account and generation, made when needed; none while signed out.
    std::shared_ptr<SyncCoordinator> ensureCoordinator();
    void applySelectedAppearance();

    // At most one token refresh per session snapshot, shared by every request refused under it.
    QCoro::Task<CloudRefreshResult> refreshSessionOnce(CloudSessionSnapshot expected);
    static QCoro::Task<CloudRefreshResult> runRefresh(QPointer<CloudAccountStore> self, AccessAPI api,
                                                      CloudSessionSnapshot expected);
    // The HTTP client's 401 hook: the store's shared refresh, or stale once the store is gone.
    static QCoro::Task<CloudRefreshResult> refreshHook(QPointer<CloudAccountStore> store, CloudSessionSnapshot refused);

    std::optional<CloudUser> m_user;
    bool m_isBusy = false;
    QString m_syncStatus = kNotSignedIn;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_signInAgainMessage;
    int m_busyOperations = 0;
    // The status shown when the first of the running operations turned busy.
    QString m_statusBeforeBusy;

    ScriptLibrary& m_library;
    PlaybackController& m_playback;
    TokenVault m_vault;
    AccessAPI m_api;
    Clock m_now;
    std::int64_t m_generation = 0;
    std::shared_ptr<SyncCoordinator> m_coordinator;
    std::optional<ActiveRefresh> m_activeRefresh;
    // The wait before a sync after an edit; stopping it drops that sync.
    std::unique_ptr<SingleShotTimer> m_editSyncTimer;
    bool m_applyingServerAppearance = false;
    double m_observedSpeed = 0;
    double m_observedFontSize = 0;
    // The latest values the observations have seen.
    qint64 m_observedChangeCount = 0;
    std::optional<QUuid> m_observedSelectedID;
};

} // namespace quillora
