// Whole syncs of one account through the real requester and network transport against the fake service.
#include "CancellationError.h"
#include "FakeAccountService.h"
#include "FakeTokenProvider.h"
#include "SyncSides.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "cloud/CloudAPIError.h"
#include "cloud/NetworkCloudTransport.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace quillora;
using namespace std::chrono_literals;
using quillora::test::FakeAccountService;
using quillora::test::FakeTokenProvider;
using quillora::test::Outcome;
using quillora::test::runTask;
namespace syncsides = quillora::test::syncsides;
using quillora::test::TempFolder;

namespace {

// Tests append this to the original title to find a recovered copy with byTitle, as in "Talk" plus
// the suffix.
const QString kRecovered = syncsides::kRecoveredSuffix;
} // namespace

// Each test row gets its own service, folder, library and coordinator from init. A test changes
// the script here through m_library and "on another device" through m_service, then runs whole
// syncs and checks the reported outcome, the texts on both sides and the coordinator's stored
// state. Failures are staged on the service before the sync that should meet them: a lost reply, a
// held reply or a scripted body. Most tests end with one more sync that must report upToDate,
// which shows that nothing is sent or applied twice.
class TestSyncEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<FakeAccountService> m_service;
    // The coordinator holds this as a raw pointer, so the library has to outlive it. The
    // declaration order and the order in cleanup both destroy the coordinator first.
    std::unique_ptr<ScriptLibrary> m_library;
    // Shared with the requester inside the coordinator, so a test can change the snapshot after
    // the coordinator is built and the requester's provider shows the new session.
    std::shared_ptr<FakeTokenProvider> m_tokens;
    std::unique_ptr<SyncCoordinator> m_coordinator;
    CloudUser m_user;
    // The coordinator's callback reads this each time it is called, through the captured this.
    // Setting it to false in the middle of a sync tells the running sync that its account is no
    // longer the current one.
    bool m_current = true;
    // One entry per callback call, in order, so the size counts how often settings were applied.
    std::vector<SettingsWire> m_settingsApplied;

    // Returns the raw outcome, error included. Tests that expect a sync to fail call this and
    // inspect the error type; the others go through syncOK.
    [[nodiscard]] Outcome<SyncOutcome> sync() { return runTask(m_coordinator->sync()); }

    // Needs m_service, m_tokens, m_library and m_user to be set. The session is copied here, so
    // the API object and the account epoch keep the generation of this moment (3 after init), even
    // when a test later changes m_tokens->snapshot.
    void makeCoordinator() {
        auto http = std::make_shared<CloudHTTPRequester>(m_service->baseURL(), m_service->clientTransport(), m_tokens);
        const CloudSessionSnapshot session = m_tokens->snapshot;
        m_coordinator = std::make_unique<SyncCoordinator>(
            AccessAPI{http, session}, m_library.get(), SyncCoordinator::AccountEpoch{m_user.id, session.generation},
            m_library->directory(m_user.id), [this] { return m_current; },
            [this](const SettingsWire& settings) { m_settingsApplied.push_back(settings); });
    }

    // A sync whose push the service applies while its answer never reaches the client.
    void syncLosingThePushReply() {
        // Has to be armed before the sync starts, because it applies to the next push request. The
        // pull that precedes the push is answered as usual.
        m_service->loseReplyNext(FakeAccountService::kPushPath);
        const auto lost = sync();
        // The lost answer must surface as a transport timeout and not as an answer from the
        // service: the client cannot tell whether its push was applied, and that doubt is what the
        // callers go on to test.
        const auto error = lost.errorAs<CloudTransportError>();
        QVERIFY2(error.has_value(), lost.errorText().c_str());
        QCOMPARE(error->code(), QNetworkReply::TimeoutError);
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("The request timed out."));
    }

    // Compared with QCOMPARE against literal lists, so order counts. The rows list their texts
    // alphabetically, not by age: "Draft 3" stands before "Their words" although the recovered
    // copy holding it is the newer script.
    [[nodiscard]] QStringList libraryContents() const { return syncsides::texts(*m_library); }
    [[nodiscard]] QStringList serviceContents() const { return syncsides::texts(*m_service, m_user.id); }
    [[nodiscard]] int recoveredCopies() const { return syncsides::recoveredCopies(*m_library); }
    [[nodiscard]] bool bothSidesAgree() const { return syncsides::agree(*m_library, *m_service, m_user.id); }

    // A failed sync is logged and returned as upToDate, so a test that expects pulled, pushed or
    // conflict stops at its own QCOMPARE with the cause already in the log.
    [[nodiscard]] SyncOutcome syncOK() {
        const auto outcome = sync();
        if (!outcome.succeeded()) {
            qWarning("sync failed: %s", outcome.errorText().c_str());
            return SyncOutcome::upToDate;
        }
        return *outcome.value;
    }

    // The guest scope's file at the root of the folder. The account's scripts live in the
    // directory the library gives for the user id, so a signed-in sync has no reason to touch this
    // one.
    [[nodiscard]] QString guestFile() const { return QDir(m_folder->path()).filePath(QStringLiteral("library.json")); }

    // A recovered copy gets a new id that the test cannot know beforehand, so it is looked up by
    // its exact title. The result is a copy of the document: its id stays usable after later
    // syncs, but its syncState is that of the moment of the call.
    [[nodiscard]] std::optional<ScriptDocument> byTitle(const QString& title) const {
        for (const auto& script : m_library->scripts()) {
            if (script.title == title) {
                return script;
            }
        }
        return std::nullopt;
    }

