// The account operations of the store: the account check, the browser sign-in's start URLs and completion,
// sign-out, account deletion and the adoption of guest scripts.
#include "CancellationError.h"
#include "cloud/CloudAPIError.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"

#include <QCoro/QCoroSignal>
#include <QDir>

namespace quillora {

namespace {

// A query value with everything percent-encoded that a query may not hold, and also "&", "=" and "+",
// which would otherwise split or change the value when the service reads it.
QByteArray queryValue(const QString& value) {
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("!$'()*,;:@/?"));
}

} // namespace

QCoro::Task<void> CloudAccountStore::refresh() {
    const QPointer<CloudAccountStore> self(this);
    setBusy(true);
    setErrorMessage(std::nullopt);
    const std::int64_t g0 = m_generation;
    const SessionBinding b0 = sessionBinding();

    // Only when both items are absent: an empty text still counts as stored.
    const auto& secrets = m_vault.store();
    if (!secrets->string(SecretKey::accessToken) && !secrets->string(SecretKey::refreshToken)) {
        setBusy(false);
        co_return;
    }

    const AccessAPI api = m_api.bound(tokenSnapshot());
    std::optional<CloudUser> reply;
    bool unauthorized = false;
    std::optional<QString> failure;
    try {
        reply = co_await api.currentUser();
    } catch (const CancellationError&) {
        // Another step changed the session meanwhile; it says what is going on.
    } catch (const CloudAPIError& error) {
        unauthorized = error.isUnauthorized();
        failure = QString::fromStdString(error.what());
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (!self) {
        co_return;
    }
    if (!reply) {
        // Also after the client's shared refresh and retry; only while no other step changed the session.
        if (unauthorized && m_generation == g0) {
            signOutRefusedSession(sessionBinding());
        } else if (failure && sessionBinding() == b0) {
            // Offline, another status or an unreadable reply: the account stays as it was, and the user
            // learns that it could not be checked.
            if (m_user) {
                setSyncStatus(kSyncFailed);
            }
            setErrorMessage(failure);
        }
        setBusy(false);
        co_return;
    }
    if (sessionBinding() != b0) {
        setBusy(false);
        co_return;
    }
    if (!m_user || m_user->id == reply->id) {
        adoptUserScope(*reply);
        co_await syncLocked(g0);
        if (self) {
            setBusy(false);
        }
        co_return;
    }
    // The stored tokens belong to another account than the one shown.
    signOutLocally(b0);
    setErrorMessage(kAnotherAccount);
    setBusy(false);
}

QUrl CloudAccountStore::makeSignInURL(const QString& provider, const QString& codeChallenge, const QString& clientState,
                                      const SessionBinding& expectedSession) const {
    requireCurrent(expectedSession);
    auto url = m_api.http->requestURL(kConnectStartPath, {});
    if (!url) {
        throw CloudAPIError(0, CloudAPIError::kBadRequestURL);
    }
    // In this order, which the service expects; CloudQuery would sort them by name.
    const std::pair<const char*, QString> items[] = {{"provider", provider},
                                                     {"redirect_uri", AccessAPI::kCallbackURL},
                                                     {"code_challenge", codeChallenge},
                                                     {"code_challenge_method", QStringLiteral("S256")},
                                                     {"client_state", clientState}};
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty()) {
            query += '&';
        }
        query += QByteArray(name) + '=' + queryValue(value);
    }
    url->setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return *url;
}

QCoro::Task<QUrl> CloudAccountStore::makeLinkURL(QString provider, QString codeChallenge, QString clientState,
                                                 SessionBinding expectedSession) {
    // Linking needs someone signed in when the sheet took its binding.
    if (!expectedSession.userID) {
        throw CancellationError();
    }
    requireCurrent(expectedSession);
    const QPointer<CloudAccountStore> self(this);
    const AccessAPI api = m_api.bound(tokenSnapshot());
    const QUrl url = co_await api.linkStartURL(std::move(provider), std::move(codeChallenge), std::move(clientState));
    if (!self) {
        throw CancellationError();
    }
    requireCurrent(expectedSession);
    co_return url;
}

