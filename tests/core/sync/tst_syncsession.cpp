// Syncs under the account store's session against the fake service: the shared token refresh after a 401,
// a refused refresh, and a local sign-out while a pull is under way.
#include "CancellationError.h"
#include "FakeAccountService.h"
#include "ObservingTransport.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "cloud/CloudAPIError.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "cloud/NetworkCloudTransport.h"
#include "cloud/SecretKey.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "sync/SyncCoordinator.h"
#include "json/CloudJSON.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace quillora;
using quillora::test::FakeAccountService;
using quillora::test::Outcome;
using quillora::test::runTask;
using quillora::test::TempFolder;

// Every test starts with a signed-in user, tokens stored for that user, and a coordinator made for
// that session. Qt Test calls init before and cleanup after each test function, so accounts,
// scripts and request counts start afresh.
class TestSyncSession : public QObject {
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<FakeAccountService> m_service;
    std::unique_ptr<ScriptLibrary> m_library;
    std::unique_ptr<PlaybackController> m_playback;
    // Shared with the store, so that a test can see which tokens the store has kept, renewed or
    // removed.
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<CloudAccountStore> m_store;
    // Belongs to the session that was current when it was made. A sign-out does not replace it,
    // which is what the last test relies on.
    std::shared_ptr<SyncCoordinator> m_coordinator;
    std::shared_ptr<test::ObservingTransport> m_transport;
    CloudUser m_user;

    // A coordinator for the store's current epoch, made the way the store makes one.
    [[nodiscard]] std::shared_ptr<SyncCoordinator> makeCoordinator() {
        // Needs a signed-in user, since user() is dereferenced. The id and the generation together
        // name one session; the id alone could not tell two sessions of the same user apart.
        const SyncCoordinator::AccountEpoch epoch{m_store->user()->id, m_store->generation()};
        // The check below may be called after the store or the library is gone. A QPointer then
        // reads as null, where a plain pointer would dangle.
        const QPointer<CloudAccountStore> store(m_store.get());
        const QPointer<ScriptLibrary> library(m_library.get());
        // The requests are bound to the tokens as they are now, and settings that a sync hands
        // over are ignored.
        return std::make_shared<SyncCoordinator>(
            m_store->api().bound(m_store->tokenSnapshot()), m_library.get(), epoch, m_library->directory(epoch.userID),
            [store, library, epoch] {
                // The sync is current while both objects live, the same user is signed in under
                // the same generation, and the library shows that user's account. One failed
                // condition is enough to end it. The null checks come first because the later ones
                // dereference.
                return store && library && store->user() && store->user()->id == epoch.userID &&
                       store->generation() == epoch.generation && library->accountID() == epoch.userID;
            },
            [](const SettingsWire&) {});
    }

