// A seeded random run of local edits and deletions, edits and deletions on "another device", refused and
// lost replies, and syncs, against the fake service. Afterwards, syncing until quiet must leave no local
// edit lost: each one reached the service or survives in the library, and both sides hold the same scripts.
#include "CancellationError.h"
#include "FakeAccountService.h"
#include "FakeTokenProvider.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "cloud/CloudAPIError.h"
#include "cloud/NetworkCloudTransport.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"

#include <QRandomGenerator>
#include <QTest>

#include <chrono>
#include <memory>
#include <set>

using namespace quillora;
using namespace std::chrono_literals;
using quillora::test::FakeAccountService;
using quillora::test::FakeTokenProvider;
using quillora::test::runTask;
using quillora::test::TempFolder;

namespace {

constexpr auto kClientTimeout = 150ms;
constexpr auto kLostReplyDelay = 400ms;

} // namespace

class TestSyncNoLostEdit : public QObject {
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<FakeAccountService> m_service;
    std::unique_ptr<ScriptLibrary> m_library;
    std::unique_ptr<SyncCoordinator> m_coordinator;
    CloudUser m_user;
    QRandomGenerator m_random;
    int m_serial = 0;
    // The latest text of every local edit still standing (not replaced or deleted here since).
    std::set<QString> m_localEdits;
    // Every text the service has held.
    std::set<QString> m_everOnService;

    [[nodiscard]] QString nextText(const char* kind) { return QStringLiteral("%1-%2").arg(kind).arg(++m_serial); }

    [[nodiscard]] bool chance(double probability) { return m_random.generateDouble() < probability; }

    void noteService() {
        for (const auto& record : m_service->liveScripts(m_user.id)) {
            m_everOnService.insert(record.content);
        }
    }

    void localStep() {
        const auto scripts = m_library->scripts();
        const int action = scripts.isEmpty() ? 0 : m_random.bounded(3);
        if (action == 0) {
            const QString text = nextText("local-new");
            m_library->createScript(text, text);
            m_localEdits.insert(text);
            return;
        }
        const auto& script = scripts[static_cast<qsizetype>(m_random.bounded(static_cast<int>(scripts.size())))];
        m_localEdits.erase(script.content);
        if (action == 1) {
            const QString text = nextText("local-edit");
            m_library->updateScript(script.id, script.title, text);
            m_localEdits.insert(text);
        } else {
            m_library->deleteScript(script.id);
        }
    }

    void serviceStep() {
        const auto live = m_service->liveScripts(m_user.id);
        const int action = live.empty() ? 0 : m_random.bounded(3);
        if (action == 0) {
            m_service->addScript(m_user.id, nextText("there-new"), nextText("there-new"));
        } else {
            const QUuid id = live[static_cast<std::size_t>(m_random.bounded(static_cast<int>(live.size())))].clientID;
            if (action == 1) {
                const QString text = nextText("there-edit");
                m_service->editScript(m_user.id, id, [&](ScriptWire& record) { record.content = text; });
            } else {
                m_service->deleteScript(m_user.id, id);
            }
        }
        noteService();
    }

    void injectFault() {
        const QByteArray path = chance(0.5) ? FakeAccountService::kPullPath : FakeAccountService::kPushPath;
        if (chance(0.5)) {
            m_service->failNext(path, FakeAccountService::detail(503, QStringLiteral("Try again later")));
        } else {
            m_service->delayNext(path, kLostReplyDelay); // processed there, lost here
        }
    }

    // A sync may fail through an injected fault; it must never be cancelled or fail otherwise.
    [[nodiscard]] bool syncOnce(std::optional<SyncOutcome>* outcome = nullptr) {
        const auto result = runTask(m_coordinator->sync());
        noteService();
        if (result.succeeded()) {
            if (outcome) {
                *outcome = *result.value;
            }
            return true;
        }
        const bool expected =
            result.errorAs<CloudAPIError>().has_value() || result.errorAs<CloudTransportError>().has_value();
        if (!expected) {
            qWarning("unexpected sync failure: %s", result.errorText().c_str());
        }
        return expected;
    }

private slots:
    void noLocalEditIsLost_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u}) {
            QTest::addRow("seed %u", seed) << seed;
        }
    }

    void noLocalEditIsLost() {
        QFETCH(quint32, seed);
        m_random.seed(seed);
        m_serial = 0;
        m_localEdits.clear();
        m_everOnService.clear();
        m_folder = std::make_unique<TempFolder>();
        m_service = std::make_unique<FakeAccountService>();
        QVERIFY(m_service->listen());
        m_user = m_service->addUser(QStringLiteral("ada@example.com"));
        const auto tokens = m_service->issueTokens(m_user.id);
        const CloudSessionSnapshot session{1, m_user.id, tokens.accessToken, tokens.refreshToken};
        m_library = std::make_unique<ScriptLibrary>(m_folder->path());
        m_library->useAccountScope(m_user.id);
        auto http = std::make_shared<CloudHTTPRequester>(m_service->baseURL(),
                                                         std::make_shared<NetworkCloudTransport>(kClientTimeout),
                                                         std::make_shared<FakeTokenProvider>(session));
        m_coordinator = std::make_unique<SyncCoordinator>(
            AccessAPI{http, session}, m_library.get(), SyncCoordinator::AccountEpoch{m_user.id, 1},
            m_library->directory(m_user.id), [] { return true; }, [](const SettingsWire&) {});

        // Local edits also land while a request is under way, after the service has handled it.
        bool editInFlight = false;
        const QObject guard; // ends the connection with this test
        connect(&m_service->server(), &test::LocalHttpServer::requestReceived, &guard, [&] {
            if (editInFlight) {
                editInFlight = false;
                localStep();
            }
        });

        for (int step = 0; step < 30; ++step) {
            const int localSteps = m_random.bounded(3);
            for (int i = 0; i < localSteps; ++i) {
                localStep();
            }
            if (chance(0.4)) {
                serviceStep();
            }
            if (chance(0.2)) {
                injectFault();
            }
            editInFlight = chance(0.3);
            QVERIFY(syncOnce());
            editInFlight = false;
        }

        // Sync until quiet, without faults: every pending change out, nothing left to apply.
        bool quiet = false;
        for (int round = 0; round < 8 && !quiet; ++round) {
            std::optional<SyncOutcome> outcome;
            QVERIFY(syncOnce(&outcome));
            quiet = outcome == SyncOutcome::upToDate && m_library->pendingScripts().isEmpty() &&
                    m_library->pendingTombstones().isEmpty();
        }
        QVERIFY2(quiet, "the sync never came to rest");

        std::set<QString> inLibrary;
        for (const auto& script : m_library->scripts()) {
            inLibrary.insert(script.content);
        }
        for (const auto& edit : m_localEdits) {
            QVERIFY2(m_everOnService.count(edit) || inLibrary.count(edit), qPrintable(QStringLiteral("lost: ") + edit));
        }

        std::map<QUuid, std::pair<QString, std::int64_t>> local;
        for (const auto& script : m_library->scripts()) {
            local[script.id] = {script.content, script.version};
        }
        std::map<QUuid, std::pair<QString, std::int64_t>> remote;
        for (const auto& record : m_service->liveScripts(m_user.id)) {
            remote[record.clientID] = {record.content, record.version};
        }
        QVERIFY(local == remote);
    }

    void cleanup() {
        m_coordinator.reset();
        m_library.reset();
        m_service.reset();
        m_folder.reset();
    }
};

QTEST_GUILESS_MAIN(TestSyncNoLostEdit)
#include "tst_syncnolostedit.moc"