QCoro::Task<void> CloudAccountStore::completeSignIn(QString code, QString verifier, QString redirectURI,
                                                    SessionBinding expectedSession, bool linking) {
    const QPointer<CloudAccountStore> self(this);
    setBusy(true);
    if (sessionBinding() != expectedSession) {
        setBusy(false);
        throw CancellationError();
    }

    // Not authorised and bound to no session, also for a link: the code itself is the proof.
    const auto http = m_api.http;
    std::optional<AnyEncodable> body =
        AccessAPI::ExchangeRequest{std::move(code), std::move(verifier), std::move(redirectURI)};
    std::optional<CloudTokenResponse> reply;
    try {
        const CloudResponse response =
            co_await http->send(AccessAPI::kExchangePath, "POST", std::move(body), false, {}, std::nullopt);
        reply = AccessAPI::decode<CloudTokenResponse>(response.data);
    } catch (const std::exception&) {
        if (self) {
            setBusy(false);
        }
        throw;
    }
    if (!self) {
        throw CancellationError();
    }
    if (sessionBinding() != expectedSession) {
        // The reply belongs to a session that has ended: nothing of it is kept.
        setBusy(false);
        throw CancellationError();
    }
    if (linking && expectedSession.userID != reply->user.id) {
        setBusy(false);
        throw CloudAPIError(409, kIdentityOfAnotherAccount);
    }

    m_vault.store()->allowUnlock();
    bool saved = m_vault.saveTokens(*reply);
    if (saved) {
        const std::shared_ptr<SecureSecretStore> secrets = m_vault.store();
        saved = co_await secrets->confirmWrites();
        if (!self) {
            throw CancellationError();
        }
        if (sessionBinding() != expectedSession) {
            setBusy(false);
            throw CancellationError();
        }
    }
    if (!saved) {
        // Without stored tokens the session would end at its first request, unexplained. No half session stays.
        removeStoredSession();
        setBusy(false);
        throw UserError(kSessionNotSaved.toStdString());
    }
    ++m_generation;
    invalidateWork();
    adoptUserScope(reply->user);
    setSignInAgainMessage(std::nullopt);
    const std::int64_t g1 = m_generation;
    const SessionBinding b1 = sessionBinding();
    co_await syncLocked(g1);
    if (!self) {
        throw CancellationError();
    }
    if (sessionBinding() != b1) {
        setBusy(false);
        throw CancellationError();
    }
    setErrorMessage(std::nullopt);
    setBusy(false);
}

QCoro::Task<void> CloudAccountStore::signOut() {
    const QPointer<CloudAccountStore> self(this);
    // Raised before the wait, so every step started earlier drops its result even while logout is pending.
    ++m_generation;
    invalidateWork();
    const SessionBinding b1 = sessionBinding();

    if (m_user && m_vault.store()->string(SecretKey::accessToken)) {
        const AccessAPI api = m_api.bound(tokenSnapshot());
        try {
            co_await api.logout();
        } catch (const std::exception&) {
            // Signing out on this computer must not depend on the service: its answer does not matter.
        }
        if (!self) {
            co_return;
        }
    }
    // A sign-in that completed during the logout request keeps its session.
    if (sessionBinding() != b1) {
        co_return;
    }
    m_vault.store()->allowUnlock();
    removeStoredSession();
    m_coordinator.reset();
    setUser(std::nullopt);
    m_library.useAccountScope(std::nullopt);
    setSyncStatus(kNotSignedIn);
}

QCoro::Task<void> CloudAccountStore::deleteAccount() {
    if (!m_user) {
        co_return;
    }
    const QPointer<CloudAccountStore> self(this);
    setBusy(true);
    ++m_generation;
    invalidateWork();
    const SessionBinding b1 = sessionBinding();
    const QUuid userID = m_user->id;

    const AccessAPI api = m_api.bound(tokenSnapshot());
    std::optional<QString> failure;
    try {
        co_await api.deleteAccount();
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (!self) {
        co_return;
    }
    if (sessionBinding() == b1) {
        if (failure) {
            setErrorMessage(failure);
        } else {
            // Nothing of the deleted account stays in the secret store, its e-mail address and id included.
            m_vault.store()->allowUnlock();
            removeStoredSession();
            m_coordinator.reset();
            setUser(std::nullopt);
            // The library saves the account's scope before it leaves it; only then is its folder removed.
            m_library.useAccountScope(std::nullopt);
            // The account is gone at the service; a folder that cannot be removed is no reason to fail.
            QDir(m_library.directory(userID)).removeRecursively();
            setSyncStatus(kNotSignedIn);
        }
    }
    setBusy(false);
}

QCoro::Task<int> CloudAccountStore::adoptGuestScripts() {
    if (!m_user) {
        setErrorMessage(kSignInBeforeAdopting);
        co_return 0;
    }
    const QPointer<CloudAccountStore> self(this);
    setBusy(true);
    const int added = m_library.adoptGuestScripts();
    // Whether the adopted scripts were written is known when the write ends.
    if (m_library.hasPendingWrites()) {
        const QPointer<ScriptLibrary> library(&m_library);
        co_await qCoro(library.get(), &ScriptLibrary::writesFinished);
        if (!self || !library) {
            co_return 0;
        }
    }
    if (const auto libraryError = m_library.errorMessage()) {
        setErrorMessage(libraryError);
        setBusy(false);
        co_return 0;
    }
    if (added > 0) {
        co_await syncNow();
        if (!self) {
            co_return added;
        }
    }
    setBusy(false);
    co_return added;
}

} // namespace quillora