    // Lies at the top of the library folder. The sign-out test compares it byte by byte to show
    // that a late reply leaves it alone.
    [[nodiscard]] QString guestFile() const { return QDir(m_folder->path()).filePath(QStringLiteral("library.json")); }

private slots:
    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_service = std::make_unique<FakeAccountService>();
        QVERIFY(m_service->listen());
        m_user = m_service->addUser(QStringLiteral("ada@example.com"));
        const auto tokens = m_service->issueTokens(m_user.id);
        // The secrets must be complete before the store is built, because the store takes its
        // session from them while it is constructed.
        m_secrets = std::make_shared<MemorySecretStore>();
        m_secrets->setString(tokens.accessToken, SecretKey::accessToken);
        m_secrets->setString(tokens.refreshToken, SecretKey::refreshToken);
        m_secrets->setString(QString::fromUtf8(CloudJSON::serialize(m_user.toJson())), SecretKey::cachedUser);
        m_library = std::make_unique<ScriptLibrary>(m_folder->path());
        m_playback = std::make_unique<PlaybackController>();
        // The stored session signs the user in at once.
        m_transport = std::make_shared<test::ObservingTransport>(std::make_shared<NetworkCloudTransport>());
        m_store = std::make_unique<CloudAccountStore>(*m_library, *m_playback, m_service->baseURL(), m_transport,
                                                      m_secrets, [] { return QDateTime::currentDateTimeUtc(); });
        // makeCoordinator dereferences the user, so a failed sign-in has to stop the setup here.
        QVERIFY(m_store->user().has_value());
        QCOMPARE(m_library->accountID(), std::optional(m_user.id));
        m_coordinator = makeCoordinator();
    }

    // The store was built over the library and the playback, so it goes before them. The service
    // goes after the objects that send it requests, and the folder goes last because the library
    // keeps its files there.
    void cleanup() {
        m_coordinator.reset();
        m_store.reset();
        m_playback.reset();
        m_library.reset();
        m_service.reset();
        m_folder.reset();
    }

    void expiredAccessTokenIsRefreshedOnceForEveryRefusedRequest() {
        // One script exists just at the service and one just in the library, so a full sync has to
        // pull and push.
        m_service->addScript(m_user.id, QStringLiteral("Talk"), QStringLiteral("First"));
        const QUuid draft = m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Offline words"));
        m_service->expireAccessTokens(m_user.id);

        // A sync and an account check, both refused under the same session before the refresh answers.
        const auto refreshHeld = m_service->holdNext(FakeAccountService::kRefreshPath);
        int refused = 0;
        m_transport->setOnResponse(
            [&](const CloudRequest&, const CloudResponse& response) { refused += response.httpStatus == 401 ? 1 : 0; });
        Outcome<SyncOutcome> synced;
        Outcome<CloudUser> checked;
        const auto both = [&]() -> QCoro::Task<void> {
            // QCoro tasks start when they are created, so both requests are under way before the
            // first co_await. Awaiting the sync before creating the check would run them one after
            // the other.
            auto sync = test::detail::capture(m_coordinator->sync(), &synced);
            auto check = test::detail::capture(m_store->api().bound(m_store->tokenSnapshot()).currentUser(), &checked);
            co_await std::move(sync);
            co_await std::move(check);
        };
        auto running = both();
        // Both refusals have reached the requester while the one refresh is held.
        QTRY_COMPARE(refused, 2);
        QTRY_COMPARE(m_service->requestCount(FakeAccountService::kRefreshPath), 1);
        // The gate opens after both refusals have been counted. Opened earlier, the second request
        // might be sent with the new token, and two refusals sharing one refresh would not be
        // tested.
        refreshHeld->open();
        QCoro::waitFor(std::move(running));

        QVERIFY2(synced.succeeded(), synced.errorText().c_str());
        QCOMPARE(*synced.value, SyncOutcome::pushed);
        QVERIFY2(checked.succeeded(), checked.errorText().c_str());
        QCOMPARE(m_service->requestCount(FakeAccountService::kRefreshPath), 1);
        QCOMPARE(m_service->requestCount(FakeAccountService::kMePath), 2);   // refused, then repeated once
        QCOMPARE(m_service->requestCount(FakeAccountService::kPullPath), 3); // refused, repeated, second pull
        // The push follows a pull that has succeeded with the new token, so it is not refused and
        // needs no repeat.
        QCOMPARE(m_service->requestCount(FakeAccountService::kPushPath), 1);
        QCOMPARE(m_service->script(m_user.id, draft)->content, QStringLiteral("Offline words"));
        // The local draft and the script pulled from the service.
        QCOMPARE(m_library->scripts().size(), 2);
        // The renewed tokens are the stored ones; the session itself stays.
        QCOMPARE(m_store->tokenSnapshot().generation, m_coordinator->epoch().generation);
        // The service drops a refresh token once it is used, so a stored token that is still valid
        // must be the renewed one.
        QVERIFY(m_service->isRefreshTokenValid(*m_secrets->string(SecretKey::refreshToken)));
    }

    void refusedRefreshFailsTheSyncAndForgetsTheTokens() {
        m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Offline words"));
        m_service->expireAccessTokens(m_user.id);
        // With the access tokens expired and the refresh tokens gone, the 401 on the first request
        // cannot be repaired.
        m_service->revokeRefreshTokens(m_user.id);

        const auto outcome = runTask(m_coordinator->sync());
        const auto error = outcome.errorAs<CloudAPIError>();
        QVERIFY2(error.has_value(), outcome.errorText().c_str());
        QCOMPARE(error->status(), 401);
        // A refused refresh is not tried again, and the sync ends before it gets to the push.
        QCOMPARE(m_service->requestCount(FakeAccountService::kRefreshPath), 1);
        QCOMPARE(m_service->requestCount(FakeAccountService::kPushPath), 0);
        QVERIFY(!m_secrets->string(SecretKey::accessToken).has_value());
        QVERIFY(!m_secrets->string(SecretKey::refreshToken).has_value());
        // The tokens are forgotten but the offline work is not: the draft still waits for a later
        // sync.
        QCOMPARE(m_library->pendingScripts().size(), 1);
    }

    void signOutDuringThePullStopsTheSync() {
        m_service->addScript(m_user.id, QStringLiteral("Talk"), QStringLiteral("First"));
        m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        // The service works out its reply before the gate holds it back, so the pulled script is
        // already on its way when the user signs out.
        const auto gate = m_service->holdNext(FakeAccountService::kPullPath);

        Outcome<SyncOutcome> outcome;
        bool ended = false;
        // Started without waiting for its end, because the sign-out has to happen while the sync
        // is running.
        test::startTask(m_coordinator->sync(), &outcome, &ended);
        QTRY_COMPARE(m_service->requestCount(FakeAccountService::kPullPath), 1);

        // Asked for before the sign-out, while the account's session is still in place.
        const QString stateFile = m_coordinator->stateFilePath();
        m_store->signOutLocally(m_store->sessionBinding());
        QCOMPARE(m_library->accountID(), std::nullopt);
        // Taken after the sign-out and before the gate opens, so that anything the late reply
        // writes shows up as a difference.
        const QByteArray guestBefore = test::readFile(guestFile());
        const auto guestScripts = m_library->scripts();
        gate->open();
        QTRY_VERIFY(ended);

        // The sync must end as cancelled, not as a success and not as an error from the service.
        QVERIFY2(outcome.errorAs<CancellationError>().has_value(), outcome.errorText().c_str());
        QCOMPARE(m_service->requestCount(FakeAccountService::kPushPath), 0);
        QVERIFY(m_library->scripts() == guestScripts);
        QCOMPARE(test::readFile(guestFile()), guestBefore);
        // No sync state may be left on disk for the session that was given up.
        QVERIFY(!QFileInfo::exists(stateFile));
    }
};

QTEST_GUILESS_MAIN(TestSyncSession)
#include "tst_syncsession.moc"
