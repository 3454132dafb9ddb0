#include "account/CloudAccountStoreFactory.h"

#include "cloud/NetworkCloudTransport.h"
#include "platform/SecretServiceStore.h"

#include <QDateTime>

namespace quillora {

std::unique_ptr<CloudAccountStore> CloudAccountStoreFactory::makeForApplication(ScriptLibrary& library,
                                                                                PlaybackController& playback,
                                                                                const QUrl& baseURL, QObject* parent) {
    return std::make_unique<CloudAccountStore>(
        library, playback, baseURL, std::make_shared<NetworkCloudTransport>(), SecretServiceStore::openForApplication(),
        [] { return QDateTime::currentDateTimeUtc(); }, parent);
}

} // namespace quillora
