/*
 * Runs the sync coordinator against a scripted in-memory service and a real library in a temporary
 * folder. A typical test prepares the library, queues the service's answers in the order the
 * requests will come, runs one sync, and then checks the outcome, the requests sent, the library
 * and the state file. That order is a pull, a push if something is pending, and a second pull if
 * the push accepted something or reported a conflict. The callbacks given to the library and the
 * coordinator read members of the fixture, so a test can move a clock or end the account's epoch
 * at a chosen moment. Answers can also be functions, which lets a test look at the stored state,
 * or change it, while a request is under way.
 */
#include "CancellationError.h"
#include "FakeTokenProvider.h"
#include "InMemoryCloudTransport.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "cloud/CloudAPIError.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncPullResponseWire.h"
#include "sync/SyncPushRequestWire.h"
#include "sync/SyncPushResponseWire.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QTest>

#include <memory>

using namespace quillora;
using quillora::test::FakeTokenProvider;
using quillora::test::InMemoryCloudTransport;
using quillora::test::Outcome;
using quillora::test::runTask;
using quillora::test::TempFolder;

namespace {

// The two account ids differ only in their last group. kOther is the account the library is
// switched to in the middle of a sync.
const QUuid kUser = QUuid::fromString(QStringLiteral("6F1C2B3A-0000-4000-8000-00000000AAAA"));
const QUuid kOther = QUuid::fromString(QStringLiteral("6F1C2B3A-0000-4000-8000-00000000BBBB"));
const QUuid kScriptA = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid kScriptB = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
// The user and the generation of this session make up the epoch given to the coordinators, and the
// token provider starts from the same session.
const CloudSessionSnapshot kSession{7, kUser, "access-1", "refresh-1"};

QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// The content follows from the title, so "Keynote" gives "Keynote text". The appearance keeps the
// defaults of ScriptWire, and tests that need other values set them on the returned record.
ScriptWire serverScript(const QUuid& id, const QString& title, std::int64_t version, const QDateTime& updatedAt) {
    ScriptWire wire;
    wire.clientID = id;
    wire.title = title;
    wire.content = title + QStringLiteral(" text");
    wire.version = version;
    wire.updatedAt = updatedAt;
    return wire;
}

// An empty title would still give the content " text", so the content is cleared to leave a bare
// record. The deletion time doubles as the time of the last update.
ScriptWire serverDeletion(const QUuid& id, std::int64_t version, const QDateTime& deletedAt) {
    ScriptWire wire = serverScript(id, {}, version, deletedAt);
    wire.content.clear();
    wire.deletedAt = deletedAt;
    return wire;
}

SettingsWire settings(double scrollSpeed, const QDateTime& updatedAt) {
    SettingsWire wire;
    wire.payload.emplace(QStringLiteral("default_scroll_speed"), JSONValue::number(scrollSpeed));
    wire.updatedAt = updatedAt;
    return wire;
}

// The body is written by the wire types themselves, so the tests follow a change of the JSON
// format. Leaving out the cursor matters: a sync that ends without one removes the stored
// timestamp.
QByteArray pullBody(std::vector<ScriptWire> scripts, std::optional<SettingsWire> settings = std::nullopt,
                    std::optional<QDateTime> cursor = std::nullopt) {
    return QByteArray::fromStdString(
        SyncPullResponseWire{std::move(scripts), std::move(settings), std::move(cursor)}.toJson().dump());
}

// Called with an empty list and no conflicts, this is a service that answers the push but takes
// nothing, after which no second pull follows.
QByteArray pushBody(std::vector<QUuid> accepted, std::vector<SyncConflictWire> conflicts = {}) {
    return QByteArray::fromStdString(
        SyncPushResponseWire{std::move(accepted), std::move(conflicts), std::nullopt}.toJson().dump());
}

} // namespace

// Fixture with one library, transport, token provider and coordinator per test row. The
// coordinator holds a plain pointer to the library, which some tests destroy on purpose while the
// coordinator lives on.
class TestSyncCoordinator : public QObject {
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<ScriptLibrary> m_library;
    std::shared_ptr<InMemoryCloudTransport> m_transport;
    std::shared_ptr<FakeTokenProvider> m_tokens;
    std::unique_ptr<SyncCoordinator> m_coordinator;
    // The coordinator asks for this through a callback; setting it to false tells a running sync
    // that its account is no longer the current one.
    bool m_current = true;
    // The library's clock, which dates what the user does: a script deleted while it stands at
    // 09:10 gets a tombstone of 09:10.
    QDateTime m_now;
    // The coordinator's clock, kept apart from the library's so that the time of a sync cannot be
    // confused with the time of an edit.
    QDateTime m_syncClock;
    // Settings records in the order the coordinator handed them over, one entry per call.
    std::vector<SettingsWire> m_settingsApplied;

    [[nodiscard]] QString accountFolder() const { return m_library->directory(kUser); }

    // Builds a coordinator on the fixture's present library, transport and tokens. A second call
    // gives one that shares all of these but has no memory of the settings already handed over.
    // The lambdas read the members at the time of the call, so changes made after construction
    // take effect.
    [[nodiscard]] std::unique_ptr<SyncCoordinator> makeCoordinator() {
        auto http = std::make_shared<CloudHTTPRequester>(QUrl(QStringLiteral("https://api.example.com")), m_transport,
                                                         m_tokens);
        return std::make_unique<SyncCoordinator>(
            AccessAPI{http, kSession}, m_library.get(), SyncCoordinator::AccountEpoch{kUser, kSession.generation},
            accountFolder(), [this] { return m_current; },
            [this](const SettingsWire& applied) { m_settingsApplied.push_back(applied); },
            [this] { return m_syncClock; });
    }