private slots:
    // The order matters: tokens need the user, the token provider needs the tokens, and
    // makeCoordinator reads all of them plus the library. The library enters the account scope
    // before any script is created, so the scripts a test makes belong to the account and not to
    // the guest.
    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_service = std::make_unique<FakeAccountService>();
        QVERIFY(m_service->listen());
        m_user = m_service->addUser(QStringLiteral("ada@example.com"));
        const auto tokens = m_service->issueTokens(m_user.id);
        // Generation 3 is the starting point; signOutDuringThePullWritesNothing moves to 4, and
        // the difference marks the running sync's session as an old one.
        const CloudSessionSnapshot session{3, m_user.id, tokens.accessToken, tokens.refreshToken};
        m_tokens = std::make_shared<FakeTokenProvider>(session);
        m_library = std::make_unique<ScriptLibrary>(m_folder->path());
        m_library->useAccountScope(m_user.id);
        m_current = true;
        m_settingsApplied.clear();
        makeCoordinator();
    }

    // The coordinator goes first because it points into the library, and the folder last because
    // the library keeps its files there.
    void cleanup() {
        m_coordinator.reset();
        m_library.reset();
        m_service.reset();
        m_folder.reset();
    }

    void pullIntoAnEmptyAccount() {
        ScriptWire styled;
        styled.title = QStringLiteral("Keynote");
        styled.content = QStringLiteral("Good morning");
        styled.fontSize = 44;
        styled.scrollSpeed = 1.25;
        // A field without a counterpart among the document's own members. The pull must keep it in
        // serverExtraFields, or the client would lose data it does not understand.
        styled.extraFields.emplace(QStringLiteral("folder"), JSONValue::string(QStringLiteral("talks")));
        const auto keynote = m_service->addScript(m_user.id, styled);
        // Added and deleted before the first pull, so the client meets this script as a deletion
        // without having had it. It must still become a tombstone, which is why one is expected
        // below.
        const auto gone = m_service->addScript(m_user.id, QStringLiteral("Old"), QStringLiteral("Old words"));
        m_service->deleteScript(m_user.id, gone.clientID);
        m_service->setSettings(m_user.id, {{QStringLiteral("default_font_size"), JSONValue::integer(36)}});

        QCOMPARE(syncOK(), SyncOutcome::pulled);
        QCOMPARE(m_service->requestCount(FakeAccountService::kPullPath), 1);
        QCOMPARE(m_service->requestCount(FakeAccountService::kPushPath), 0);
        QVERIFY(bothSidesAgree());
        const auto document = m_library->document(keynote.clientID);
        QCOMPARE(document->appearance.fontPointSize, 44.0);
        QCOMPARE(document->appearance.speedMultiplier, 1.25);
        QCOMPARE(document->syncState, ScriptSyncState::Synced);
        QVERIFY(document->serverExtraFields == styled.extraFields);
        QCOMPARE(m_library->tombstones().size(), 1);
        QCOMPARE(m_settingsApplied.size(), std::size_t(1));

        const auto state = m_coordinator->readState();
        QVERIFY(state.lastSyncAt.has_value());
        // Compared in whole seconds, so a fraction lost on the way through the wire or the state
        // file does not fail the test.
        QCOMPARE(state.serverTimestamp->toSecsSinceEpoch(), m_service->account(m_user.id).cursor->toSecsSinceEpoch());

        // Nothing new: one pull, nothing applied.
        QCOMPARE(syncOK(), SyncOutcome::upToDate);
        // Request counts add up over the whole test: one pull from the first sync and one from
        // this one.
        QCOMPARE(m_service->requestCount(FakeAccountService::kPullPath), 2);
        QCOMPARE(m_settingsApplied.size(), std::size_t(1));
    }

    void offlineChangesArePushed_data() {
        QTest::addColumn<bool>("editExisting");
        QTest::newRow("new script") << false;
        // The pull carries the script the edit is pending on, still at the edit's base: no conflict.
        QTest::newRow("edit of a synced script") << true;
    }

    void offlineChangesArePushed() {
        QFETCH(bool, editExisting);
        const auto talk = m_service->addScript(m_user.id, QStringLiteral("Talk"), QStringLiteral("First"));
        QCOMPARE(syncOK(), SyncOutcome::pulled);
        // Drops the first sync's pull from the counts. What remains below belongs to one sync: a
        // pull, the push, and a second pull that brings back the accepted change, hence 2 pulls
        // and 1 push.
        m_service->clearRequests();

        QUuid id = talk.clientID;
        if (editExisting) {
            m_library->updateScript(id, QStringLiteral("Talk"), QStringLiteral("Offline words"));
        } else {
            id = m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Offline words"));
        }
        QCOMPARE(syncOK(), SyncOutcome::pushed);
        QCOMPARE(m_service->requestCount(FakeAccountService::kPushPath), 1);
        QCOMPARE(m_service->requestCount(FakeAccountService::kPullPath), 2);
        QCOMPARE(m_service->script(m_user.id, id)->content, QStringLiteral("Offline words"));
        QCOMPARE(m_library->document(id)->syncState, ScriptSyncState::Synced);
        QCOMPARE(m_library->document(id)->version, m_service->script(m_user.id, id)->version);
        QVERIFY(bothSidesAgree());
        // A kept change whose push was accepted is no longer a conflict once the second pull applied it.
        QVERIFY(m_coordinator->readState().pendingConflicts.empty());

        QCOMPARE(syncOK(), SyncOutcome::upToDate);
    }

    void editOnAnotherDeviceMakesARecoveredCopy_data() {
        QTest::addColumn<bool>("serverDeletes");
        QTest::newRow("edited there") << false;
        QTest::newRow("deleted there") << true;
    }

    void editOnAnotherDeviceMakesARecoveredCopy() {
        QFETCH(bool, serverDeletes);
        const auto talk = m_service->addScript(m_user.id, QStringLiteral("Talk"), QStringLiteral("First"));
        QCOMPARE(syncOK(), SyncOutcome::pulled);

        // Keeps the record as the service now has it, because the conflict entry is checked
        // against its deletedAt or updatedAt further down.
        const auto there = serverDeletes ? m_service->deleteScript(m_user.id, talk.clientID)
                                         : m_service->editScript(m_user.id, talk.clientID, [](ScriptWire& record) {
                                               record.content = QStringLiteral("Their words");
                                           });
        // The local edit still rests on "First", while the service has already moved past it. Both
        // sides have changed since the last sync, and that makes it a conflict and not an ordinary
        // push.
        m_library->updateScript(talk.clientID, QStringLiteral("Talk"), QStringLiteral("My words"));

        QCOMPARE(syncOK(), SyncOutcome::conflict);
        const auto kept = m_library->document(talk.clientID);
        // The service's side wins under the original id. If it deleted the script, the id is gone
        // from the library too, and the user's text survives in the recovered copy alone.
        QCOMPARE(kept.has_value(), !serverDeletes);
        if (kept) {
            QCOMPARE(kept->content, QStringLiteral("Their words"));
            QCOMPARE(kept->syncState, ScriptSyncState::Synced);
        }
        const auto recovered = byTitle(QStringLiteral("Talk") + kRecovered);
        QVERIFY(recovered.has_value());
        QCOMPARE(recovered->content, QStringLiteral("My words"));
        // The sync that finds the conflict creates the copy but does not upload it. It stays
        // Pending and unknown to the service until the next sync.
        QCOMPARE(recovered->syncState, ScriptSyncState::Pending);
        QVERIFY(!m_service->script(m_user.id, recovered->id).has_value());
        const auto conflicts = m_coordinator->readState().pendingConflicts;
        // Conflicts are keyed by the original script's id, not the copy's, with the time of the
        // service's change as the value.
        QCOMPARE(conflicts.count(talk.clientID), std::size_t(1));
        QCOMPARE(conflicts.at(talk.clientID).toSecsSinceEpoch(),
                 (serverDeletes ? *there.deletedAt : there.updatedAt).toSecsSinceEpoch());

        // The next sync pushes the recovered copy.
        QCOMPARE(syncOK(), SyncOutcome::pushed);
        QCOMPARE(m_service->script(m_user.id, recovered->id)->content, QStringLiteral("My words"));
        QVERIFY(m_library->pendingScripts().isEmpty());
        QVERIFY(bothSidesAgree());
        // Pushing the recovered copy does not clear the entry, since it belongs to the original
        // script.
        QCOMPARE(m_coordinator->readState().pendingConflicts.count(talk.clientID), std::size_t(1));

        // The entry goes once a pull applies the service's copy of that script.
        if (!serverDeletes) {
            m_service->editScript(m_user.id, talk.clientID,
                                  [](ScriptWire& record) { record.content = QStringLiteral("Final words"); });
            QCOMPARE(syncOK(), SyncOutcome::pulled);
            QVERIFY(m_coordinator->readState().pendingConflicts.empty());
        }
    }

    void localDeletionIsPushed() {
        const auto talk = m_service->addScript(m_user.id, QStringLiteral("Talk"), QStringLiteral("First"));
        QCOMPARE(syncOK(), SyncOutcome::pulled);
        m_library->deleteScript(talk.clientID);

        QCOMPARE(syncOK(), SyncOutcome::pushed);
        const auto stored = m_service->script(m_user.id, talk.clientID);
        QVERIFY(stored->isDeletion());
        // A deletion is kept as a record with its own version: adding the script made version 1,
        // deleting it makes version 2.
        QCOMPARE(stored->version, std::int64_t(2));
        QVERIFY(m_library->pendingTombstones().isEmpty());
        QVERIFY(m_service->liveScripts(m_user.id).empty());
        QVERIFY(bothSidesAgree());
        QCOMPARE(syncOK(), SyncOutcome::upToDate);
    }

    // The user saves again, or deletes, while the push of her previous save is on the wire and already applied
    // by the service. Her own two writes are no conflict; another device's edit in that window still is.
    void changeSavedWhileItsPushIsUnderWay_data() {
        QTest::addColumn<bool>("deletes");     // else she saves "Draft 3"
        QTest::addColumn<bool>("otherDevice"); // another device edits the script in the same window
        QTest::addColumn<QStringList>("contents");
        QTest::newRow("saved again") << false << false << QStringList{"Draft 3"};
        QTest::newRow("deleted") << true << false << QStringList{};
        QTest::newRow("saved again, edited elsewhere too") << false << true << QStringList{"Draft 3", "Their words"};
    }

    void changeSavedWhileItsPushIsUnderWay() {
        QFETCH(bool, deletes);
        QFETCH(bool, otherDevice);
        QFETCH(QStringList, contents);
        const auto talk = m_service->addScript(m_user.id, QStringLiteral("Talk"), QStringLiteral("Draft 1"));
        QCOMPARE(syncOK(), SyncOutcome::pulled);
        m_library->updateScript(talk.clientID, QStringLiteral("Talk"), QStringLiteral("Draft 2"));

        // The gate holds back the push's answer, not its effect: the service already stores "Draft
        // 2" while the client is still waiting, as the check below confirms.
        const auto gate = m_service->holdNext(FakeAccountService::kPushPath);
        Outcome<SyncOutcome> outcome;
        bool ended = false;
        // Starts the sync without waiting for it. The task writes into outcome and ended, so both
        // must live until it finishes; the QTRY macros run the event loop that moves it forward.
        test::startTask(m_coordinator->sync(), &outcome, &ended);
        QTRY_COMPARE(m_service->requestCount(FakeAccountService::kPushPath), 1);
        QCOMPARE(m_service->script(m_user.id, talk.clientID)->content, QStringLiteral("Draft 2"));
        if (deletes) {
            // The change must fall between the service applying the push and the client reading
            // the answer. The answer to "Draft 2" must then not mark "Draft 3", or the deletion,
            // as sent.
            m_library->deleteScript(talk.clientID);
        } else {
            m_library->updateScript(talk.clientID, QStringLiteral("Talk"), QStringLiteral("Draft 3"));
        }
        if (otherDevice) {
            m_service->editScript(m_user.id, talk.clientID,
                                  [](ScriptWire& record) { record.content = QStringLiteral("Their words"); });
        }
        gate->open();
        QTRY_VERIFY(ended);
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        // With another device involved, this sync and the next both report a conflict, yet a
        // single recovered copy may come of it, as the count below checks.
        QCOMPARE(*outcome.value, otherDevice ? SyncOutcome::conflict : SyncOutcome::pushed);

        // The sync the change scheduled sends it as an ordinary update.
        QCOMPARE(syncOK(), otherDevice ? SyncOutcome::conflict : SyncOutcome::pushed);
        if (otherDevice) {
            QCOMPARE(syncOK(), SyncOutcome::pushed); // the recovered copy
        }
        QCOMPARE(syncOK(), SyncOutcome::upToDate);
        QCOMPARE(recoveredCopies(), otherDevice ? 1 : 0);
        QCOMPARE(libraryContents(), contents);
        QCOMPARE(serviceContents(), contents);
        QVERIFY(bothSidesAgree());
        if (deletes) {
            QVERIFY(m_service->script(m_user.id, talk.clientID)->isDeletion());
            QVERIFY(m_library->pendingTombstones().isEmpty());
        }
        if (otherDevice) {
            // The other device's text keeps the original id and the user's last save moves to the
            // copy. "Draft 2" appears on neither side, since the user herself replaced it.
            QCOMPARE(m_library->document(talk.clientID)->content, QStringLiteral("Their words"));
            QCOMPARE(byTitle(QStringLiteral("Talk") + kRecovered)->content, QStringLiteral("Draft 3"));
        }
    }

    // The service applies a push of an edit and a new script, and its answer never arrives. The next sync meets
    // the client's own writes there: no conflict and no copies, unless another device edited meanwhile.
    void pushAppliedButItsReplyLost_data() {
        QTest::addColumn<bool>("savedAgain");  // the user saves "Draft 3" before the next sync
        QTest::addColumn<bool>("otherDevice"); // another device edits the script before the next sync
        QTest::addColumn<int>("outcome");      // of the next sync
        QTest::addColumn<QStringList>("contents");
        // The pull brings back "Draft 2" and "Fresh words", the same texts that are still pending
        // here. They are recognised as the client's own writes, so the outcome is pulled and no
        // push follows.
        QTest::newRow("nothing more") << false << false << int(SyncOutcome::pulled)
                                      << QStringList{"Draft 2", "Fresh words"};
        QTest::newRow("saved again") << true << false << int(SyncOutcome::pushed)
                                     << QStringList{"Draft 3", "Fresh words"};
        // "Draft 2" is still pending here and the service now holds "Their words" above it, so
        // "Draft 2" moves to a recovered copy. In the next row the later save, "Draft 3", is
        // recovered instead.
        QTest::newRow("edited elsewhere")
            << false << true << int(SyncOutcome::conflict) << QStringList{"Draft 2", "Fresh words", "Their words"};
        QTest::newRow("saved again, edited elsewhere")
            << true << true << int(SyncOutcome::conflict) << QStringList{"Draft 3", "Fresh words", "Their words"};
    }

    void pushAppliedButItsReplyLost() {
        QFETCH(bool, savedAgain);
        QFETCH(bool, otherDevice);
        QFETCH(int, outcome);
        QFETCH(QStringList, contents);
        const auto talk = m_service->addScript(m_user.id, QStringLiteral("Talk"), QStringLiteral("Draft 1"));
        QCOMPARE(syncOK(), SyncOutcome::pulled);
        m_library->updateScript(talk.clientID, QStringLiteral("Talk"), QStringLiteral("Draft 2"));
        const QUuid fresh = m_library->createScript(QStringLiteral("Fresh"), QStringLiteral("Fresh words"));
        syncLosingThePushReply();
        // A failed check inside syncLosingThePushReply returns from that helper alone, so the test
        // has to stop itself here.
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(m_service->script(m_user.id, talk.clientID)->content, QStringLiteral("Draft 2"));
        QCOMPARE(m_service->script(m_user.id, fresh)->content, QStringLiteral("Fresh words"));
        // Both scripts are on the service, but without an answer the library must go on treating
        // them as unsent.
        QCOMPARE(m_library->pendingScripts().size(), 2);

        if (savedAgain) {
            m_library->updateScript(talk.clientID, QStringLiteral("Talk"), QStringLiteral("Draft 3"));
        }
        if (otherDevice) {
            m_service->editScript(m_user.id, talk.clientID,
                                  [](ScriptWire& record) { record.content = QStringLiteral("Their words"); });
        }
        // Taken after the lost push, so the comparison below sees the next sync's requests alone.
        const int pushes = m_service->requestCount(FakeAccountService::kPushPath);
        QCOMPARE(int(syncOK()), outcome);
        if (!savedAgain && !otherDevice) {
            QCOMPARE(m_service->requestCount(FakeAccountService::kPushPath), pushes); // nothing left to send
        }
        if (otherDevice) {
            QCOMPARE(syncOK(), SyncOutcome::pushed); // the recovered copy
        }
        QCOMPARE(syncOK(), SyncOutcome::upToDate);
        QCOMPARE(recoveredCopies(), otherDevice ? 1 : 0);
        QCOMPARE(libraryContents(), contents);
        QCOMPARE(serviceContents(), contents);
        QVERIFY(bothSidesAgree());
        QVERIFY(m_library->pendingScripts().isEmpty());
        // The new script must come through under its plain title. A suffix here would mean that
        // the client took its own upload for somebody else's.
        QCOMPARE(m_library->document(fresh)->title, QStringLiteral("Fresh"));
    }

    // A deletion saved after a push whose answer was lost wins over that push; an edit made elsewhere still
    // beats it.
    void deletionAfterALostReply_data() {
        QTest::addColumn<bool>("otherDevice");
        QTest::newRow("deleted here only") << false;
        QTest::newRow("edited elsewhere first") << true;
    }

    void deletionAfterALostReply() {
        QFETCH(bool, otherDevice);
        const auto talk = m_service->addScript(m_user.id, QStringLiteral("Talk"), QStringLiteral("Draft 1"));
        QCOMPARE(syncOK(), SyncOutcome::pulled);
        m_library->updateScript(talk.clientID, QStringLiteral("Talk"), QStringLiteral("Draft 2"));
        syncLosingThePushReply();
        if (QTest::currentTestFailed()) {
            return;
        }
        // The client still believes "Draft 2" was not sent, while the service already has it. The
        // deletion must apply to that stored version without being taken for a conflict with it.
        m_library->deleteScript(talk.clientID);
        if (otherDevice) {
            m_service->editScript(m_user.id, talk.clientID,
                                  [](ScriptWire& record) { record.content = QStringLiteral("Their words"); });
        }

        // When the other device edited the script, the deletion is dropped and "Their words"
        // returns to the library. A deletion has no text to save, so no recovered copy is made and
        // the following sync has nothing to push.
        QCOMPARE(syncOK(), otherDevice ? SyncOutcome::conflict : SyncOutcome::pushed);
        QCOMPARE(syncOK(), SyncOutcome::upToDate);
        const auto stored = m_service->script(m_user.id, talk.clientID);
        QCOMPARE(stored->isDeletion(), !otherDevice);
        QCOMPARE(libraryContents(), otherDevice ? QStringList{"Their words"} : QStringList{});
        QCOMPARE(serviceContents(), libraryContents());
        QVERIFY(m_library->pendingTombstones().isEmpty());
        // An accepted deletion leaves its tombstone in the library, no longer pending; a deletion
        // that lost leaves none, because the script is live again.
        QCOMPARE(m_library->tombstones().size(), otherDevice ? 0 : 1);
        QCOMPARE(recoveredCopies(), 0);
        QVERIFY(bothSidesAgree());
    }

    void settingsReachTheCallbackOncePerChange() {
        m_service->setSettings(m_user.id, {{QStringLiteral("default_scroll_speed"), JSONValue::number(2)}});
        QCOMPARE(syncOK(), SyncOutcome::upToDate); // settings never change the outcome
        // The same settings come back with this pull and must not reach the callback again, so the
        // count stays at 1.
        QCOMPARE(syncOK(), SyncOutcome::upToDate);
        QCOMPARE(m_settingsApplied.size(), std::size_t(1));
        m_service->setSettings(m_user.id, {{QStringLiteral("default_scroll_speed"), JSONValue::number(3)}});
        QCOMPARE(syncOK(), SyncOutcome::upToDate);
        QCOMPARE(m_settingsApplied.size(), std::size_t(2));
        QVERIFY(m_settingsApplied[1].payload.at(QStringLiteral("default_scroll_speed")) == JSONValue::number(3));
    }

    void signOutDuringThePullWritesNothing() {
        m_service->addScript(m_user.id, QStringLiteral("Talk"), QStringLiteral("First"));
        // Gives the sync something to push, so the zero push count at the end shows that it
        // stopped after the pull.
        m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        const auto gate = m_service->holdNext(FakeAccountService::kPullPath);

        Outcome<SyncOutcome> outcome;
        bool ended = false;
        // Kept in a variable: a coroutine lambda's captures live in the lambda object.
        test::startTask(m_coordinator->sync(), &outcome, &ended);
        QTRY_COMPARE(m_service->requestCount(FakeAccountService::kPullPath), 1);

        // The account store's local sign-out: a new generation, no owner, the guest scope.
        m_tokens->snapshot = CloudSessionSnapshot{4, std::nullopt, std::nullopt, std::nullopt};
        // Token snapshot, current flag and library scope all change while the pull's answer is
        // held. The sync therefore resumes with an answer for an account that is no longer signed
        // in.
        m_current = false;
        m_library->useAccountScope(std::nullopt);
        // Read after the switch to the guest scope, so a difference found later comes from the
        // resumed sync and not from the switch itself.
        const QByteArray guestBefore = test::readFile(guestFile());
        const auto guestScripts = m_library->scripts();
        gate->open();
        QTRY_VERIFY(ended);

        QVERIFY2(outcome.errorAs<CancellationError>().has_value(), outcome.errorText().c_str());
        QCOMPARE(m_service->requestCount(FakeAccountService::kPushPath), 0);
        QVERIFY(m_library->scripts() == guestScripts);
        QCOMPARE(test::readFile(guestFile()), guestBefore);
        // Without a state file, no cursor from the abandoned pull is left behind to make a later
        // sync skip what was never applied.
        QVERIFY(!QFileInfo::exists(m_coordinator->stateFilePath()));
    }

    void malformedPullBodiesChangeNothing_data() {
        QTest::addColumn<QByteArray>("body");
        // Each body breaks one thing: the scripts list is absent, an entry's id is not a UUID, or
        // the cursor is not a timestamp beside a valid empty list.
        QTest::newRow("no scripts") << QByteArray(R"({"cursor":"2024-05-01T10:00:00Z"})");
        QTest::newRow("bad client_id") << QByteArray(R"({"scripts":[{"client_id":"not-a-uuid","title":"X"}]})");
        QTest::newRow("bad cursor") << QByteArray(R"({"scripts":[],"cursor":"yesterday"})");
    }

    void malformedPullBodiesChangeNothing() {
        QFETCH(QByteArray, body);
        m_library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        const auto before = m_library->scripts();
        // The body comes with status 200, so it passes as a successful answer and is rejected when
        // it is read. That is why the error carries status 0 and a detail of the client's own.
        m_service->failNext(FakeAccountService::kPullPath, test::ScriptedResponse{200, body, {}, {}, {}});

        const auto outcome = sync();
        const auto error = outcome.errorAs<CloudAPIError>();
        QVERIFY2(error.has_value(), outcome.errorText().c_str());
        QCOMPARE(error->status(), 0);
        QCOMPARE(error->detail(), std::optional(QStringLiteral("Malformed server response")));
        QVERIFY(m_library->scripts() == before);
        // "Draft" is still waiting to be sent, but a sync whose pull failed must not go on to
        // push.
        QCOMPARE(m_service->requestCount(FakeAccountService::kPushPath), 0);
        QVERIFY(!QFileInfo::exists(m_coordinator->stateFilePath()));
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop that networking and the
// QTRY macros need, without a display.
QTEST_GUILESS_MAIN(TestSyncEndToEnd)
#include "tst_syncendtoend.moc"
