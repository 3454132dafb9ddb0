// The account store's sync driver against the fake account service: the sync 1.5 s after the last edit (on
// a manual clock), the status texts of each sync's end, one coordinator per account epoch, and the binding
// between the selected script's appearance and playback in every scope.
#include "AccountStoreFixture.h"
#include "CancellationError.h"
#include "ObservingTransport.h"
#include "TaskRunner.h"
#include "cloud/CloudAPIError.h"
#include "cloud/NetworkCloudTransport.h"
#include "cloud/SecretKey.h"
#include "sync/SettingsWire.h"
#include "sync/SyncCoordinator.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace quillora;
using namespace std::chrono_literals;
using quillora::test::AccountStoreFixture;
using quillora::test::FakeAccountService;
using quillora::test::Outcome;
using quillora::test::runTask;

namespace {

// Collects the first argument of each recorded emission, in order, so a test can compare the whole
// sequence of texts at once; an extra or missing emission fails as clearly as a wrong text.
QStringList texts(const QSignalSpy& spy) {
    QStringList result;
    for (const auto& arguments : spy) {
        result.append(arguments.at(0).toString());
    }
    return result;
}

// Takes the multiplier second, unlike the ScriptAppearance constructor, where it comes last after
// the two colours. Tests that leave the colours out get white on black on both sides of a
// comparison.
ScriptAppearance appearance(double size, double multiplier, const QString& text = QStringLiteral("white"),
                            const QString& background = QStringLiteral("black")) {
    return ScriptAppearance(size, text, background, multiplier);
}

} // namespace

// Each test arranges the service, the library and any stored session first and then has the
// fixture make the store, because the store takes up both the session and the current selection
// when it is constructed. Time in the fixture moves only through advance(), so waits are exact,
// while replies from the fake service arrive in real time and need runTask or the QTRY macros.
// Playback speed is 50 times a script's multiplier, held between 10 and 180, and the font size is
// held between 18 and 72; the expected numbers below follow from that.
class TestCloudAccountStoreSync : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountStoreFixture> m_f;
    // Handed to the store by restoreAda(), so a test that wants another transport must replace
    // this before that call.
    std::shared_ptr<test::ObservingTransport> m_transport;
    CloudUser m_ada;

    // Ada signed in from an earlier launch; her account starts empty at the service.
    CloudAccountStore& restoreAda() {
        // The session has to be stored before the store is made: no sign-in call follows, and the
        // store comes up signed in from what it finds.
        m_f->storeSession(m_f->service.issueTokens(m_ada.id), m_ada);
        return m_f->makeStore(m_transport);
    }

    // Counts pulls since the fixture was made. The service is new for each test, so 0 means that
    // no sync has reached it at all.
    [[nodiscard]] int pulls() const { return m_f->service.requestCount(FakeAccountService::kPullPath); }

