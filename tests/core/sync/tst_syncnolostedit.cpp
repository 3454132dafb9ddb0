// A seeded random run of two devices signed in to one account against the fake service: edits and deletions on
// each, refused requests, requests the service applied but whose replies were lost (several in a row), pulls
// that fail after an accepted push, pushes that reach the service only after the next pull, changes saved while
// a request is on the wire, and syncs. Afterwards, syncing both until quiet must leave no local edit lost (each
// one reached the service or survives in a library), every library holding what the service holds, no text
// under two scripts, and no recovered copy or undone deletion unless both devices really changed that script.
// In half the runs both devices start from copies of one guest library (a restored backup, a copied home
// folder) and each adds its guest scripts to the account at a random step, so the same ids reach the service
// from both. Recovered copies of a text the service already held are counted and logged: a write applied
// unanswered and then changed on the other device cannot be told from a real concurrent edit.
//
// A device may also have edited a guest script while signed out: that edit reaches the account when the device
// adds its guest scripts, unless the account deleted that script before.
//
// QUILLORA_SYNC_SEEDS=N runs N seeds instead of the few a normal run takes, from QUILLORA_SYNC_FIRST_SEED
// (1 when not set); QUILLORA_SYNC_COPIED=1 starts every run from a copied guest library.
#include "FakeAccountService.h"
#include "FakeTokenProvider.h"
#include "SyncSides.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "cloud/CloudAPIError.h"
#include "cloud/NetworkCloudTransport.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace quillora;
using quillora::test::FakeAccountService;
using quillora::test::FakeTokenProvider;
using quillora::test::runTask;
namespace syncsides = quillora::test::syncsides;
using quillora::test::TempFolder;

class TestSyncNoLostEdit : public QObject {
    Q_OBJECT

    struct Device {
        std::unique_ptr<TempFolder> folder;
        std::unique_ptr<ScriptLibrary> library;
        std::unique_ptr<SyncCoordinator> coordinator;
        QByteArray authorization;
        // The latest text of every local edit still standing (not replaced or deleted here since).
        std::set<QString> localEdits;
        // An edit made to a guest script while signed out, by script.
        std::map<QUuid, QString> guestEdits;
    };

    // A change made on one device: the script and the service version that device's copy was at.
    struct LocalChange {
        int device = 0;
        QUuid id;
        std::int64_t base = 0;
    };

    std::unique_ptr<FakeAccountService> m_service;
    // Both devices' requests: lost answers are met in the order the service queued them, whichever device asks.
    std::shared_ptr<test::ObservingTransport> m_transport;
    std::array<Device, 2> m_devices;
    CloudUser m_user;
    QRandomGenerator m_random;
    int m_serial = 0;
    // Every text the service has held.
    std::set<QString> m_everOnService;
    std::map<QString, LocalChange> m_writes;
    std::vector<LocalChange> m_deletions;
    // Per device, the highest service version its writes gave each script.
    std::array<std::map<QUuid, std::int64_t>, 2> m_changedBy;
    // The service versions already put down to a device.
    std::map<QUuid, std::int64_t> m_versionsSeen;
    // Scripts made on a device, and the recovered copies already looked at.
    std::set<QUuid> m_knownScripts;
    // The device whose push the service holds back, if any.
    std::optional<int> m_deferredFrom;
    QStringList m_problems;
    // The guest library both devices were copied from (empty when the run has none), its scripts' texts by id,
    // and per device the step at which it adds them to the account.
    QByteArray m_guestFile;
    std::map<QString, QUuid> m_guestTexts;
    std::array<int, 2> m_adoptAt{};
    // Recovered copies of a text the service had already held: of a device's own write, of a guest script's text.
    int m_copiesOfOwnDeliveredWrites = 0;
    int m_copiesOfOwnDeliveredNewScripts = 0;
    int m_copiesOfDeliveredGuestTexts = 0;

    [[nodiscard]] QString nextText(const char* kind, int device) {
        return QStringLiteral("%1-%2-%3").arg(kind).arg(device).arg(++m_serial);
    }

    [[nodiscard]] bool chance(double probability) { return m_random.generateDouble() < probability; }

    [[nodiscard]] int deviceOf(const test::RecordedRequest& request) const {
        return request.header("authorization") == m_devices[1].authorization ? 1 : 0;
    }

    // Whether the other device wrote the script after the version a change was based on.
    [[nodiscard]] bool changedElsewhereSince(const LocalChange& change) const {
        const auto& other = m_changedBy[static_cast<std::size_t>(1 - change.device)];
        const auto it = other.find(change.id);
        return it != other.end() && it->second > change.base;
    }

