#include "account/CloudAccountStoreFactory.h"

#include "cloud/NetworkCloudTransport.h"
#include "platform/ApplicationSecretStore.h"

#include <QDateTime>

#include <utility>

namespace quillora {

std::unique_ptr<CloudAccountStore> CloudAccountStoreFactory::makeForApplication(ScriptLibrary& library,
                                                                                PlaybackController& playback,
                                                                                const QUrl& baseURL, QObject* parent) {
    auto secrets = std::make_shared<ApplicationSecretStore>();
    auto store = std::make_unique<CloudAccountStore>(
        library, playback, baseURL, std::make_shared<NetworkCloudTransport>(), secrets,
        [] { return QDateTime::currentDateTimeUtc(); }, parent);
    // The cached account is restored once the keyring answers; the launch check waits for the same moment
    // and, connected later, runs after this. A keyring that keeps the saved session locked is said in words,
    // and unlocking it later restores the session and runs the same check (and sync) as a launch.
    QObject::connect(secrets.get(), &ApplicationSecretStore::backingChanged, store.get(),
                     [account = store.get(), secrets = secrets.get(),
                      launchAnswered = false](ApplicationSecretStore::Backing backing) mutable {
                         const bool atLaunch = !std::exchange(launchAnswered, true);
                         if (backing == ApplicationSecretStore::Backing::locked) {
                             if (!account->user()) {
                                 account->showSignInAgainMessage(secrets->storageNote() ==
                                                                         ApplicationSecretStore::kLockedSignedOutNote
                                                                     ? ApplicationSecretStore::kLockedSignedOutNote
                                                                     : ApplicationSecretStore::kLockedNote);
                             }
                             return;
                         }
                         if (account->signInAgainMessage() == ApplicationSecretStore::kLockedNote) {
                             account->dismissSignInAgainMessage();
                         }
                         if (!account->user()) {
                             account->restoreCachedAccountIfPossible();
                             if (account->user() && !atLaunch) {
                                 // Runs on by itself and never throws; the store shows how it went.
                                 [[maybe_unused]] auto check = account->refresh();
                             }
                         }
                     });
    // A sign-out the locked keyring has not taken is said where a refused session is, until the keyring takes it.
    QObject::connect(secrets.get(), &ApplicationSecretStore::storageNoteChanged, store.get(),
                     [account = store.get(), secrets = secrets.get()] {
                         const QString& stillSaved = ApplicationSecretStore::kLockedSignedOutNote;
                         if (secrets->storageNote() == stillSaved) {
                             if (!account->user()) {
                                 account->showSignInAgainMessage(stillSaved);
                             }
                         } else if (account->signInAgainMessage() == stillSaved) {
                             account->dismissSignInAgainMessage();
                         }
                     });
    return store;
}

} // namespace quillora
