#pragma once

#include "FakeAccountService.h"
#include "ManualTime.h"
#include "TestSupport.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace quillora::test {

// An account store as the application builds it, talking to a fake account service over loopback: its own
// temporary library folder, an in-memory secret store, and a clock and timers that move only on advance().
// Members are public: tests reach in as the application's other parts would.
struct AccountStoreFixture {
    TempFolder folder;
    // Starts at the current second: the service keeps the real clock, and its dates must not run behind the
    // library's.
    ManualTime time{QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC)};
    FakeAccountService service;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::unique_ptr<ScriptLibrary> library;
    std::unique_ptr<PlaybackController> playback;
    std::unique_ptr<CloudAccountStore> store;

    AccountStoreFixture();
    ~AccountStoreFixture();

    // A new store over the same library, playback and secrets, as at the next launch (the previous is dropped).
    CloudAccountStore& makeStore(std::shared_ptr<CloudTransporting> transport = {});
    // Tokens and cached user stored as a sign-in would leave them; the cached user may be another than the
    // tokens' owner.
    void storeSession(const CloudTokenResponse& tokens, const std::optional<CloudUser>& cachedUser);
    // The whole browser sign-in against the service: start URL, the service's redirect, the callback check,
    // then completeSignIn. Runs to its end and rethrows its failure.
    QCoro::Task<void> signInThroughBrowser(QString provider, bool linking);
    // "Synced " and the fixture clock's time, as the store shows it.
    [[nodiscard]] QString syncedNow() const;
};

} // namespace quillora::test