    // The service versions that rose since the last look are the device's writes.
    void creditWrites(int device) {
        for (const auto& record : m_service->account(m_user.id).scripts) {
            auto& seen = m_versionsSeen[record.clientID];
            if (record.version > seen) {
                seen = record.version;
                m_changedBy[static_cast<std::size_t>(device)][record.clientID] = record.version;
            }
            if (!record.isDeletion()) {
                m_everOnService.insert(record.content);
            }
        }
    }

    void applyLatePush() {
        if (m_deferredFrom) {
            m_service->applyDeferred();
            creditWrites(*m_deferredFrom);
            m_deferredFrom.reset();
        }
    }

    // A script a library holds that no device made is a recovered copy. It holds a text written on that
    // device, which needs a change on the other device to that script that this one had not seen.
    void checkNewRecoveredCopies(int device) {
        for (const auto& script : m_devices[static_cast<std::size_t>(device)].library->scripts()) {
            if (!m_knownScripts.insert(script.id).second) {
                continue;
            }
            std::optional<LocalChange> write;
            const bool delivered = m_everOnService.count(script.content) > 0;
            if (const auto guest = m_guestTexts.find(script.content); guest != m_guestTexts.end()) {
                m_copiesOfDeliveredGuestTexts += delivered ? 1 : 0;
                write = LocalChange{device, guest->second, 0};
            } else if (const auto made = m_writes.find(script.content); made != m_writes.end()) {
                write = made->second;
                m_copiesOfOwnDeliveredWrites += delivered ? 1 : 0;
                m_copiesOfOwnDeliveredNewScripts += delivered && write->base == 0 ? 1 : 0;
            }
            if (!script.title.endsWith(syncsides::kRecoveredSuffix) || !write || write->device != device ||
                !changedElsewhereSince(*write)) {
                m_problems.append(QStringLiteral("recovered without a conflict: ") + script.content);
            }
        }
    }

    void localStep(int device) {
        checkNewRecoveredCopies(device); // before the step may change one
        auto& here = m_devices[static_cast<std::size_t>(device)];
        const auto scripts = here.library->scripts();
        const int action = scripts.isEmpty() ? 0 : m_random.bounded(3);
        if (action == 0) {
            const QString text = nextText("new", device);
            const QUuid id = here.library->createScript(text, text);
            m_knownScripts.insert(id);
            m_writes[text] = {device, id, 0};
            here.localEdits.insert(text);
            return;
        }
        const auto& script = scripts[static_cast<qsizetype>(m_random.bounded(static_cast<int>(scripts.size())))];
        here.localEdits.erase(script.content);
        if (action == 1) {
            const QString text = nextText("edit", device);
            here.library->updateScript(script.id, script.title, text);
            m_writes[text] = {device, script.id, script.version};
            here.localEdits.insert(text);
        } else {
            here.library->deleteScript(script.id);
            m_deletions.push_back({device, script.id, script.version});
        }
    }

    void adoptGuestScripts(int device) {
        auto& here = m_devices[static_cast<std::size_t>(device)];
        checkNewRecoveredCopies(device);
        const auto before = here.library->scripts();
        for (const auto& [id, text] : here.guestEdits) {
            const auto& tombstones = here.library->tombstones();
            if (std::none_of(tombstones.cbegin(), tombstones.cend(),
                             [&id](const ScriptTombstone& tombstone) { return tombstone.id == id; })) {
                here.localEdits.insert(text);
            }
        }
        here.library->adoptGuestScripts();
        if (here.library->hasGuestScripts()) {
            m_problems.append(QStringLiteral("guest scripts still offered once added"));
        }
        for (const auto& script : here.library->scripts()) {
            if (!before.contains(script)) {
                m_knownScripts.insert(script.id);
                here.localEdits.insert(script.content);
            }
        }
    }

    void injectFault() {
        switch (m_random.bounded(6)) {
        case 0:
            m_service->failNext(FakeAccountService::kPullPath, FakeAccountService::detail(503, "Try again later"));
            break;
        case 1:
            m_service->loseReplyNext(FakeAccountService::kPullPath);
            break;
        case 2:
            m_service->failNext(FakeAccountService::kPushPath, FakeAccountService::detail(503, "Try again later"));
            break;
        case 3:
            // Lost several times in a row.
            for (int i = m_random.bounded(1, 4); i > 0; --i) {
                m_service->loseReplyNext(FakeAccountService::kPushPath);
            }
            break;
        case 4:
            m_failPullAfterPush = true;
            break;
        default:
            // One push at a time is held back, so that its late arrival is put down to the right device.
            if (!m_deferredFrom && m_service->deferredCount() == 0 &&
                m_service->queuedFaults(FakeAccountService::kPushPath) == 0) {
                m_service->deferNext(FakeAccountService::kPushPath);
            }
            break;
        }
    }

