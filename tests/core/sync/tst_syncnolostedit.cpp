// A seeded random run of local edits and deletions, edits and deletions on "another device", refused
// requests, requests the service applied but whose replies were lost, changes saved while a request is on the
// wire, and syncs, against the fake service. Afterwards, syncing until quiet must leave no local edit lost
// (each one reached the service or survives in the library), both sides holding the same scripts, no text
// under two scripts, and no recovered copy or undone deletion unless another device changed that script.
//
// QUILLORA_SYNC_SEEDS=N runs seeds 1...N instead of the few a normal run takes.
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
#include <map>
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
const QString kRecovered = QStringLiteral(" (Recovered local edit)");

} // namespace

class TestSyncNoLostEdit : public QObject {
    Q_OBJECT

    // A text the user wrote here: the script it went into and the service version that script was based on.
    struct LocalWrite {
        QUuid id;
        std::int64_t base = 0;
    };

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
    std::map<QString, LocalWrite> m_writes;
    // Scripts deleted here, with the version each deletion was based on.
    std::map<QUuid, std::int64_t> m_deletions;
    // The highest version another device gave each script.
    std::map<QUuid, std::int64_t> m_changedThere;
    // Scripts made here or there, and the recovered copies already looked at.
    std::set<QUuid> m_knownScripts;
    QStringList m_problems;

    [[nodiscard]] QString nextText(const char* kind) { return QStringLiteral("%1-%2").arg(kind).arg(++m_serial); }

    [[nodiscard]] bool chance(double probability) { return m_random.generateDouble() < probability; }

    [[nodiscard]] bool changedThereSince(const QUuid& id, std::int64_t base) const {
        const auto it = m_changedThere.find(id);
        return it != m_changedThere.end() && it->second > base;
    }

    void noteService() {
        for (const auto& record : m_service->liveScripts(m_user.id)) {
            m_everOnService.insert(record.content);
        }
    }

    // A script the library holds that neither side made is a recovered copy. It holds a text written here,
    // which needs a change on another device to that script that this side had not seen.
    void checkNewRecoveredCopies() {
        for (const auto& script : m_library->scripts()) {
            if (!m_knownScripts.insert(script.id).second) {
                continue;
            }
            const auto write = m_writes.find(script.content);
            if (!script.title.endsWith(kRecovered) || write == m_writes.end() ||
                !changedThereSince(write->second.id, write->second.base)) {
                m_problems.append(QStringLiteral("recovered without a conflict: ") + script.content);
            }
        }
    }

    void localStep() {
        checkNewRecoveredCopies(); // before the step may change one
        const auto scripts = m_library->scripts();
        const int action = scripts.isEmpty() ? 0 : m_random.bounded(3);
        if (action == 0) {
            const QString text = nextText("local-new");
            const QUuid id = m_library->createScript(text, text);
            m_knownScripts.insert(id);
            m_writes[text] = {id, 0};
            m_localEdits.insert(text);
            return;
        }
        const auto& script = scripts[static_cast<qsizetype>(m_random.bounded(static_cast<int>(scripts.size())))];
        m_localEdits.erase(script.content);
        if (action == 1) {
            const QString text = nextText("local-edit");
            m_library->updateScript(script.id, script.title, text);
            m_writes[text] = {script.id, script.version};
            m_localEdits.insert(text);
        } else {
            m_library->deleteScript(script.id);
            m_deletions[script.id] = script.version;
        }
    }

    void serviceStep() {
        const auto live = m_service->liveScripts(m_user.id);
        const int action = live.empty() ? 0 : m_random.bounded(3);
        if (action == 0) {
            m_knownScripts.insert(
                m_service->addScript(m_user.id, nextText("there-new"), nextText("there-new")).clientID);
        } else {
            const QUuid id = live[static_cast<std::size_t>(m_random.bounded(static_cast<int>(live.size())))].clientID;
            const ScriptWire changed =
                action == 1
                    ? m_service->editScript(
                          m_user.id, id, [text = nextText("there-edit")](ScriptWire& record) { record.content = text; })
                    : m_service->deleteScript(m_user.id, id);
            m_changedThere[id] = changed.version;
        }
        noteService();
    }

    void injectFault() {
        // Pushes more often than pulls: a lost push reply is the one that leaves the two sides apart.
        const QByteArray path = chance(0.3) ? FakeAccountService::kPullPath : FakeAccountService::kPushPath;
        if (chance(0.4)) {
            m_service->failNext(path, FakeAccountService::detail(503, QStringLiteral("Try again later")));
        } else {
            m_service->delayNext(path, kLostReplyDelay); // applied there, lost here
        }
    }

    // A sync may fail through an injected fault; it must never be cancelled or fail otherwise.
    [[nodiscard]] bool syncOnce(std::optional<SyncOutcome>* outcome = nullptr) {
        const auto result = runTask(m_coordinator->sync());
        noteService();
        checkNewRecoveredCopies();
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

    void start(quint32 seed) {
        m_random.seed(seed);
        m_serial = 0;
        m_localEdits.clear();
        m_everOnService.clear();
        m_writes.clear();
        m_deletions.clear();
        m_changedThere.clear();
        m_knownScripts.clear();
        m_problems.clear();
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
    }

private slots:
    void noLocalEditIsLost_data() {
        QTest::addColumn<quint32>("seed");
        const quint32 seeds = qEnvironmentVariableIsSet("QUILLORA_SYNC_SEEDS")
                                  ? static_cast<quint32>(qEnvironmentVariableIntValue("QUILLORA_SYNC_SEEDS"))
                                  : 5;
        for (quint32 seed = 1; seed <= seeds; ++seed) {
            QTest::addRow("seed %u", seed) << seed;
        }
    }

    void noLocalEditIsLost() {
        QFETCH(quint32, seed);
        start(seed);
        if (QTest::currentTestFailed()) {
            return;
        }

        // Local changes also land while a request is on the wire, after the service has handled it.
        bool changeDuringPull = false;
        bool changeDuringPush = false;
        const QObject guard; // ends the connection with this test
        connect(&m_service->server(), &test::LocalHttpServer::requestReceived, &guard, [&](int index) {
            const QByteArray path = m_service->requests().at(index).path;
            if (path == FakeAccountService::kPullPath && changeDuringPull) {
                changeDuringPull = false;
                localStep();
            } else if (path == FakeAccountService::kPushPath && changeDuringPush) {
                changeDuringPush = false;
                localStep();
            }
        });

        for (int step = 0; step < 30; ++step) {
            const int localSteps = m_random.bounded(3);
            for (int i = 0; i < localSteps; ++i) {
                localStep();
            }
            if (chance(0.3)) {
                serviceStep();
            }
            if (chance(0.3)) {
                injectFault();
            }
            changeDuringPull = chance(0.15);
            changeDuringPush = chance(0.4);
            QVERIFY(syncOnce());
            changeDuringPull = false;
            changeDuringPush = false;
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
            QVERIFY2(inLibrary.insert(script.content).second, qPrintable(QStringLiteral("twice: ") + script.content));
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

        // A deletion made here that did not last needs a change on another device that this side had not seen.
        for (const auto& script : m_library->scripts()) {
            if (const auto deletion = m_deletions.find(script.id); deletion != m_deletions.end()) {
                QVERIFY2(changedThereSince(script.id, deletion->second),
                         qPrintable(QStringLiteral("deletion undone: ") + script.content));
            }
        }
        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QStringLiteral("; "))));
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
