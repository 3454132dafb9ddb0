#pragma once

#include "cloud/CloudAccountStore.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace quillora {

// Builds the account store the application runs with.
class CloudAccountStoreFactory {
public:
    CloudAccountStoreFactory() = delete;

    // The store over the network transport, the desktop's Secret Service (or, when none answers, secrets kept
    // in memory for this run) and the system clock. It starts signed out and restores the cached account once
    // the Secret Service has answered (ApplicationSecretStore), without holding up the first window.
    [[nodiscard]] static std::unique_ptr<CloudAccountStore> makeForApplication(ScriptLibrary& library,
                                                                               PlaybackController& playback,
                                                                               const QUrl& baseURL,
                                                                               QObject* parent = nullptr);
};

} // namespace quillora