    bool m_failPullAfterPush = false;
    bool m_changeDuringPull = false;
    bool m_changeDuringPush = false;

    // A sync may fail through an injected fault; it must never be cancelled or fail otherwise.
    [[nodiscard]] bool syncOnce(int device, std::optional<SyncOutcome>* outcome = nullptr) {
        const auto result = runTask(m_devices[static_cast<std::size_t>(device)].coordinator->sync());
        creditWrites(device);
        checkNewRecoveredCopies(device);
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

    void onRequest(int index) {
        const auto& request = m_service->requests().at(index);
        const int device = deviceOf(request);
        if (request.path == FakeAccountService::kPullPath) {
            // A push held back reaches the service between this sync's pull and its push.
            if (m_deferredFrom && chance(0.5)) {
                applyLatePush();
            }
            if (m_changeDuringPull) {
                m_changeDuringPull = false;
                localStep(device);
            }
            return;
        }
        if (request.path != FakeAccountService::kPushPath) {
            return;
        }
        creditWrites(device);
        if (!m_deferredFrom && m_service->deferredCount() > 0) {
            m_deferredFrom = device;
        }
        if (m_failPullAfterPush) {
            m_failPullAfterPush = false;
            m_service->failNext(FakeAccountService::kPullPath, FakeAccountService::detail(500, "Internal error"));
        }
        if (m_changeDuringPush) {
            m_changeDuringPush = false;
            localStep(device);
        }
    }

    void startDevice(Device& device, const CloudSessionSnapshot& session) {
        device.folder = std::make_unique<TempFolder>();
        if (!m_guestFile.isEmpty()) {
            device.folder->write(QStringLiteral("library.json"), m_guestFile);
        }
        device.library = std::make_unique<ScriptLibrary>(device.folder->path());
        if (!m_guestFile.isEmpty() && chance(0.3)) {
            const int index = &device == &m_devices[1] ? 1 : 0;
            const auto guest = device.library->scripts();
            const auto& script = guest[static_cast<qsizetype>(m_random.bounded(static_cast<int>(guest.size())))];
            const QString text = nextText("guestedit", index);
            device.library->updateScript(script.id, script.title, text);
            device.guestEdits[script.id] = text;
            m_writes[text] = {index, script.id, 0};
        }
        device.library->useAccountScope(m_user.id);
        device.authorization = "Bearer " + session.accessToken->toUtf8();
        auto http = std::make_shared<CloudHTTPRequester>(m_service->baseURL(), m_transport,
                                                         std::make_shared<FakeTokenProvider>(session));
        device.coordinator = std::make_unique<SyncCoordinator>(
            AccessAPI{http, session}, device.library.get(), SyncCoordinator::AccountEpoch{m_user.id, 1},
            device.library->directory(m_user.id), [] { return true; }, [](const SettingsWire&) {});
    }

    void start(quint32 seed) {
        m_random.seed(seed);
        m_serial = 0;
        m_everOnService.clear();
        m_writes.clear();
        m_deletions.clear();
        m_changedBy = {};
        m_versionsSeen.clear();
        m_knownScripts.clear();
        m_deferredFrom.reset();
        m_problems.clear();
        m_failPullAfterPush = m_changeDuringPull = m_changeDuringPush = false;
        m_guestFile.clear();
        m_guestTexts.clear();
        m_adoptAt = {-1, -1};
        m_copiesOfOwnDeliveredWrites = m_copiesOfOwnDeliveredNewScripts = m_copiesOfDeliveredGuestTexts = 0;
        const bool copied = chance(0.5);
        if (copied || qEnvironmentVariableIntValue("QUILLORA_SYNC_COPIED") == 1) {
            TempFolder original;
            {
                ScriptLibrary guest(original.path());
                for (const auto& sample : guest.scripts()) {
                    guest.deleteScript(sample.id);
                }
                for (int i = m_random.bounded(1, 4); i > 0; --i) {
                    const QString text = nextText("guest", 0);
                    m_guestTexts[text] = guest.createScript(text, text);
                }
            }
            m_guestFile = test::readFile(original.filePath(QStringLiteral("library.json")));
            m_adoptAt = {m_random.bounded(20), m_random.bounded(20)};
        }
        m_service = std::make_unique<FakeAccountService>();
        QVERIFY(m_service->listen());
        m_transport = m_service->clientTransport();
        m_user = m_service->addUser(QStringLiteral("ada@example.com"));
        for (auto& device : m_devices) {
            const auto tokens = m_service->issueTokens(m_user.id);
            startDevice(device, CloudSessionSnapshot{1, m_user.id, tokens.accessToken, tokens.refreshToken});
        }
        connect(&m_service->server(), &test::LocalHttpServer::requestReceived, m_service.get(),
                [this](int index) { onRequest(index); });
    }

private slots:
    void noLocalEditIsLost_data() {
        QTest::addColumn<quint32>("seed");
        const quint32 first = qEnvironmentVariableIsSet("QUILLORA_SYNC_FIRST_SEED")
                                  ? static_cast<quint32>(qEnvironmentVariableIntValue("QUILLORA_SYNC_FIRST_SEED"))
                                  : 1;
        const quint32 seeds = qEnvironmentVariableIsSet("QUILLORA_SYNC_SEEDS")
                                  ? static_cast<quint32>(qEnvironmentVariableIntValue("QUILLORA_SYNC_SEEDS"))
                                  : 4;
        for (quint32 seed = first; seed < first + seeds; ++seed) {
            QTest::addRow("seed %u", seed) << seed;
        }
    }

    void noLocalEditIsLost() {
        QFETCH(quint32, seed);
        start(seed);
        if (QTest::currentTestFailed()) {
            return;
        }

        for (int step = 0; step < 40; ++step) {
            for (int each = 0; each < 2; ++each) {
                if (m_adoptAt[static_cast<std::size_t>(each)] == step) {
                    adoptGuestScripts(each);
                }
            }
            const int device = m_random.bounded(2);
            for (int i = m_random.bounded(3); i > 0; --i) {
                localStep(device);
            }
            if (chance(0.3)) {
                localStep(1 - device);
            }
            if (chance(0.4)) {
                injectFault();
            }
            m_changeDuringPull = chance(0.15);
            m_changeDuringPush = chance(0.4);
            QVERIFY(syncOnce(device));
            m_changeDuringPull = m_changeDuringPush = m_failPullAfterPush = false;
            if (m_deferredFrom && chance(0.2)) {
                applyLatePush();
            }
        }
        // A push held back arrives now, before the last rounds.
        applyLatePush();

        // Sync both until quiet, without faults: every pending change out, nothing left to apply. Faults queued
        // and not met yet may still fail a round.
        bool quiet = false;
        for (int round = 0; round < 12 && !quiet; ++round) {
            quiet = true;
            for (int device = 0; device < 2; ++device) {
                std::optional<SyncOutcome> outcome;
                QVERIFY(syncOnce(device, &outcome));
                const auto& library = *m_devices[static_cast<std::size_t>(device)].library;
                quiet = quiet && outcome == SyncOutcome::upToDate && library.pendingScripts().isEmpty() &&
                        library.pendingTombstones().isEmpty();
            }
        }
        QVERIFY2(quiet, "the sync never came to rest");

        const auto remote = syncsides::scripts(*m_service, m_user.id);
        for (const auto& device : m_devices) {
            std::set<QString> inLibrary;
            for (const auto& script : device.library->scripts()) {
                QVERIFY2(inLibrary.insert(script.content).second,
                         qPrintable(QStringLiteral("twice: ") + script.content));
                QVERIFY2(script.title.count(syncsides::kRecoveredSuffix) <= 1,
                         qPrintable(QStringLiteral("marked twice: ") + script.title));
            }
            QVERIFY(syncsides::scripts(*device.library) == remote);
            for (const auto& edit : device.localEdits) {
                QVERIFY2(m_everOnService.count(edit) || inLibrary.count(edit),
                         qPrintable(QStringLiteral("lost: ") + edit));
            }
        }

        // A deletion that did not last needs a change on the other device that the deleting one had not seen.
        for (const auto& deletion : m_deletions) {
            if (const auto it = remote.find(deletion.id); it != remote.end()) {
                QVERIFY2(changedElsewhereSince(deletion),
                         qPrintable(QStringLiteral("deletion undone: ") + it->second.first));
            }
        }
        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QStringLiteral("; "))));
        qInfo("seed %u: %s guest library; recovered copies of a text the service had held: %d of the device's own "
              "write (%d of a new script), %d of a guest script",
              seed, m_guestFile.isEmpty() ? "no" : "a copied", m_copiesOfOwnDeliveredWrites,
              m_copiesOfOwnDeliveredNewScripts, m_copiesOfDeliveredGuestTexts);
    }

    void cleanup() {
        for (auto& device : m_devices) {
            device.coordinator.reset();
            device.library.reset();
            device.folder.reset();
            device.localEdits.clear();
            device.guestEdits.clear();
        }
        m_transport.reset();
        m_service.reset();
    }
};

QTEST_GUILESS_MAIN(TestSyncNoLostEdit)
#include "tst_syncnolostedit.moc"
