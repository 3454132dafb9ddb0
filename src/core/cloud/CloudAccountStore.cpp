/*
 * Keeps the account's session: the user, the stored tokens and a generation number, which together
 * identify the session that work belongs to. The HTTP client reads them as a snapshot through a
 * bridge, and a refused request comes back through a hook that trades the refresh token for new
 * tokens. Requests refused under the same snapshot share one refresh. Because the session may
 * change during a wait, the refresh compares snapshots again before it stores anything, and a
 * local sign-out raises the generation before it clears the rest.
 */
#include "cloud/CloudAccountStore.h"

#include "CancellationError.h"
#include "cloud/CloudAPIError.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "sync/SyncCoordinator.h"

#include <QLocale>

namespace quillora {

// The requester's view of the store's session. Holds the store weakly, so the client never keeps it alive.
class CloudAccountStore::TokenBridge : public TokenProvider {
public:
    explicit TokenBridge(QPointer<CloudAccountStore> store = {})
        : m_store(std::move(store)) {}

    QCoro::Task<CloudSessionSnapshot> currentSnapshot() override {
        const QPointer<CloudAccountStore> store = m_store;
        // Without a store: generation -1, no owner and no tokens.
        co_return store ? store->tokenSnapshot() : CloudSessionSnapshot{};
    }

private:
    QPointer<CloudAccountStore> m_store;
};

CloudAccountStore::CloudAccountStore(ScriptLibrary& library, PlaybackController& playback, const QUrl& baseURL,
                                     std::shared_ptr<CloudTransporting> transport,
                                     std::shared_ptr<SecureSecretStore> secrets, Clock now, QObject* parent)
    : CloudAccountStore(library, playback, baseURL, std::move(transport), std::move(secrets), std::move(now),
                        SingleShotTimer::systemFactory(), parent) {}

CloudAccountStore::CloudAccountStore(ScriptLibrary& library, PlaybackController& playback, const QUrl& baseURL,
                                     std::shared_ptr<CloudTransporting> transport,
                                     std::shared_ptr<SecureSecretStore> secrets, Clock now,
                                     const SingleShotTimer::Factory& timers, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_playback(playback)
    , m_vault(std::move(secrets))
    , m_now(std::move(now))
    , m_editSyncTimer(timers()) {
    // The requester starts with a bridge that has no store, so a request sent while the
    // constructor is still restoring the account would see an empty session.
    auto requester =
        std::make_shared<CloudHTTPRequester>(baseURL, std::move(transport), std::make_shared<TokenBridge>());
    m_api = AccessAPI{requester, std::nullopt};
    m_observedSpeed = m_playback.speed();
    m_observedFontSize = m_playback.fontSize();
    wireObservers();
    restoreCachedAccountIfPossible();
    // From here on requests see the store's session.
    setBridge(requester);
}

CloudAccountStore::~CloudAccountStore() = default;

// The generation tells apart two sessions of one user: someone who signs out at generation 3 and
// signs in again has the same id, but the generation is now 4.
SessionBinding CloudAccountStore::sessionBinding() const {
    return {m_generation, m_user ? std::optional<QUuid>(m_user->id) : std::nullopt};
}

// The tokens are read from the secret store on each call, not held in a member, so a snapshot
// taken after a refresh carries the new ones.
CloudSessionSnapshot CloudAccountStore::tokenSnapshot() const {
    const auto& store = m_vault.store();
    return {m_generation, m_user ? std::optional<QUuid>(m_user->id) : std::nullopt,
            store->string(SecretKey::accessToken), store->string(SecretKey::refreshToken)};
}

// For use after a wait: it throws if the session has changed since the binding was taken, so the
// caller unwinds before it touches the new session's state.
void CloudAccountStore::requireCurrent(const SessionBinding& binding) const {
    if (sessionBinding() != binding) {
        throw CancellationError();
    }
}

// Calls nest and must come in pairs. Two overlapping operations take the count through 1, 2, 1, 0,
// and busy ends only at 0. An extra setBusy(false) leaves the count at 0.
void CloudAccountStore::setBusy(bool busy) {
    if (busy) {
        // Only the outermost operation saves the status; a nested one would save the progress text
        // itself and later restore that.
        if (m_busyOperations++ == 0) {
            m_statusBeforeBusy = m_syncStatus;
        }
    } else if (m_busyOperations > 0) {
        --m_busyOperations;
    }
    m_isBusy = m_busyOperations > 0;
    emit isBusyChanged(m_isBusy);
    if (busy) {
        setSyncStatus(m_user ? kSyncing : kChecking);
    } else if (!m_isBusy && (m_syncStatus == kSyncing || m_syncStatus == kChecking)) {
        // Nothing said how the work ended: what was shown before still holds.
        setSyncStatus(m_statusBeforeBusy);
    }
}

void CloudAccountStore::invalidateWork() {
    m_editSyncTimer->stop();
    m_coordinator.reset();
}

// Needs both a complete stored session and a cached user. If either is missing, the store stays
// signed out and the library scope is left alone.
void CloudAccountStore::restoreCachedAccountIfPossible() {
    if (!m_vault.hasCompleteAuthSession()) {
        return;
    }
    const auto cached = m_vault.cachedUser();
    if (!cached) {
        return;
    }
    setUser(cached);
    m_library.useAccountScope(cached->id);
    setSyncStatus(kOfflineRestored);
}

void CloudAccountStore::adoptUserScope(const CloudUser& user) {
    // Compares with the previous user, so it must run before setUser(). Signing in again as the
    // same user keeps the library scope and the coordinator.
    if (!m_user || m_user->id != user.id) {
        m_library.useAccountScope(user.id);
        m_coordinator.reset();
    }
    setUser(user);
    setSyncStatus(kSignedInNotSynced);
}

// Does nothing when the session is no longer the expected one, so a late reply to an old session
// cannot sign out a newer one.
void CloudAccountStore::signOutLocally(const SessionBinding& expected) {
    if (sessionBinding() != expected) {
        return;
    }
    // Raised before any signal below goes out, so whatever those signals trigger already finds the
    // old binding outdated.
    ++m_generation;
    invalidateWork();
    removeStoredSession();
    m_coordinator.reset();
    setUser(std::nullopt);
    m_library.useAccountScope(std::nullopt);
    setSyncStatus(kNotSignedIn);
}

void CloudAccountStore::signOutRefusedSession(const SessionBinding& expected) {
    // Read before signOutLocally() clears the user. Without a user there was no visible sign-in,
    // so no message is shown.
    const bool wasSignedIn = m_user.has_value();
    if (sessionBinding() != expected) {
        return;
    }
    signOutLocally(expected);
    if (wasSignedIn) {
        // The service's own sentence for a refused session.
        setSignInAgainMessage(CloudAPIError::kSignInAgain);
    }
}

void CloudAccountStore::dismissSignInAgainMessage() {
    setSignInAgainMessage(std::nullopt);
}

void CloudAccountStore::showSignInAgainMessage(const QString& message) {
    setSignInAgainMessage(message);
}

// The formatter is built on the first call and shared afterwards. It converts to local time first:
// 13:05 UTC is shown as 15:05 in a zone two hours ahead, in the system's short style.
const std::function<QString(const QDateTime&)>& CloudAccountStore::timeFormatter() {
    static const std::function<QString(const QDateTime&)> formatter = [](const QDateTime& date) {
        return QLocale::system().toString(date.toLocalTime().time(), QLocale::ShortFormat);
    };
    return formatter;
}

void CloudAccountStore::setUser(const std::optional<CloudUser>& user) {
    m_user = user;
    emit userChanged(m_user);
}

void CloudAccountStore::setSyncStatus(const QString& status) {
    m_syncStatus = status;
    emit syncStatusChanged(m_syncStatus);
}

void CloudAccountStore::setErrorMessage(const std::optional<QString>& message) {
    m_errorMessage = message;
    emit errorMessageChanged(m_errorMessage);
}

void CloudAccountStore::setSignInAgainMessage(const std::optional<QString>& message) {
    // Unlike the setters for user, status and error, this one stays silent when nothing changes,
    // so dismissing a message twice emits one signal.
    if (m_signInAgainMessage == message) {
        return;
    }
    m_signInAgainMessage = message;
    emit signInAgainMessageChanged(m_signInAgainMessage);
}

void CloudAccountStore::setBridge(const std::shared_ptr<CloudHTTPRequester>& requester) {
    // The requester is shared and may outlive the store. The weak pointer then makes the bridge
    // report an empty session and the hook answer stale.
    const QPointer<CloudAccountStore> store(this);
    requester->setTokens(std::make_shared<TokenBridge>(store));
    requester->setOnUnauthorized([store](CloudSessionSnapshot refused) { return refreshHook(store, refused); });
}

void CloudAccountStore::removeStoredSession() {
    const auto& store = m_vault.store();
    // The cached user goes together with the tokens, because the next start restores the account
    // from these items.
    store->setString(std::nullopt, SecretKey::accessToken);
    store->setString(std::nullopt, SecretKey::refreshToken);
    store->setString(std::nullopt, SecretKey::cachedUser);
}

QCoro::Task<CloudRefreshResult> CloudAccountStore::refreshHook(QPointer<CloudAccountStore> store,
                                                               CloudSessionSnapshot refused) {
    if (!store) {
        co_return CloudRefreshResult::stale;
    }
    const CloudRefreshResult result = co_await store->refreshSessionOnce(std::move(refused));
    co_return result;
}

// Runs one refresh per snapshot. If two requests are refused under the same snapshot, the first
// starts the work and the second awaits the same result; a request refused under a snapshot that
// is no longer current gets stale at once.
QCoro::Task<CloudRefreshResult> CloudAccountStore::refreshSessionOnce(CloudSessionSnapshot expected) {
    // Steps up to the first wait run in one go, so a request refused a moment later finds this refresh.
    if (tokenSnapshot() != expected) {
        co_return CloudRefreshResult::stale;
    }
    if (m_activeRefresh) {
        // The expected snapshot is the current one here, so a mismatch means the running refresh
        // belongs to a session that has since changed.
        if (m_activeRefresh->snapshot != expected) {
            co_return CloudRefreshResult::stale;
        }
        // Joining: only the call that started the refresh clears it.
        const SharedTask<CloudRefreshResult> running = m_activeRefresh->task;
        // No member is used after this wait, so the store may be destroyed while a joined call is
        // pending.
        const CloudRefreshResult joined = co_await running.result();
        co_return joined;
    }
    if (!expected.refreshToken) {
        // There is nothing to send, so the session counts as rejected; nothing stored is removed
        // on this path.
        co_return CloudRefreshResult::rejected;
    }

    const QPointer<CloudAccountStore> self(this);
    const SharedTask<CloudRefreshResult> started(runRefresh(self, m_api, expected));
    // Set before the wait, so that a request refused meanwhile finds this work and joins it.
    m_activeRefresh = ActiveRefresh{expected, started};
    const CloudRefreshResult result = co_await started.result();
    // After the wait the store may be gone, or the slot may hold a different refresh. It is
    // emptied only if it still holds this very work.
    if (self && self->m_activeRefresh && self->m_activeRefresh->snapshot == expected &&
        self->m_activeRefresh->task.isSameWork(started)) {
        self->m_activeRefresh.reset();
    }
    co_return result;
}

// Static, with a weak store pointer and its own copy of the API, because the shared work runs to
// its end even if the store is destroyed first.
QCoro::Task<CloudRefreshResult> CloudAccountStore::runRefresh(QPointer<CloudAccountStore> self, AccessAPI api,
                                                              CloudSessionSnapshot expected) {
    const QString refreshToken = expected.refreshToken.value_or(QString());
    // Exactly one of these two is set when the try block ends; the outcome is decided only after
    // the store is known to exist.
    std::optional<CloudTokenResponse> reply;
    std::optional<std::int64_t> failedStatus;
    try {
        reply = co_await api.refreshTokens(refreshToken);
    } catch (const CloudAPIError& error) {
        failedStatus = error.status();
    } catch (const std::exception&) {
        failedStatus = 0; // no network, an unreadable reply, a cancellation: nothing is removed
    }

    if (!self) {
        co_return CloudRefreshResult::stale;
    }
    if (reply) {
        // The session may have changed while the request was out. Saving now would write the old
        // session's tokens over the current ones.
        if (self->tokenSnapshot() != expected) {
            co_return CloudRefreshResult::stale;
        }
        // Only the stored items change: the user shown and the generation stay.
        self->m_vault.saveTokens(*reply);
        co_return CloudRefreshResult::refreshed;
    }
    // Only a 401 says the refresh token itself was refused. Any other failure, such as 503 or 0,
    // keeps the stored session so that a later attempt can succeed.
    if (failedStatus == 401) {
        // Removes the session only while it is still the refused one.
        co_return self->m_vault.clearAuthTokens(expected, self->m_generation) ? CloudRefreshResult::rejected
                                                                              : CloudRefreshResult::stale;
    }
    co_return CloudRefreshResult::transientFailure;
}

} // namespace quillora