    // The script as the service last confirmed it, as if an earlier sync had pulled it.
    void seedSynced(const ScriptWire& record) {
        QCOMPARE(m_library->applyServerScript(record.toDocument()), ScriptLibrary::RemoteApplyResult::Applied);
        m_library->save();
    }

    [[nodiscard]] QStringList requestPaths() const {
        QStringList paths;
        for (const auto& request : m_transport->requests()) {
            // Keeps the last segment of the path, "pull" or "push", so the tests do not depend on
            // what stands before it.
            paths.append(request.url.path().section(QLatin1Char('/'), -1));
        }
        return paths;
    }

    // The index counts all requests since init(), not just the pushes: in pull, push, pull the
    // push has index 1. A request without a body is read as JSON null.
    [[nodiscard]] SyncPushRequestWire sentPush(std::size_t index) const {
        const auto& body = m_transport->requests().at(index).body;
        return SyncPushRequestWire::fromJson(nlohmann::json::parse(body.value_or("null").toStdString()));
    }

    // Goes through the coordinator, so it can be used only while m_coordinator is set. A call
    // inside a transport handler shows the state at that point of the sync.
    [[nodiscard]] SyncCoordinator::SyncState storedState() const { return m_coordinator->readState(); }

    // The account's library as a fresh load from its file sees it.
    [[nodiscard]] QList<ScriptDocument> storedScripts() const {
        // A second library on the same folder knows only what was saved, so changes that exist
        // just in the memory of m_library are not seen. The account has to be chosen first, as its
        // scripts are stored apart from the guest's.
        ScriptLibrary reloaded(m_folder->path());
        reloaded.useAccountScope(kUser);
        return reloaded.scripts();
    }