private slots:
    // Qt Test runs this before each test function and before each of its data rows, so rows share
    // no library, clock, tokens or request log.
    void init() {
        m_f = std::make_unique<AccountStoreFixture>();
        m_transport = std::make_shared<test::ObservingTransport>(std::make_shared<NetworkCloudTransport>());
        m_ada = m_f->service.addUser(QStringLiteral("ada@example.com"));
    }

    // Runs even when a check has failed and returned early. The fixture goes first, so that this
    // reference keeps the transport alive while the fixture is torn down.
    void cleanup() {
        m_f.reset();
        m_transport.reset();
    }

    // --- the sync after an edit ---

    void editsOneSecondApartSyncOnceAfterTheLast() {
        auto& store = restoreAda();
        std::optional<QDateTime> firstPullAt;
        // Notes the clock at the first pull and ignores later ones. The hook refers to a local
        // variable, so it is valid just as long as this test function runs.
        m_transport->setOnRequest([&](const CloudRequest& request) {
            if (!firstPullAt && request.url.path() == QLatin1String(FakeAccountService::kPullPath)) {
                firstPullAt = m_f->time.now();
            }
        });
        // The edits fall at 0 s, 1 s and 2 s. Each must restart the wait: a timer left from the
        // first would fire at 1.5 s, before the last edit is made.
        const QUuid id = m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("One"));
        m_f->time.advance(1s);
        m_f->library->updateScript(id, QStringLiteral("Talk"), QStringLiteral("One two"));
        m_f->time.advance(1s);
        m_f->library->updateScript(id, QStringLiteral("Talk"), QStringLiteral("One two three"));
        const QDateTime lastEdit = m_f->time.now();
        // The clock now stands at 3.499 s, one millisecond short of the last edit plus 1.5 s, so
        // the next advance tests the exact boundary.
        m_f->time.advance(1499ms);
        QVERIFY(store.isSyncScheduled());
        QCOMPARE(pulls(), 0);

        m_f->time.advance(1ms);
        QVERIFY(!store.isSyncScheduled());
        QTRY_COMPARE(store.syncStatus(), m_f->syncedNow());
        // Exact equality works because the manual clock stands still while the line above waits
        // for the replies in real time.
        QCOMPARE(firstPullAt, std::optional(lastEdit.addMSecs(1500)));
        // One push for three edits, and the check below shows that it carried the text of the
        // last.
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kPushPath), 1);
        QCOMPARE(m_f->service.script(m_ada.id, id)->content, QStringLiteral("One two three"));

        // Nothing else is waiting: the sync's own changes to the library are no edits, so no timer is left
        // that could start another sync.
        QVERIFY(!store.isSyncScheduled());
        QCOMPARE(m_f->time.activeTimers(), 0);
    }

    void editWhileSignedOutSchedulesNothingButKeepsTheAppearance() {
        auto& store = m_f->makeStore();
        const QUuid id = m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("Words"));
        m_f->library->setSelectedID(id);
        // With no session the binding still works: speed 75 divided by 50 is the multiplier 1.5
        // expected below.
        m_f->playback->setSpeed(75);
        QVERIFY(!store.isSyncScheduled());
        QCOMPARE(m_f->time.activeTimers(), 0);
        QCOMPARE(m_f->library->document(id)->appearance.speedMultiplier, 1.5);
        // Well past the 1.5 s wait, so a sync scheduled by mistake would have had its chance to
        // start.
        m_f->time.advance(5s);
        QVERIFY(m_f->service.requests().isEmpty());
    }

    void sessionChangeDuringTheWaitDropsTheSync_data() {
        QTest::addColumn<bool>("local");
        QTest::newRow("sign-out") << false;
        QTest::newRow("local sign-out") << true;
    }
    void sessionChangeDuringTheWaitDropsTheSync() {
        QFETCH(bool, local);
        auto& store = restoreAda();
        m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("Words"));
        // Leaves half a second of the wait, so the session ends while the timer is still running.
        m_f->time.advance(1s);
        if (local) {
            // The local form is a plain call that is given the binding of the session to end; the
            // other form is a task that has to be run to its end.
            store.signOutLocally(store.sessionBinding());
        } else {
            QVERIFY(runTask(store.signOut()).succeeded());
        }
        // Dropped, not merely left to find the session gone: no timer is left to fire.
        QVERIFY(!store.isSyncScheduled());
        QCOMPARE(m_f->time.activeTimers(), 0);
        QCOMPARE(pulls(), 0);
        QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
    }

    // --- status texts ---

    void syncEndsInItsStatusText_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("statuses"); // "synced" stands for "Synced " and the time
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("signedIn");
        const std::optional<QString> none;
        QTest::newRow("pushed") << "pushed" << QStringList{"synced"} << none << true;
        QTest::newRow("up to date") << "idle" << QStringList{"synced"} << none << true;
        QTest::newRow("conflict") << "conflict" << QStringList{CloudAccountStore::kSyncedWithConflict} << none << true;
        QTest::newRow("service unavailable")
            << "503" << QStringList{CloudAccountStore::kSyncFailed}
            << std::optional(CloudAPIError(503, std::nullopt).errorDescription()) << true;
        QTest::newRow("malformed reply") << "malformed" << QStringList{CloudAccountStore::kSyncFailed}
                                         << std::optional(
                                                CloudAPIError(0, CloudAPIError::kMalformedResponse).errorDescription())
                                         << true;
        // The one row with two texts: the expiry is announced first and the signed-out state
        // follows. The user is gone afterwards, yet no error message is set.
        QTest::newRow("sign-in refused") << "401"
                                         << QStringList{CloudAccountStore::kSignInExpired,
                                                        CloudAccountStore::kNotSignedIn}
                                         << none << false;
    }
    void syncEndsInItsStatusText() {
        QFETCH(QString, situation);
        QFETCH(QStringList, statuses);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, signedIn);
        // Added before the store exists, so the first sync of each situation has a script to pull.
        const ScriptWire server = m_f->service.addScript(m_ada.id, QStringLiteral("Talk"), QStringLiteral("One"));
        auto& store = restoreAda();
        if (situation == QLatin1String("conflict")) {
            // Both sides must know the same version before they diverge. This sync brings the
            // script into the library; the two edits after it then start from that common text and
            // collide.
            QVERIFY(runTask(store.syncNow()).succeeded());
            m_f->library->updateScript(server.clientID, QStringLiteral("Talk"), QStringLiteral("Mine"));
            m_f->service.editScript(m_ada.id, server.clientID, [](ScriptWire& record) { record.content = "Theirs"; });
        } else if (situation == QLatin1String("idle")) {
            // The first sync takes in the service's script, so the measured one finds nothing to
            // move in either direction and must still end as synced.
            QVERIFY(runTask(store.syncNow()).succeeded());
        } else if (situation == QLatin1String("pushed")) {
            m_f->library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        } else if (situation == QLatin1String("503")) {
            m_f->service.failNext(FakeAccountService::kPullPath, FakeAccountService::detail(503, "Maintenance"));
        } else if (situation == QLatin1String("malformed")) {
            // The reply is a success with valid JSON, so the failure can come only from its
            // content. It is reported with status 0 and the malformed-response code, not as an
            // HTTP error.
            m_f->service.failNext(FakeAccountService::kPullPath, FakeAccountService::json(200, {{"cursor", 1}}));
        } else if (situation == QLatin1String("401")) {
            // Both kinds of token have to go: with a working refresh token the session could be
            // renewed and the sync would carry on.
            m_f->service.expireAccessTokens(m_ada.id);
            m_f->service.revokeRefreshTokens(m_ada.id);
        }
        // Created after the preparation, so the texts of the syncs run there are not recorded.
        QSignalSpy status(&store, &CloudAccountStore::syncStatusChanged);

        // The task succeeds in every situation, the failing ones included: a sync reports its
        // trouble through the status and the error message, not through the task's outcome.
        QVERIFY(runTask(store.syncNow()).succeeded());
        // The time is known only here, so the placeholder is filled in late. The anchors limit the
        // replacement to entries that are exactly "synced" and leave the store's own constants as
        // they are.
        statuses.replaceInStrings(QRegularExpression(QStringLiteral("^synced$")), m_f->syncedNow());
        QCOMPARE(texts(status), statuses);
        QCOMPARE(store.errorMessage(), error);
        QCOMPARE(store.user().has_value(), signedIn);
        QVERIFY(!store.isBusy());
    }

    void successClearsAnEarlierError() {
        auto& store = restoreAda();
        // Applies to the next pull alone, so the second sync below gets an ordinary reply without
        // further preparation.
        m_f->service.failNext(FakeAccountService::kPullPath, FakeAccountService::detail(503, "Maintenance"));
        QVERIFY(runTask(store.syncNow()).succeeded());
        QVERIFY(store.errorMessage());
        // Moves the clock between the two attempts, so the status at the end must carry the time
        // of the success and not that of the failed attempt.
        m_f->time.advance(90s);
        QVERIFY(runTask(store.syncNow()).succeeded());
        QVERIFY(!store.errorMessage());
        QCOMPARE(store.syncStatus(), m_f->syncedNow());
    }

    // A service that stays silent past the request's time limit: the sync fails with the time-out's words.
    void silentServiceFailsWithATimeOut() {
        // Replaced before restoreAda() passes it on. The limit of 150 ms runs in real time, as the
        // reply's delay of 2 s does, so the manual clock plays no part.
        m_transport = std::make_shared<test::ObservingTransport>(std::make_shared<NetworkCloudTransport>(150ms));
        auto& store = restoreAda();
        m_f->service.delayNext(FakeAccountService::kPullPath, 2s);
        QVERIFY(runTask(store.syncNow()).succeeded());
        QCOMPARE(store.syncStatus(), CloudAccountStore::kSyncFailed);
        QCOMPARE(store.errorMessage(), std::optional(QStringLiteral("The request timed out.")));
        // A time-out says nothing about the session, so Ada stays signed in, unlike after a
        // refused sign-in.
        QVERIFY(store.user().has_value());
    }

    void syncThatEndsAfterTheSessionMovedOnChangesNoText_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("cancelled") << false;
        QTest::newRow("failed") << true;
    }
    void syncThatEndsAfterTheSessionMovedOnChangesNoText() {
        QFETCH(bool, fails);
        auto& store = restoreAda();
        m_f->library->createScript(QStringLiteral("Draft"), QStringLiteral("Words"));
        std::shared_ptr<test::ResponseGate> gate;
        if (fails) {
            // The refusal carries its own gate and is held back until the test opens it; the other
            // case holds back an ordinary reply. Both leave a sync waiting for its pull while the
            // session ends.
            gate = std::make_shared<test::ResponseGate>();
            auto refusal = FakeAccountService::detail(503, "Maintenance");
            refusal.gate = gate;
            m_f->service.failNext(FakeAccountService::kPullPath, refusal);
        } else {
            gate = m_f->service.holdNext(FakeAccountService::kPullPath);
        }
        Outcome<void> outcome;
        bool ended = false;
        // Started without waiting for its end, since the reply is held until the gate opens
        // further down and runTask would wait for it here.
        test::startTask(store.syncNow(), &outcome, &ended);
        // The pull must have reached the service before the sign-out; otherwise no sync would be
        // under way for the session change to overtake.
        QTRY_COMPARE(pulls(), 1);

        store.signOutLocally(store.sessionBinding());
        // Both spies come after the sign-out, which changes the status itself. What they record
        // can then come only from the sync as it ends.
        QSignalSpy status(&store, &CloudAccountStore::syncStatusChanged);
        QSignalSpy error(&store, &CloudAccountStore::errorMessageChanged);
        gate->open();
        QTRY_VERIFY(ended);
        QVERIFY(outcome.succeeded());
        QCOMPARE(status.size(), 0);
        QCOMPARE(error.size(), 0);
        QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
        // The draft made above was waiting to be sent, so a sync that carried on after the
        // sign-out would show up as a push.
        QCOMPARE(m_f->service.requestCount(FakeAccountService::kPushPath), 0);
    }

    void syncWhileSignedOutDoesNothing() {
        auto& store = m_f->makeStore();
        QVERIFY(runTask(store.syncNow()).succeeded());
        // The lower entry point is tried as well, with the current generation, so that an outdated
        // one cannot be the reason that nothing happens.
        QVERIFY(runTask(store.syncLocked(store.generation())).succeeded());
        QVERIFY(!store.coordinator());
        QVERIFY(m_f->service.requests().isEmpty());
        QCOMPARE(store.syncStatus(), CloudAccountStore::kNotSignedIn);
    }

    void oneCoordinatorPerAccountEpoch() {
        auto& store = restoreAda();
        QVERIFY(runTask(store.syncNow()).succeeded());
        // Held across the second sign-in, so that the replaced coordinator can still be called at
        // the end and shown to refuse.
        const auto first = store.coordinator();
        QVERIFY(first);
        // The restored session counts as epoch 0 of the account; the sign-in further down raises
        // it to 1 with the same user id.
        QCOMPARE(first->epoch(), (SyncCoordinator::AccountEpoch{m_ada.id, 0}));
        QCOMPARE(first->stateDirectory(), m_f->library->directory(m_ada.id));
        QVERIFY(runTask(store.syncNow()).succeeded());
        QCOMPARE(store.coordinator(), first);

        // A new sign-in of the same account is a new epoch with its own coordinator and session.
        m_f->service.addIdentity(m_ada.id, QStringLiteral("apple"), QStringLiteral("ada-apple"));
        // The identity is linked to Ada's existing account first, so this sign-in leads back to
        // the same user and only the epoch number differs.
        m_f->service.setBrowserIdentity(QStringLiteral("apple"), QStringLiteral("ada-apple"));
        QVERIFY(runTask(m_f->signInThroughBrowser(QStringLiteral("apple"), false)).succeeded());
        QVERIFY(store.coordinator());
        QVERIFY(store.coordinator() != first);
        QCOMPARE(store.coordinator()->epoch(), (SyncCoordinator::AccountEpoch{m_ada.id, 1}));
        // The old coordinator's session has ended: its calls are refused before anything is sent.
        const int requests = static_cast<int>(m_f->service.requests().size());
        QVERIFY(runTask(first->sync()).errorAs<CancellationError>());
        QCOMPARE(m_f->service.requests().size(), requests);
    }

    // --- appearance and playback ---

    void selectingAScriptAppliesItsAppearance_data() {
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("shownSize");
        // The speed is the multiplier times 50: 2.0 gives 100, while 5.0 gives 250 and is held at
        // 180, and 0.1 gives 5 and is raised to 10. Sizes 100 and 10 become 72 and 18.
        QTest::newRow("inside the limits") << 2.0 << 40.0 << 100.0 << 40.0;
        QTest::newRow("above the limits") << 5.0 << 100.0 << 180.0 << 72.0;
        QTest::newRow("below the limits") << 0.1 << 10.0 << 10.0 << 18.0;
    }
    void selectingAScriptAppliesItsAppearance() {
        QFETCH(double, multiplier);
        QFETCH(double, size);
        QFETCH(double, speed);
        QFETCH(double, shownSize);
        m_f->makeStore();
        const QUuid first = m_f->library->createScript(QStringLiteral("First"), QStringLiteral("One"));
        const QUuid second = m_f->library->createScript(QStringLiteral("Second"), QStringLiteral("Two"));
        m_f->library->setSelectedID(first);
        // Changed while the other script is selected, so playback takes the values from the
        // selection below and not from this update.
        m_f->library->updateAppearance(second, appearance(size, multiplier));
        const auto stored = m_f->library->document(second)->appearance;
        const auto changes = m_f->library->localChangeCount();

        m_f->library->setSelectedID(second);
        QCOMPARE(m_f->playback->speed(), speed);
        QCOMPARE(m_f->playback->fontSize(), shownSize);
        // Showing a value at its limit must not write it back. A write would also raise the change
        // count, and in an account it would schedule a sync for a mere selection.
        QCOMPARE(m_f->library->document(second)->appearance, stored);
        QCOMPARE(m_f->library->localChangeCount(), changes);
    }

    void theStoreKeepsNoCopyOfTheScripts() {
        // A copy held by the store would share the library's list, and the library's next change would then copy
        // the whole list: each script a sync applies would cost as much as the whole library.
        m_f->makeStore();
        const QUuid talk = m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("Words"));
        // No selection is made here, because creating a script selects it; the values set on it
        // reach playback directly.
        m_f->library->updateAppearance(talk, appearance(40, 2));
        // True only while the library holds the sole reference to the list. A copy kept in this
        // test would break the check just as one in the store would.
        QVERIFY(m_f->library->scripts().isDetached());
        QCOMPARE(m_f->playback->fontSize(), 40.0);
        QCOMPARE(m_f->playback->speed(), 100.0);
    }

    void playbackChangesGoIntoTheSelectedScript_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("guest") << false;
        QTest::newRow("account") << true;
    }
    void playbackChangesGoIntoTheSelectedScript() {
        QFETCH(bool, signedIn);
        auto& store = signedIn ? restoreAda() : m_f->makeStore();
        const QUuid talk = m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("Words"));
        // The colours differ from the defaults, so a write that rebuilt the appearance from size
        // and speed alone would be noticed.
        m_f->library->updateAppearance(talk, appearance(40, 1, QStringLiteral("yellow"), QStringLiteral("blue")));
        m_f->library->setSelectedID(talk);
        QCOMPARE(m_f->playback->fontSize(), 40.0);

        m_f->playback->setSpeed(75);
        QCOMPARE(m_f->library->document(talk)->appearance,
                 appearance(40, 1.5, QStringLiteral("yellow"), QStringLiteral("blue")));
        // A change made in playback counts as an edit of the script, so it is due for a sync in an
        // account and stays local for a guest.
        QCOMPARE(store.isSyncScheduled(), signedIn);

        // A size beyond the reader's limit is shown at the limit, and the next change stores what is shown.
        const QUuid large = m_f->library->createScript(QStringLiteral("Large"), QStringLiteral("Words"));
        m_f->library->updateAppearance(large, appearance(100, 1));
        m_f->library->setSelectedID(large);
        QCOMPARE(m_f->playback->fontSize(), 72.0);
        QCOMPARE(m_f->library->document(large)->appearance.fontPointSize, 100.0);
        // Only the speed is changed, to 60 / 50 = 1.2, but the whole shown appearance is stored,
        // so the size drops from 100 to 72 with it.
        m_f->playback->setSpeed(60);
        QCOMPARE(m_f->library->document(large)->appearance, appearance(72, 1.2));
        QCOMPARE(m_f->library->document(talk)->appearance.speedMultiplier, 1.5);
    }

    // A value beyond the reader's limits set on playback: observers see the limit, and the script stores it.
    void playbackValuesBeyondTheLimitsAreStoredAtTheLimit_data() {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<double>("assigned");
        QTest::addColumn<double>("shown");
        QTest::addColumn<double>("storedSize");
        QTest::addColumn<double>("storedMultiplier");
        // The stored multiplier comes from the limited speed: 180 / 50 = 3.6 here and 10 / 50 =
        // 0.2 in the next row. The half that is not assigned keeps its starting value, size 40 or
        // multiplier 1.
        QTest::newRow("speed above") << QByteArray("speed") << 200.0 << 180.0 << 40.0 << 3.6;
        QTest::newRow("speed below") << QByteArray("speed") << 5.0 << 10.0 << 40.0 << 0.2;
        QTest::newRow("size above") << QByteArray("fontSize") << 100.0 << 72.0 << 72.0 << 1.0;
        QTest::newRow("size below") << QByteArray("fontSize") << 4.0 << 18.0 << 18.0 << 1.0;
    }
    void playbackValuesBeyondTheLimitsAreStoredAtTheLimit() {
        QFETCH(QByteArray, property);
        QFETCH(double, assigned);
        QFETCH(double, shown);
        QFETCH(double, storedSize);
        QFETCH(double, storedMultiplier);
        const ScriptAppearance stored = appearance(storedSize, storedMultiplier);
        auto& store = restoreAda();
        const QUuid talk = m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("Words"));
        m_f->library->updateAppearance(talk, appearance(40, 1));
        m_f->library->setSelectedID(talk);
        // Builds at run time what the SIGNAL macro would produce, for example
        // "2speedChanged(double)". The text must match the signal's signature exactly, or the spy
        // connects to nothing.
        const QByteArray signal = QByteArray::number(QSIGNAL_CODE) + property + "Changed(double)";
        QSignalSpy published(m_f->playback.get(), signal.constData());

        QVERIFY(m_f->playback->setProperty(property.constData(), assigned));
        QCOMPARE(m_f->playback->property(property.constData()).toDouble(), shown);
        QVERIFY(!published.isEmpty());
        // The last emission is compared, not the number of them: what counts is the value
        // observers are left with.
        QCOMPARE(published.last().at(0).toDouble(), shown);
        QCOMPARE(m_f->library->document(talk)->appearance, stored);

        // What the next sync sends is what the reader showed.
        QVERIFY(runTask(store.syncNow()).succeeded());
        const auto sent = m_f->service.script(m_ada.id, talk);
        QVERIFY(sent.has_value());
        QCOMPARE(sent->toDocument().appearance, stored);
    }

    void withoutASelectionPlaybackChangesTouchNoScript() {
        auto& store = restoreAda();
        m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("Words"));
        // Needed because the new script was selected when it was created.
        m_f->library->setSelectedID(std::nullopt);
        const auto scripts = m_f->library->scripts();
        const auto changes = m_f->library->localChangeCount();
        m_f->playback->setSpeed(75);
        m_f->playback->setFontSize(50);
        QVERIFY(m_f->library->scripts() == scripts);
        QCOMPARE(m_f->library->localChangeCount(), changes);
        QVERIFY(store.isSyncScheduled()); // from the script made above, not from playback
    }

    void theSelectedGuestScriptReachesPlaybackAtConstruction() {
        const QUuid talk = m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("Words"));
        m_f->library->updateAppearance(talk, appearance(40, 2));
        m_f->library->setSelectedID(talk);
        // Nothing links the library to playback until a store exists, so the selected script's
        // multiplier of 2 has no effect yet.
        QCOMPARE(m_f->playback->speed(), 50.0);

        m_f->makeStore();
        QCOMPARE(m_f->playback->speed(), 100.0);
        QCOMPARE(m_f->playback->fontSize(), 40.0);
        QCOMPARE(m_f->library->document(talk)->appearance, appearance(40, 2));
    }

    // A stored size beyond the reader's limits is shown at the limit when the app starts, signed out or in; the
    // script is written only once the user changes something.
    void sizeBeyondTheLimitsIsShownAtTheLimitUnwritten_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("shownSize");
        // Runs each size in both scopes. Zero and a negative size go to the lower limit and a huge
        // one to the upper, so none of them may reach the reader unlimited.
        for (const bool signedIn : {false, true}) {
            const char* scope = signedIn ? "account" : "guest";
            QTest::addRow("%s, 0", scope) << signedIn << 0.0 << 18.0;
            QTest::addRow("%s, -32", scope) << signedIn << -32.0 << 18.0;
            QTest::addRow("%s, 1e308", scope) << signedIn << 1e308 << 72.0;
        }
    }
    void sizeBeyondTheLimitsIsShownAtTheLimitUnwritten() {
        QFETCH(bool, signedIn);
        QFETCH(double, size);
        QFETCH(double, shownSize);
        if (signedIn) {
            // The account's scope is opened before the script is made, so that the script belongs
            // to the library the restored session will show.
            m_f->library->useAccountScope(m_ada.id);
        }
        const QUuid talk = m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("Words"));
        m_f->library->updateAppearance(talk, appearance(size, 1.5));
        m_f->library->setSelectedID(talk);
        const auto stored = *m_f->library->document(talk);
        const auto changes = m_f->library->localChangeCount();

        if (signedIn) {
            restoreAda();
        } else {
            m_f->makeStore();
        }
        QCOMPARE(m_f->playback->fontSize(), shownSize);
        QCOMPARE(m_f->playback->speed(), 75.0);
        QCOMPARE(m_f->library->localChangeCount(), changes);
        QVERIFY(*m_f->library->document(talk) == stored);

        // The user's change stores what is shown.
        m_f->playback->setSpeed(60);
        // Speed and size are stored together as one local change, although the size differs from
        // the stored one as well.
        QCOMPARE(m_f->library->localChangeCount(), changes + 1);
        QCOMPARE(m_f->library->document(talk)->appearance, appearance(shownSize, 1.2));
    }

    void synchronisedDefaultsReachPlaybackOnly_data() {
        QTest::addColumn<JSONValue::Object>("payload");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("size");
        // The selected script starts at multiplier 1.5 and size 40.
        QTest::newRow("both") << JSONValue::Object{{"default_scroll_speed", JSONValue::integer(2)},
                                                   {"default_font_size", JSONValue::integer(36)}}
                              << 100.0 << 36.0;
        QTest::newRow("numbers") << JSONValue::Object{{"default_scroll_speed", JSONValue::number(0.5)},
                                                      {"default_font_size", JSONValue::number(36.5)}}
                                 << 25.0 << 36.5;
        // Zero is not used as a multiplier: the speed becomes 50, the same as for a multiplier of
        // 1. The size is absent from the payload and stays at 40.
        QTest::newRow("zero speed") << JSONValue::Object{{"default_scroll_speed", JSONValue::integer(0)}} << 50.0
                                    << 40.0;
        // A value of the wrong type is ignored, not converted: the speed stays at 1.5 × 50 = 75.
        QTest::newRow("speed as text") << JSONValue::Object{{"default_scroll_speed", JSONValue::string("2")}} << 75.0
                                       << 40.0;
        QTest::newRow("nothing known") << JSONValue::Object{{"theme", JSONValue::string("dark")}} << 75.0 << 40.0;
    }
    void synchronisedDefaultsReachPlaybackOnly() {
        QFETCH(JSONValue::Object, payload);
        QFETCH(double, speed);
        QFETCH(double, size);
        auto& store = restoreAda();
        const QUuid talk = m_f->library->createScript(QStringLiteral("Talk"), QStringLiteral("Words"));
        const QUuid other = m_f->library->createScript(QStringLiteral("Other"), QStringLiteral("Words"));
        m_f->library->updateAppearance(talk, appearance(40, 1.5));
        m_f->library->updateAppearance(other, appearance(24, 3));
        m_f->library->setSelectedID(talk);
        // Runs before the settings exist at the service, so the change in playback checked below
        // comes from the second sync alone.
        QVERIFY(runTask(store.syncNow()).succeeded());
        m_f->service.setSettings(m_ada.id, payload);

        // Through a sync, as the coordinator hands the settings over.
        QVERIFY(runTask(store.syncNow()).succeeded());
        QCOMPARE(m_f->playback->speed(), speed);
        QCOMPARE(m_f->playback->fontSize(), size);
        // The defaults go to playback without being written into the selected script, which would
        // otherwise be changed by a setting the user never applied to it.
        QCOMPARE(m_f->library->document(talk)->appearance, appearance(40, 1.5));

        // Another selection shows that script's own values.
        m_f->library->setSelectedID(other);
        QCOMPARE(m_f->playback->speed(), 150.0);
        QCOMPARE(m_f->playback->fontSize(), 24.0);
    }

    void synchronisedDefaultsWithoutASelectionStartFromPlayback() {
        auto& store = m_f->makeStore();
        m_f->library->setSelectedID(std::nullopt);
        m_f->playback->setSpeed(75);
        m_f->playback->setFontSize(30);
        // Handed over directly, as no sync runs while signed out. The payload names no speed, so
        // the present 75 must survive, and a fallback to 50 would show.
        store.applyRemoteSyncSettings(SettingsWire{{{"default_font_size", JSONValue::integer(36)}}, {}, {}});
        QCOMPARE(m_f->playback->speed(), 75.0);
        QCOMPARE(m_f->playback->fontSize(), 36.0);
    }
};

// Runs without a GUI application but with an event loop, which the network replies and the QTRY
// waits depend on.
QTEST_GUILESS_MAIN(TestCloudAccountStoreSync)
#include "tst_cloudaccountstoresync.moc"
