/*
 * Joins an account store to the fake service and drives the sign-in that a browser would do. The
 * constructor makes the service listen and builds the library and playback once, while makeStore
 * can replace the store over them again and again. A session to be found at launch has to be
 * stored before makeStore, and signInThroughBrowser needs a store to exist.
 */
#include "AccountStoreFixture.h"

#include "cloud/NativeOAuthProof.h"
#include "cloud/NetworkCloudTransport.h"
#include "cloud/SecretKey.h"
#include "json/CloudJSON.h"

#include <stdexcept>

namespace quillora::test {

AccountStoreFixture::AccountStoreFixture() {
    if (!service.listen()) {
        // Throwing ends the test at once, before a store is pointed at a service that cannot
        // answer.
        throw std::runtime_error("the fake account service could not listen");
    }
    library = std::make_unique<ScriptLibrary>(folder.path(), time.clock());
    playback = std::make_unique<PlaybackController>();
}

AccountStoreFixture::~AccountStoreFixture() {
    store.reset();
}

CloudAccountStore& AccountStoreFixture::makeStore(std::shared_ptr<CloudTransporting> transport) {
    // The old store is destroyed before the new one is built, so two stores do not work on the
    // same library and secrets.
    store.reset();
    if (!transport) {
        transport = std::make_shared<NetworkCloudTransport>();
    }
    store = std::make_unique<CloudAccountStore>(*library, *playback, service.baseURL(), std::move(transport), secrets,
                                                time.clock(), time.timerFactory());
    return *store;
}

void AccountStoreFixture::storeSession(const CloudTokenResponse& tokens, const std::optional<CloudUser>& cachedUser) {
    secrets->setString(tokens.accessToken, SecretKey::accessToken);
    secrets->setString(tokens.refreshToken, SecretKey::refreshToken);
    // Without a cached user the key is still set, to no value.
    secrets->setString(cachedUser ? std::optional(QString::fromUtf8(CloudJSON::serialize(cachedUser->toJson())))
                                  : std::nullopt,
                       SecretKey::cachedUser);
}

QCoro::Task<void> AccountStoreFixture::signInThroughBrowser(QString provider, bool linking) {
    CloudAccountStore* const account = store.get();
    // Taken before the first suspension, so the whole sign-in belongs to the session in which it
    // began.
    const SessionBinding binding = account->sessionBinding();
    // The verifier stays here until completeSignIn. The start URL carries just the challenge
    // derived from it.
    const QString verifier = NativeOAuthProof::randomValue();
    const QString state = NativeOAuthProof::randomValue();
    const QString challenge = NativeOAuthProof::challenge(verifier);
    QUrl start;
    if (linking) {
        // Awaited because the service issues the link URL, whereas the sign-in URL is made
        // locally.
        start = co_await account->makeLinkURL(provider, challenge, state, binding);
    } else {
        start = account->makeSignInURL(provider, challenge, state, binding);
    }
    const QString callback = co_await FakeAccountService::openInBrowser(start);
    // When the service did not redirect, callback holds a status and a body instead of an address,
    // and it is this step that gets to judge it.
    const QString code = NativeOAuthProof::code(callback, state);
    co_await account->completeSignIn(code, verifier, AccessAPI::kCallbackURL, binding, linking);
}

QString AccountStoreFixture::syncedNow() const {
    return CloudAccountStore::kSyncedPrefix + CloudAccountStore::timeFormatter()(time.now());
}

} // namespace quillora::test