    // An exception thrown in the sync is caught and kept in the outcome, where a test can ask for
    // it by type with errorAs().
    [[nodiscard]] Outcome<SyncOutcome> sync() { return runTask(m_coordinator->sync()); }

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees the
    // files or queued answers of another. The coordinator comes last because it needs the library,
    // both for its pointer and for the account's folder.
    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_now = utc("2024-06-01T09:00:00Z");
        m_syncClock = utc("2024-06-01T09:30:15.400Z");
        m_library = std::make_unique<ScriptLibrary>(m_folder->path(), [this] { return m_now; });
        m_library->useAccountScope(kUser);
        m_transport = std::make_shared<InMemoryCloudTransport>();
        m_tokens = std::make_shared<FakeTokenProvider>(kSession);
        m_current = true;
        m_settingsApplied.clear();
        m_coordinator = makeCoordinator();
    }

    // Takes things down in the reverse order of their use: the coordinator points to the library,
    // and the library works in the folder. Tests that have already destroyed one of them are fine,
    // since resetting an empty pointer does nothing.
    void cleanup() {
        m_coordinator.reset();
        m_library.reset();
        m_folder.reset();
    }

    void quietSyncRecordsItsEnd_data() {
        QTest::addColumn<bool>("withCursor");
        QTest::newRow("cursor") << true;
        QTest::newRow("no cursor") << false;
    }

    // With nothing pending and nothing pulled, the sync is a single request, and its end is still
    // recorded.
    void quietSyncRecordsItsEnd() {
        QFETCH(bool, withCursor);
        // An earlier record: the conflicts stay, the cursor is replaced (or removed).
        SyncCoordinator::SyncState earlier;
        earlier.serverTimestamp = utc("2024-01-01T00:00:00Z");
        earlier.pendingConflicts[kScriptB] = utc("2024-01-02T00:00:00Z");
        // The coordinator was already built in init(), so this file is seen only because the state
        // is read when it is needed and not at construction.
        QDir().mkpath(accountFolder());
        m_folder->write(QStringLiteral("accounts/%1/quillora-sync.json").arg(ScriptLibrary::scopeKey(kUser)),
                        earlier.encode());

        const auto cursor = withCursor ? std::optional(utc("2024-06-01T09:29:59.750Z")) : std::nullopt;
        m_transport->enqueue(200, pullBody({}, std::nullopt, cursor));
        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*outcome.value, SyncOutcome::upToDate);
        QCOMPARE(requestPaths(), QStringList{QStringLiteral("pull")});

        const auto state = storedState();
        // The state keeps whole seconds and cuts off the rest: the clock's 09:30:15.400 is stored
        // as 09:30:15, and the cursor's 09:29:59.750 as 09:29:59 without rounding up.
        QCOMPARE(state.lastSyncAt, std::optional(utc("2024-06-01T09:30:15Z")));
        QCOMPARE(state.serverTimestamp, withCursor ? std::optional(utc("2024-06-01T09:29:59Z")) : std::nullopt);
        // The pull said nothing about this script, so its conflict is left as it was.
        QVERIFY(state.pendingConflicts == earlier.pendingConflicts);
        QVERIFY(!m_coordinator->isSyncing());
    }

    void pulledScriptIsAppliedAndSaved() {
        ScriptWire record = serverScript(kScriptA, QStringLiteral("Keynote"), 3, utc("2024-05-30T10:00:00.123Z"));
        // A key the client does not know must come through the pull, the library and its file
        // unchanged, so that a later push can send it back.
        record.extraFields.emplace(QStringLiteral("folder"), JSONValue::string(QStringLiteral("talks")));
        m_transport->enqueue(200, pullBody({record}));
        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*outcome.value, SyncOutcome::pulled);
        QCOMPARE(requestPaths(), QStringList{QStringLiteral("pull")}); // nothing to push

        const auto stored = storedScripts();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].title, QStringLiteral("Keynote"));
        QCOMPARE(stored[0].version, std::int64_t(3));
        QCOMPARE(stored[0].syncState, ScriptSyncState::Synced);
        QVERIFY(stored[0].serverExtraFields == record.extraFields);
    }

    // Applying six records one by one could announce six changes, each with a half-updated list.
    // The test holds the sync to one announcement per signal, sent when the library has its final
    // content.
    void pulledChangesAreAnnouncedOnce() {
        seedSynced(serverScript(kScriptA, QStringLiteral("Opening"), 2, utc("2024-05-01T10:00:00Z")));
        // The selected script is the one the pull deletes, which forces the selection to move.
        m_library->setSelectedID(kScriptA);
        std::vector<ScriptWire> pulled;
        for (int i = 0; i < 5; ++i) {
            pulled.push_back(
                serverScript(QUuid::createUuid(), QStringLiteral("Pulled %1").arg(i), 1, utc("2024-05-30T10:00:00Z")));
        }
        pulled.push_back(serverDeletion(kScriptA, 3, utc("2024-05-31T10:00:00Z")));
        m_transport->enqueue(200, pullBody(pulled));

        QList<QList<ScriptDocument>> scripts;
        int tombstones = 0;
        QList<std::optional<QUuid>> selections;
        // The connections are made after the seeding, so only what the sync causes is counted.
        // They end with this object when the test returns, while the captured lists still exist.
        QObject context;
        connect(m_library.get(), &ScriptLibrary::scriptsChanged, &context,
                [&scripts](const QList<ScriptDocument>& list) { scripts.append(list); });
        connect(m_library.get(), &ScriptLibrary::tombstonesChanged, &context, [&tombstones] { ++tombstones; });
        connect(m_library.get(), &ScriptLibrary::selectedIDChanged, &context,
                [&selections](const std::optional<QUuid>& id) { selections.append(id); });
        QVERIFY(sync().succeeded());

        // One announcement for the whole pull, carrying what the library finally holds.
        QCOMPARE(scripts.size(), 1);
        QCOMPARE(scripts.first(), m_library->scripts());
        QCOMPARE(scripts.first().size(), 5);
        QCOMPARE(tombstones, 1);
        // Exactly one change is reported, straight from the deleted script to the first pulled
        // one, with no step through an empty selection.
        QCOMPARE(selections, QList<std::optional<QUuid>>{pulled.front().clientID});
        QCOMPARE(m_library->selectedID(), std::optional(pulled.front().clientID));
    }

    // Speeds are brought into range on the way into the library, so 0 and -2 become 1.0 and 12
    // becomes 5.0. The font size of 200 passes unchanged.
    void pulledAppearanceIsTakenAsTheLibraryTakesIt_data() {
        QTest::addColumn<double>("scrollSpeed");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<double>("multiplier");
        QTest::newRow("zero speed") << 0.0 << 30.0 << 1.0;
        QTest::newRow("negative speed") << -2.0 << 30.0 << 1.0;
        QTest::newRow("speed above the limit") << 12.0 << 30.0 << 5.0;
        QTest::newRow("huge font") << 1.5 << 200.0 << 1.5;
    }

    void pulledAppearanceIsTakenAsTheLibraryTakesIt() {
        QFETCH(double, scrollSpeed);
        QFETCH(double, fontSize);
        QFETCH(double, multiplier);
        ScriptWire record = serverScript(kScriptA, QStringLiteral("Pace"), 1, utc("2024-05-30T10:00:00Z"));
        record.scrollSpeed = scrollSpeed;
        record.fontSize = fontSize;
        m_transport->enqueue(200, pullBody({record}));
        QVERIFY(sync().succeeded());
        const auto document = m_library->document(kScriptA);
        QVERIFY(document.has_value());
        QCOMPARE(document->appearance.speedMultiplier, multiplier);
        QCOMPARE(document->appearance.fontPointSize, fontSize);
    }

    // A new script takes the whole way: the first pull brings nothing, the push is accepted, and
    // the second pull brings the service's version back.
    void acceptedPushIsFollowedByASecondPull() {
        const QUuid id = m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Offline words"));
        ScriptAppearance appearance(40, QStringLiteral("yellow"), QStringLiteral("navy"), 1.5);
        m_library->updateAppearance(id, appearance);
        // Copied before the sync, because the sync changes the script in the library and the push
        // has to be compared with what it was before.
        const auto local = *m_library->document(id);

        m_transport->enqueue(200, pullBody({}));
        m_transport->enqueue(200, pushBody({id}));
        // The service's answer is the local content with a version and a time of its own. The push
        // response names only accepted ids, so this second pull is where the version comes from.
        ScriptWire confirmed = ScriptWire::fromDocument(local);
        confirmed.version = 1;
        confirmed.updatedAt = utc("2024-06-01T09:30:00.500Z");
        m_transport->enqueue(200, pullBody({confirmed}, std::nullopt, utc("2024-06-01T09:30:01Z")));

        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*outcome.value, SyncOutcome::pushed);
        QCOMPARE(requestPaths(), (QStringList{"pull", "push", "pull"}));

        const auto sent = sentPush(1);
        QVERIFY(!sent.settings.has_value());
        QCOMPARE(sent.scripts.size(), std::size_t(1));
        const ScriptWire& record = sent.scripts[0];
        QCOMPARE(record.clientID, id);
        QCOMPARE(record.content, QStringLiteral("Offline words"));
        QCOMPARE(record.fontSize, 40.0);
        QCOMPARE(record.scrollSpeed, 1.5); // a multiplier, not points per second
        QCOMPARE(record.textColorName, QStringLiteral("yellow"));
        // A script the service has not confirmed yet goes out with version 0; it becomes 1 below,
        // once the confirmed record has been pulled.
        QCOMPARE(record.version, std::int64_t(0));
        QCOMPARE(record.updatedAt, local.modifiedAt);
        QVERIFY(!record.deletedAt.has_value());

        const auto document = m_library->document(id);
        QCOMPARE(document->syncState, ScriptSyncState::Synced);
        QCOMPARE(document->version, std::int64_t(1));
        // The first pull had no cursor, so the stored timestamp can only be that of the second.
        QCOMPARE(storedState().serverTimestamp, std::optional(utc("2024-06-01T09:30:01Z")));
        QCOMPARE(storedScripts().at(0).version, std::int64_t(1));
    }

    // The draft was sent but neither accepted nor refused, so it stays pending for a later sync.
    // The outcome is that of the first pull, which brought a new script, and there is no second
    // pull.
    void pushAnsweredWithNothingEndsTheSync() {
        const QUuid id = m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        m_transport->enqueue(200, pullBody({serverScript(kScriptB, QStringLiteral("New"), 1, m_now)}));
        m_transport->enqueue(200, pushBody({}));
        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*outcome.value, SyncOutcome::pulled);
        QCOMPARE(requestPaths(), (QStringList{"pull", "push"}));
        QCOMPARE(m_library->document(id)->syncState, ScriptSyncState::Pending);
    }

    // Version 2 is the base of the local edit. If the pull brings version 2 again, nobody else has
    // changed the script; if it brings version 3, the service has moved on and the edit and the
    // service's copy are in conflict.
    void pendingEditCarriedByThePullIsKept_data() {
        QTest::addColumn<bool>("serverMovedOn");
        QTest::newRow("service still at the edit's base") << false;
        QTest::newRow("service changed since") << true;
    }

    // In both rows the local text is kept and pushed. What differs is whether a conflict is
    // recorded on the way and reported at the end.
    void pendingEditCarriedByThePullIsKept() {
        QFETCH(bool, serverMovedOn);
        const auto base = serverScript(kScriptA, QStringLiteral("Talk"), 2, utc("2024-05-01T08:00:00Z"));
        seedSynced(base);
        m_library->updateScript(kScriptA, QStringLiteral("Talk"), QStringLiteral("My edit"));
        const auto serverTime = utc("2024-05-03T08:00:00Z");
        const auto pulled = serverMovedOn ? serverScript(kScriptA, QStringLiteral("Their talk"), 3, serverTime) : base;

        m_transport->enqueue(200, pullBody({pulled}));
        // The first apply has recorded a kept edit by the time the push goes out.
        std::optional<SyncCoordinator::SyncState> beforePush;
        // This handler runs when the push reaches the transport, after the first pull was applied
        // and before any answer to the push. It is the one moment at which the recorded conflict
        // can be seen, as the rest of the sync clears it.
        m_transport->enqueue([&](const CloudRequest&) {
            beforePush = storedState();
            return CloudResponse{pushBody({kScriptA}), 200};
        });
        // Taken from the pending document before the sync starts, so the confirmed record carries
        // the text "My edit", now as version 4.
        ScriptWire confirmed = ScriptWire::fromDocument(*m_library->document(kScriptA));
        confirmed.version = 4;
        confirmed.updatedAt = utc("2024-06-01T09:30:00Z");
        m_transport->enqueue(200, pullBody({confirmed}));

        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*outcome.value, serverMovedOn ? SyncOutcome::conflict : SyncOutcome::pushed);
        QCOMPARE(sentPush(1).scripts.at(0).content, QStringLiteral("My edit"));
        QVERIFY(beforePush.has_value());
        QCOMPARE(beforePush->pendingConflicts.count(kScriptA), std::size_t(serverMovedOn ? 1 : 0));
        if (serverMovedOn) {
            // A conflict is stored under the script's id with the time of the service's copy, not
            // the time at which it was noticed.
            QCOMPARE(beforePush->pendingConflicts.at(kScriptA), serverTime);
        }
        // The second pull applied the accepted version, which clears the entry; the outcome stays.
        QVERIFY(storedState().pendingConflicts.empty());
        QCOMPARE(m_library->document(kScriptA)->version, std::int64_t(4));
    }

    void pushConflictMakesARecoveredCopy_data() {
        QTest::addColumn<bool>("serverDeleted");
        QTest::addColumn<bool>("alsoAccepted");
        QTest::newRow("live server copy") << false << false;
        QTest::newRow("server deletion") << true << false;
        QTest::newRow("conflict also accepted") << false << true;
    }

    // The service's copy wins the original id, and the refused edit lives on as a new pending
    // script with an id and title of its own. Nothing the user wrote is lost, even when the
    // service's copy is a deletion.
    void pushConflictMakesARecoveredCopy() {
        QFETCH(bool, serverDeleted);
        QFETCH(bool, alsoAccepted);
        seedSynced(serverScript(kScriptA, QStringLiteral("Talk"), 2, utc("2024-05-01T08:00:00Z")));
        m_library->updateScript(kScriptA, QStringLiteral("Talk"), QStringLiteral("My edit"));

        const auto serverTime = utc("2024-05-20T12:00:00Z");
        const ScriptWire server = serverDeleted ? serverDeletion(kScriptA, 3, serverTime)
                                                : serverScript(kScriptA, QStringLiteral("Their talk"), 3, serverTime);
        m_transport->enqueue(200, pullBody({}));
        m_transport->enqueue(200, pushBody(alsoAccepted ? std::vector{kScriptA} : std::vector<QUuid>{},
                                           {SyncConflictWire{kScriptA, server}}));
        m_transport->enqueue(200, pullBody({server}));

        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        // A conflict is enough for this outcome and for the second pull, even in the rows where no
        // id was accepted.
        QCOMPARE(*outcome.value, SyncOutcome::pushed);
        QCOMPARE(requestPaths(), (QStringList{"pull", "push", "pull"}));

        const auto kept = m_library->document(kScriptA);
        // With a deletion on the service the original disappears, and the recovered copy is the
        // one script left.
        QCOMPARE(kept.has_value(), !serverDeleted);
        if (kept) {
            QCOMPARE(kept->title, QStringLiteral("Their talk"));
            QCOMPARE(kept->syncState, ScriptSyncState::Synced);
        }
        const auto pending = m_library->pendingScripts();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].title, QStringLiteral("Talk (Recovered local edit)"));
        QCOMPARE(pending[0].content, QStringLiteral("My edit"));
        QVERIFY(pending[0].id != kScriptA);

        const auto conflicts = storedState().pendingConflicts;
        // An accepted id has its conflict removed, even if the same answer lists it as a conflict.
        // Otherwise the entry stays, although the second pull has brought the very copy it refers
        // to.
        QCOMPARE(conflicts.count(kScriptA), std::size_t(alsoAccepted ? 0 : 1));
        if (!alsoAccepted) {
            QCOMPARE(conflicts.at(kScriptA), serverTime);
        }
        QCOMPARE(storedScripts().size(), m_library->scripts().size());

        // The recovered copy goes out with the next sync's push.
        m_transport->enqueue(200, pullBody({}));
        m_transport->enqueue(200, pushBody({}));
        QVERIFY(sync().succeeded());
        // Requests are counted across both syncs: the first made 0 to 2, so the second one's pull
        // is 3 and its push is 4.
        QCOMPARE(sentPush(4).scripts.size(), std::size_t(1));
        QCOMPARE(sentPush(4).scripts[0].clientID, pending[0].id);
    }

    // What a push sends is on record before it goes out, so that a sync after a lost answer knows it for the
    // client's own; the record goes once a pull has shown the service's copy, and the file is as before.
    void sentChangesAreRecordedUntilConfirmed() {
        seedSynced(serverScript(kScriptA, QStringLiteral("Talk"), 2, utc("2024-05-01T08:00:00Z")));
        m_library->updateScript(kScriptA, QStringLiteral("Talk"), QStringLiteral("My edit"));
        // The digest expected below is taken from this copy, made while the edit is still pending.
        const ScriptDocument sent = *m_library->document(kScriptA);

        std::optional<SyncCoordinator::SyncState> beforePush;
        m_transport->enqueue(200, pullBody({}));
        // The handler first reads the stored state and then fails the request, which shows that
        // the record of the write is already in the file when the push goes out.
        m_transport->enqueue([&](const CloudRequest&) -> CloudResponse {
            beforePush = storedState();
            throw CloudTransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
        });
        QVERIFY(sync().errorAs<CloudTransportError>().has_value());
        QVERIFY(beforePush.has_value());
        // A list per script, because several pushes of one script can be waiting for confirmation.
        // Here there is one edit and so one digest.
        const std::map<QUuid, std::vector<QByteArray>> expected{
            {kScriptA, {SyncCoordinator::editedFieldsDigest(sent)}}};
        QVERIFY(beforePush->unconfirmedWrites == expected);
        // A timeout does not say whether the service applied the push, so the record has to stay.
        QVERIFY(storedState().unconfirmedWrites == expected);

        // Accepted, but the pull after it fails: the script is synced at its old version, and the write stays
        // on record until a pull has brought the service's copy.
        m_transport->enqueue(200, pullBody({}));
        m_transport->enqueue(200, pushBody({kScriptA}));
        m_transport->enqueue(500, R"({"detail":"Internal error"})");
        QVERIFY(sync().errorAs<CloudAPIError>().has_value());
        // The accepted id is enough to mark the script as synced, but its new version is still
        // unknown, so it stays at 2.
        QCOMPARE(m_library->document(kScriptA)->syncState, ScriptSyncState::Synced);
        QCOMPARE(m_library->document(kScriptA)->version, 2);
        // The second push sent the same text as the first, so the list still holds a single digest
        // and not two.
        QVERIFY(storedState().unconfirmedWrites == expected);

        ScriptWire confirmed = ScriptWire::fromDocument(sent);
        confirmed.version = 3;
        confirmed.updatedAt = utc("2024-06-01T09:30:00Z");
        m_transport->enqueue(200, pullBody({confirmed}));
        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        // Nothing is pending any more, so this sync is one pull, and the confirmed record alone
        // clears the entry.
        QCOMPARE(*outcome.value, SyncOutcome::pulled);
        QCOMPARE(m_library->document(kScriptA)->version, 3);
        QVERIFY(storedState().unconfirmedWrites.empty());
        // Looks at the raw text of the file, since the decoded state would not tell an empty entry
        // from one that is left out.
        QVERIFY(!test::readFile(m_coordinator->stateFilePath()).contains("lastSent"));
    }

    // A push conflict whose service copy is the client's own write (applied after this sync's pull, its answer
    // to the earlier push lost) is no conflict: no recovered copy, no conflict on record.
    void pushConflictWithTheClientsOwnWrite_data() {
        QTest::addColumn<bool>("editedSince"); // the user saved again after that earlier push
        QTest::newRow("the pending copy itself") << false;
        QTest::newRow("an earlier push of it") << true;
    }

    // The first sync sends "My edit" and loses the answer, while the service is taken to have
    // applied it as version 3. The second sync then gets that version as a conflict and has to
    // recognise the text from the writes on record.
    void pushConflictWithTheClientsOwnWrite() {
        QFETCH(bool, editedSince);
        seedSynced(serverScript(kScriptA, QStringLiteral("Talk"), 2, utc("2024-05-01T08:00:00Z")));
        m_library->updateScript(kScriptA, QStringLiteral("Talk"), QStringLiteral("My edit"));
        m_transport->enqueue(200, pullBody({}));
        m_transport->enqueueFailure(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
        QVERIFY(sync().errorAs<CloudTransportError>().has_value());
        // Made before the second edit, so this record carries the text of the earlier push and not
        // what the user wrote later.
        ScriptWire own = ScriptWire::fromDocument(*m_library->document(kScriptA));
        own.version = 3;
        own.updatedAt = utc("2024-06-01T09:20:00Z");
        if (editedSince) {
            m_library->updateScript(kScriptA, QStringLiteral("Talk"), QStringLiteral("My second edit"));
        }

        m_transport->enqueue(200, pullBody({}));
        m_transport->enqueue(200, pushBody({}, {SyncConflictWire{kScriptA, own}}));
        m_transport->enqueue(200, pullBody({own}));
        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*outcome.value, SyncOutcome::pushed);
        QCOMPARE(m_library->scripts().size(), 1);
        const auto script = m_library->document(kScriptA);
        QCOMPARE(script->version, std::int64_t(3));
        QCOMPARE(script->content, editedSince ? QStringLiteral("My second edit") : QStringLiteral("My edit"));
        // Without a later edit the service holds just what the client has, so the script is
        // synced. With one, the script moves up to version 3 as its new base but keeps the later
        // text and stays pending.
        QCOMPARE(script->syncState, editedSince ? ScriptSyncState::Pending : ScriptSyncState::Synced);
        QVERIFY(storedState().pendingConflicts.empty());
        QCOMPARE(storedScripts(), m_library->scripts());

        if (editedSince) {
            // The later edit goes out as an update of the version the service holds.
            m_transport->enqueue(200, pullBody({own}));
            m_transport->enqueue(200, pushBody({kScriptA}));
            m_transport->enqueue(200, pullBody({}));
            QVERIFY(sync().succeeded());
            // The last three requests are pull, push, pull, which puts the push second from the
            // end: 2 + 3 + 3 = 8 requests, so index 6.
            const auto sent = sentPush(m_transport->requests().size() - 2);
            QCOMPARE(sent.scripts.at(0).content, QStringLiteral("My second edit"));
            QCOMPARE(sent.scripts.at(0).version, std::int64_t(3));
        }
    }

    void pendingDeletionsAreSentAfterTheScripts() {
        // A deletion of a script the library no longer holds goes out as a bare record.
        seedSynced(serverScript(kScriptA, QStringLiteral("Gone"), 4, utc("2024-05-01T08:00:00Z")));
        // Moves the clock on from 09:00, so that the deletion has a time that no other step
        // shares.
        m_now = utc("2024-06-01T09:10:00Z");
        m_library->deleteScript(kScriptA);
        const QUuid draft = m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));

        m_transport->enqueue(200, pullBody({}));
        m_transport->enqueue(200, pushBody({kScriptA, draft}));
        m_transport->enqueue(200, pullBody({serverDeletion(kScriptA, 5, utc("2024-06-01T09:10:00Z"))}));
        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*outcome.value, SyncOutcome::pushed);

        const auto sent = sentPush(1);
        QCOMPARE(sent.scripts.size(), std::size_t(2));
        // The draft comes first although it was made after the deletion: live scripts go before
        // tombstones whatever the order of the user's steps.
        QCOMPARE(sent.scripts[0].clientID, draft);
        const ScriptWire& bare = sent.scripts[1];
        QCOMPARE(bare.clientID, kScriptA);
        QVERIFY(bare.title.isEmpty() && bare.content.isEmpty());
        QCOMPARE(bare.fontSize, 24.0);
        QCOMPARE(bare.textColorName, QStringLiteral("white"));
        QCOMPARE(bare.backgroundColorName, QStringLiteral("black"));
        QCOMPARE(bare.scrollSpeed, 1.0);
        // The version is the one the script had when it was deleted, kept by the tombstone, so the
        // service can tell which copy the deletion refers to.
        QCOMPARE(bare.version, std::int64_t(4));
        QCOMPARE(bare.deletedAt, std::optional(utc("2024-06-01T09:10:00Z")));
        QCOMPARE(bare.updatedAt, *bare.deletedAt);
        QVERIFY(bare.extraFields.empty());

        // Being named in the accepted list settles a tombstone just as it settles a script, so
        // neither is sent again.
        QVERIFY(m_library->pendingTombstones().isEmpty());
        QVERIFY(m_library->pendingScripts().isEmpty());
    }

    // Of the eight syncs, four hand a record over: the first, the fifth with speed 3, the sixth
    // with the same speed but a time one second later, and the seventh with the extra field. The
    // others repeat what is already known. The third has no settings at all and does not make the
    // coordinator forget, or the fourth would count as new.
    void settingsAreHandedOverOncePerChangedRecord() {
        const auto when = utc("2024-05-01T08:00:00Z");
        auto withExtra = settings(2, when);
        withExtra.extraFields.emplace(QStringLiteral("device"), JSONValue::string(QStringLiteral("phone")));
        const std::vector<std::optional<SettingsWire>> pulls{settings(2, when), settings(2, when),
                                                             std::nullopt,      settings(2, when),
                                                             settings(3, when), settings(3, when.addSecs(1)),
                                                             withExtra,         withExtra};
        for (const auto& record : pulls) {
            m_transport->enqueue(200, pullBody({}, record));
            QVERIFY(sync().succeeded());
        }
        QCOMPARE(m_settingsApplied.size(), std::size_t(4));
        QVERIFY(m_settingsApplied[0] == settings(2, when));
        QVERIFY(m_settingsApplied[1] == settings(3, when));
        QVERIFY(m_settingsApplied[3] == withExtra);
        QVERIFY(m_coordinator->lastKnownSettings() == withExtra);

        // A new coordinator hands the same record over again.
        m_coordinator = makeCoordinator();
        m_transport->enqueue(200, pullBody({}, withExtra));
        QVERIFY(sync().succeeded());
        QCOMPARE(m_settingsApplied.size(), std::size_t(5));
    }

    // A record without a date gets the moment of reading, so two readings of the same body give
    // different records and both are handed over.
    void settingsWithoutATimeAreHandedOverEveryTime() {
        const QByteArray body(R"({"scripts":[],"settings":{"payload":{"default_font_size":36}}})");
        m_transport->enqueue(200, body);
        QVERIFY(sync().succeeded());
        // The second reading is at a later moment (the clock counts milliseconds).
        const QDateTime firstRead = QDateTime::currentDateTimeUtc();
        // Waits until the clock has moved on. If both readings fell in the same millisecond, the
        // two records would be equal and the second would not be handed over.
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > firstRead);
        m_transport->enqueue(200, body);
        QVERIFY(sync().succeeded());
        QCOMPARE(m_settingsApplied.size(), std::size_t(2));
    }

    void laterCallersJoinTheRunningSync_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }

    void laterCallersJoinTheRunningSync() {
        QFETCH(bool, fails);
        if (fails) {
            m_transport->enqueue(503, R"({"detail":"Down"})");
        } else {
            m_transport->enqueue(200, pullBody({serverScript(kScriptA, QStringLiteral("A"), 1, m_now)}));
        }
        Outcome<SyncOutcome> first;
        Outcome<SyncOutcome> second;
        bool joined = false;
        // The lambda has to be a named variable: its coroutine uses the captures after each
        // suspension, and they live in the lambda object, which must last until waitFor() returns.
        // The tasks start as soon as they are created, so the first sync is already running when
        // the second call is made, and joined records that.
        auto both = [&]() -> QCoro::Task<void> {
            auto a = test::detail::capture(m_coordinator->sync(), &first);
            joined = m_coordinator->isSyncing();
            auto b = test::detail::capture(m_coordinator->sync(), &second);
            co_await std::move(a);
            co_await std::move(b);
        };
        QCoro::waitFor(both());
        QVERIFY(joined);
        // One request for two callers shows that the second call started nothing of its own.
        QCOMPARE(m_transport->requests().size(), std::size_t(1));
        QVERIFY(!m_coordinator->isSyncing());
        if (fails) {
            // The failure reaches both callers, not just the one that started the sync.
            QCOMPARE(first.errorAs<CloudAPIError>()->status(), 503);
            QCOMPARE(second.errorAs<CloudAPIError>()->status(), 503);
        } else {
            QCOMPARE(*first.value, SyncOutcome::pulled);
            QCOMPARE(*second.value, SyncOutcome::pulled);
        }

        // Once it ended, the next call starts a sync of its own.
        m_transport->enqueue(200, pullBody({}));
        QVERIFY(sync().succeeded());
        QCOMPARE(m_transport->requests().size(), std::size_t(2));
    }

    void failedStepsKeepWhatIsDone_data() {
        QTest::addColumn<int>("failingRequest");
        QTest::newRow("first pull") << 0;
        QTest::newRow("push") << 1;
        QTest::newRow("second pull") << 2;
    }

    // One of the three requests times out, and the work done up to that point has to stay. The
    // library starts with two pending scripts: an edit of a synced script, which the pull will
    // find changed on the service, and a new draft.
    void failedStepsKeepWhatIsDone() {
        QFETCH(int, failingRequest);
        seedSynced(serverScript(kScriptA, QStringLiteral("Talk"), 2, utc("2024-05-01T08:00:00Z")));
        m_library->updateScript(kScriptA, QStringLiteral("Talk"), QStringLiteral("My edit"));
        const QUuid draft = m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        SyncCoordinator::SyncState earlier;
        earlier.lastSyncAt = utc("2024-05-01T00:00:00Z");
        earlier.serverTimestamp = utc("2024-05-01T00:00:00Z");
        m_folder->write(QStringLiteral("accounts/%1/quillora-sync.json").arg(ScriptLibrary::scopeKey(kUser)),
                        earlier.encode());

        const auto serverTime = utc("2024-05-02T08:00:00Z");
        const std::vector<QByteArray> bodies{pullBody({serverScript(kScriptA, QStringLiteral("Theirs"), 3, serverTime),
                                                       serverScript(kScriptB, QStringLiteral("New"), 1, serverTime)}),
                                             pushBody({draft}), pullBody({})};
        for (int i = 0; i < 3; ++i) {
            if (i == failingRequest) {
                // The answers before the failing request are the normal ones, and none are queued
                // after it, because the sync ends there.
                m_transport->enqueueFailure(QNetworkReply::TimeoutError, QStringLiteral("Operation timed out"));
                break;
            }
            m_transport->enqueue(200, bodies[static_cast<std::size_t>(i)]);
        }
        const auto outcome = sync();
        QVERIFY(outcome.errorAs<CloudTransportError>().has_value());
        // A failed sync moves neither date, even when the failure comes after a push that was
        // accepted, so the state still describes the last sync that ended well.
        QCOMPARE(storedState().lastSyncAt, earlier.lastSyncAt);
        QCOMPARE(storedState().serverTimestamp, earlier.serverTimestamp);

        if (failingRequest == 0) {
            QVERIFY(!m_library->document(kScriptB).has_value());
            QVERIFY(storedState().pendingConflicts.empty());
            // The edit and the draft, both untouched, as no answer was received.
            QCOMPARE(m_library->pendingScripts().size(), 2);
            return;
        }
        // The first pull's work stays: the new script saved, the kept edit recorded.
        QVERIFY(storedScripts().size() == 3);
        QCOMPARE(storedState().pendingConflicts.at(kScriptA), serverTime);
        QCOMPARE(m_library->document(kScriptA)->content, QStringLiteral("My edit"));
        // Without an answer nothing is marked; with one, the accepted draft is marked and saved.
        const bool pushAnswered = failingRequest == 2;
        QCOMPARE(m_library->document(draft)->syncState,
                 pushAnswered ? ScriptSyncState::Synced : ScriptSyncState::Pending);
        QCOMPARE(m_library->pendingScripts().size(), pushAnswered ? 1 : 2);
    }

    void staleEpochStopsTheSync_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("store moved on") << QStringLiteral("store");
        QTest::newRow("library switched to guest") << QStringLiteral("guest");
        QTest::newRow("library switched to another account") << QStringLiteral("other");
        QTest::newRow("library gone") << QStringLiteral("library");
        QTest::newRow("coordinator gone") << QStringLiteral("coordinator");
    }

    // Each row changes something while the first pull is under way, so the answer arrives for an
    // account or an object that no longer applies. The sync has to notice this after the wait, end
    // as cancelled, and write nothing to the library or the state file.
    void staleEpochStopsTheSync() {
        QFETCH(QString, change);
        // Read before and compared at the end, to show that the account's scripts did not end up
        // in the guest's library when the scope changed.
        const auto guestBefore = test::readFile(QDir(m_folder->path()).filePath(QStringLiteral("library.json")));
        m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        m_transport->enqueue([&](const CloudRequest&) {
            if (change == QStringLiteral("store")) {
                m_current = false;
            } else if (change == QStringLiteral("guest")) {
                m_library->useAccountScope(std::nullopt);
            } else if (change == QStringLiteral("other")) {
                m_library->useAccountScope(kOther);
            } else if (change == QStringLiteral("library")) {
                m_library.reset();
            } else {
                // Destroys the coordinator while its own sync is waiting for this answer, so the
                // rest of the sync must not use its members without checking first.
                m_coordinator.reset();
            }
            return CloudResponse{pullBody({serverScript(kScriptA, QStringLiteral("A"), 1, m_now)}), 200};
        });
        const auto outcome = runTask(m_coordinator->sync());
        QVERIFY2(outcome.errorAs<CancellationError>().has_value(), outcome.errorText().c_str());
        QCOMPARE(m_transport->requests().size(), std::size_t(1));
        QVERIFY(!QFileInfo::exists(QDir(accountFolderPath()).filePath(SyncCoordinator::kStateFileName)));
        // Empty in the row that destroyed it; in the others the pulled script must not have been
        // applied, whichever account the library now shows.
        if (m_library) {
            QVERIFY(!m_library->document(kScriptA).has_value());
        }
        QCOMPARE(test::readFile(QDir(m_folder->path()).filePath(QStringLiteral("library.json"))), guestBefore);
    }

    // Here the library is gone before the start, which counts as nothing to do and gives a normal
    // outcome. Losing it in the middle of a sync ends in a cancellation instead. The coordinator
    // was given a plain pointer, so it has to notice the destruction itself.
    void libraryGoneBeforeTheSyncSendsNothing() {
        m_library.reset();
        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*outcome.value, SyncOutcome::upToDate);
        QVERIFY(m_transport->requests().empty());
    }

    void unwritableStateStillSucceeds() {
        // A file where the account's folder should be: neither library nor state can be written.
        m_coordinator = std::make_unique<SyncCoordinator>(
            AccessAPI{std::make_shared<CloudHTTPRequester>(QUrl(QStringLiteral("https://api.example.com")), m_transport,
                                                           m_tokens),
                      kSession},
            m_library.get(), SyncCoordinator::AccountEpoch{kUser, kSession.generation},
            m_folder->write(QStringLiteral("blocked"), "x"), [] { return true; }, nullptr);
        m_transport->enqueue(200, pullBody({serverScript(kScriptA, QStringLiteral("A"), 1, m_now)}));
        const auto outcome = sync();
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QCOMPARE(*outcome.value, SyncOutcome::pulled);
    }

private:
    // Works out the path from the temporary folder alone. accountFolder() asks the library for it
    // and cannot be used once a test has destroyed the library.
    [[nodiscard]] QString accountFolderPath() const {
        return QDir(m_folder->path()).filePath(QStringLiteral("accounts/") + ScriptLibrary::scopeKey(kUser));
    }
};

// Needs no GUI, but the QCoreApplication it creates provides the event loop on which the waiting
// coroutines and QTRY_VERIFY depend.
QTEST_GUILESS_MAIN(TestSyncCoordinator)
#include "tst_synccoordinator.moc"
