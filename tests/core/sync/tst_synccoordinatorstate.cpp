/*
 * Pins down the JSON state that SyncCoordinator keeps between syncs: its exact bytes, what
 * survives when parts cannot be read, and how its file is stored. Most tests build a SyncState or
 * raw bytes, pass them through encode or decode and compare the result with a state written out by
 * hand. Several then put the same bytes in a TempFolder and expect readState to agree with decode.
 * Two tests run a real sync against an in-memory transport, which needs a response queued
 * beforehand, to see what the sync writes back. One further test covers the digest that identifies
 * a sent edit.
 */
#include "FakeTokenProvider.h"
#include "InMemoryCloudTransport.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "library/ScriptDocument.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace quillora;
using quillora::test::TempFolder;

namespace {

// The ids are written in upper case because the encoded state holds them that way. In a
// QUuid-keyed map A sorts before B, which the expected bytes rely on. Both also serve as account
// ids where a coordinator needs one.
const QUuid kScriptA = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid kScriptB = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));

// Accepts an offset as well as Z and turns both into the same instant, so
// "2024-05-01T12:00:00+02:00" becomes 10:00:00Z. Text that does not parse gives an invalid
// QDateTime, not an error, so a mistyped date shows up only as a failed comparison.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Has an empty AccessAPI and no library, so it is meant for readState and stateFilePath only. A
// test that calls sync has to build its own coordinator with a library, a session and a transport,
// as largeSentRecord does.
std::unique_ptr<SyncCoordinator> makeCoordinator(const QString& folder) {
    return std::make_unique<SyncCoordinator>(
        AccessAPI{}, nullptr, SyncCoordinator::AccountEpoch{kScriptA, 1}, folder, [] { return true; }, nullptr);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is run first to fill
// the table for the slot of the same name, which then runs once per row and picks up its columns
// with QFETCH, by name and exact type.
class TestSyncCoordinatorState : public QObject {
    Q_OBJECT

private slots:
    void writesCompactSortedWholeSeconds() {
        SyncCoordinator::SyncState state;
        // Fractions are cut off, not rounded: .750 stays at second 30, and .999 below stays at
        // second 1. The offset date checks that the output is converted to UTC.
        state.lastSyncAt = utc("2024-05-01T10:20:30.750Z");
        state.serverTimestamp = utc("2024-05-01T12:00:00+02:00");
        state.pendingConflicts[kScriptA] = utc("2024-04-30T08:00:01.999Z");
        // A byte-for-byte comparison, so it also fixes the key order, the absence of spaces, the
        // upper-case ids without braces, and the flat list in which each id is followed by its
        // date.
        QCOMPARE(state.encode(), QByteArray(R"({"lastSyncAt":"2024-05-01T10:20:30Z",)"
                                            R"("pendingConflicts":["0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                            R"("2024-04-30T08:00:01Z"],"serverTimestamp":"2024-05-01T10:00:00Z"})"));

        // None is left out; the conflicts are always there.
        QCOMPARE(SyncCoordinator::SyncState{}.encode(), QByteArray(R"({"pendingConflicts":[]})"));
    }

    void readsBackWhatItWrites() {
        SyncCoordinator::SyncState state;
        // The dates have no fraction on purpose. Encoding drops fractions, so a state holding any
        // would not compare equal after a round trip.
        state.lastSyncAt = utc("2024-05-01T10:20:30Z");
        state.pendingConflicts[kScriptA] = utc("2024-04-30T08:00:01Z");
        state.pendingConflicts[kScriptB] = utc("2024-04-29T08:00:00Z");
        const auto read = SyncCoordinator::SyncState::decode(state.encode());
        QVERIFY(read.has_value());
        QVERIFY(*read == state);
        // A date that was never set must come back as absent, not as some default date.
        QVERIFY(!read->serverTimestamp.has_value());
    }

    // A file from before the record of sent changes reads as it always did and is written back unchanged; a
    // record reads back as written, under its own key.
    void sentRecordIsAnAddedKey() {
        // The keys are already in sorted order and the text has no spaces, since the state decoded
        // from it has to encode to these same bytes.
        const QByteArray older(R"({"lastSyncAt":"2024-05-01T10:20:30Z",)"
                               R"("pendingConflicts":["0F8FAD5B-D9CB-469F-A165-70867728950E","2024-04-30T08:00:01Z"],)"
                               R"("serverTimestamp":"2024-05-01T10:00:00Z"})");
        auto state = SyncCoordinator::SyncState::decode(older);
        QVERIFY(state.has_value());
        QCOMPARE(state->lastSyncAt, std::optional(utc("2024-05-01T10:20:30Z")));
        QCOMPARE(state->pendingConflicts.at(kScriptA), utc("2024-04-30T08:00:01Z"));
        QVERIFY(state->unconfirmedWrites.empty());
        QCOMPARE(state->encode(), older);

        const QByteArray digest(64, 'c');
        state->unconfirmedWrites[kScriptB] = {digest};
        const QByteArray written = state->encode();
        // "lastSent" sorts before "lastSyncAt", so the new member lands at the very front. The
        // expected text is therefore a new opening brace and the record, followed by the older
        // text without its own brace, which mid(1) drops.
        QCOMPARE(written, QByteArray(R"({"lastSent":["7C9E6679-7425-40DE-944B-E07FC1F90AE7",")" + digest + R"("],)") +
                              older.mid(1));
        QVERIFY(SyncCoordinator::SyncState::decode(written) == state);
    }

    // Several writes of one script go as repeated pairs, oldest first, so that a reader that keeps one write per
    // script (as older versions do, the last pair winning) keeps the newest. A write sent again moves to the end;
    // beyond the first and eight newer ones, the oldest of the others goes.
    void severalWritesOfOneScript() {
        SyncCoordinator::SyncState state;
        // Ten distinct writes are one more than the nine that are kept. Adding '9' pushes out '1',
        // the oldest after the first, and leaves 0 2 3 4 5 6 7 8 9.
        for (char c = '0'; c <= '9'; ++c) {
            state.addUnconfirmedWrite(kScriptA, QByteArray(64, c));
        }
        // '4' is already in the list, so it only moves to the end and nothing is dropped: 0 2 3 5
        // 6 7 8 9 4. The write for B that follows must not count against A's limit.
        state.addUnconfirmedWrite(kScriptA, QByteArray(64, '4'));
        state.addUnconfirmedWrite(kScriptB, QByteArray(64, 'f'));
        const std::vector<QByteArray> kept{QByteArray(64, '0'), QByteArray(64, '2'), QByteArray(64, '3'),
                                           QByteArray(64, '5'), QByteArray(64, '6'), QByteArray(64, '7'),
                                           QByteArray(64, '8'), QByteArray(64, '9'), QByteArray(64, '4')};
        QVERIFY(state.unconfirmedWrites.at(kScriptA) == kept);

        // Ends with the opening quote of the digest, so the loop only has to add the digest, its
        // closing quote and a comma. The id is repeated before each digest.
        const QByteArray a = "\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"";
        QByteArray expected = "{\"lastSent\":[";
        for (const char c : QByteArray("023567894")) {
            expected += a + QByteArray(64, c) + "\",";
        }
        expected +=
            "\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"" + QByteArray(64, 'f') + "\"],\"pendingConflicts\":[]}";
        QCOMPARE(state.encode(), expected);
        // Reading the repeated pairs must rebuild the same order, because the order decides which
        // write is dropped next.
        QVERIFY(SyncCoordinator::SyncState::decode(expected) == state);

        // The first write sent again is the newest, and the next one is the first.
        state.addUnconfirmedWrite(kScriptA, QByteArray(64, '0'));
        state.addUnconfirmedWrite(kScriptA, QByteArray(64, 'a'));
        const std::vector<QByteArray> after{QByteArray(64, '2'), QByteArray(64, '5'), QByteArray(64, '6'),
                                            QByteArray(64, '7'), QByteArray(64, '8'), QByteArray(64, '9'),
                                            QByteArray(64, '4'), QByteArray(64, '0'), QByteArray(64, 'a')};
        QVERIFY(state.unconfirmedWrites.at(kScriptA) == after);
    }

    // Each pair of the record of sent writes is read on its own: one that cannot be read is left out, and the
    // other pairs, the conflicts and the dates are kept.
    void unreadableSentPairsAreLeftOut_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("keptForA"); // the digest kept for script A beside B's, empty for none
        // A readable pair for B stands in each row, before or after the damaged part, so that a
        // reader which gives up at the first bad entry, or loses its place there, fails.
        const QByteArray b = "\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"" + QByteArray(64, 'b') + '"';
        const QByteArray a = "\"0F8FAD5B-D9CB-469F-A165-70867728950E\",";
        const QByteArray digest(64, 'c');
        const QByteArray q = "\"";
        // Digests are accepted in either case but held in lower case, hence the expected 'c'
        // digits for 'C' input. Without that, the same write could fail to match itself.
        QTest::newRow("upper-case digest") << "[" + b + "," + a + q + QByteArray(64, 'C') + q + "]" << digest;
        QTest::newRow("mixed-case digest")
            << "[" + a + q + QByteArray(32, 'C') + QByteArray(32, 'c') + q + "," + b + "]" << digest;
        QTest::newRow("number as id") << "[17," + q + digest + q + "," + b + "]" << QByteArray();
        QTest::newRow("id that is no UUID") << "[\"script-1\"," + q + digest + q + "," + b + "]" << QByteArray();
        QTest::newRow("digest too short") << "[" + a + q + QByteArray(63, 'c') + q + "," + b + "]" << QByteArray();
        QTest::newRow("digest that is no hex") << "[" + a + "\"draft\"," + b + "]" << QByteArray();
        QTest::newRow("number as digest") << "[" + a + "12," + b + "]" << QByteArray();
        // The object takes up one entry, not two. A reader stepping strictly by twos would pair it
        // with B's id and then lose B, so reading has to pick up again at the next entry that can
        // be an id.
        QTest::newRow("pair as an object") << "[{\"id\":1}," + b + "]" << QByteArray();
        // chopped(1) takes off the comma that ends the prefix, leaving A's id as the last entry
        // with nothing after it.
        QTest::newRow("pair without its digest") << "[" + b + "," + a.chopped(1) + "]" << QByteArray();
        QTest::newRow("null entries") << "[" + b + ",null,null," + a + q + digest + q + "]" << digest;
    }

    void unreadableSentPairsAreLeftOut() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, keptForA);
        const QByteArray bytes =
            "{\"lastSent\":" + sent +
            ",\"lastSyncAt\":\"2024-05-01T10:20:30Z\","
            "\"pendingConflicts\":[\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"2024-04-30T08:00:01Z\"]}";
        const auto state = SyncCoordinator::SyncState::decode(bytes);
        QVERIFY(state.has_value());
        QCOMPARE(state->lastSyncAt, std::optional(utc("2024-05-01T10:20:30Z")));
        QCOMPARE(state->pendingConflicts.size(), std::size_t(1));
        QCOMPARE(state->pendingConflicts.at(kScriptA), utc("2024-04-30T08:00:01Z"));
        // B is expected in every row. A is added only when the row names a digest for it;
        // otherwise A must have no entry at all, not an empty list, since the maps are compared
        // whole.
        std::map<QUuid, std::vector<QByteArray>> expected{{kScriptB, {QByteArray(64, 'b')}}};
        if (!keptForA.isEmpty()) {
            expected[kScriptA] = {keptForA};
        }
        QVERIFY(state->unconfirmedWrites == expected);

        // Read from the file, the same.
        TempFolder folder;
        folder.write(SyncCoordinator::kStateFileName, bytes);
        QVERIFY(makeCoordinator(folder.path())->readState() == *state);
    }

    // A record that is not a list at all is left out on its own.
    void sentRecordThatIsNoListIsLeftOut_data() {
        QTest::addColumn<QByteArray>("sent");
        // The ids in these rows are valid, so it is the shape of the member that rules it out. The
        // conflict for the same script must still be read.
        QTest::newRow("object") << QByteArray("{\"0F8FAD5B-D9CB-469F-A165-70867728950E\":\"cc\"}");
        QTest::newRow("text") << QByteArray("\"0F8FAD5B-D9CB-469F-A165-70867728950E\"");
        QTest::newRow("null") << QByteArray("null");
    }

    void sentRecordThatIsNoListIsLeftOut() {
        QFETCH(QByteArray, sent);
        const auto state = SyncCoordinator::SyncState::decode(
            "{\"lastSent\":" + sent +
            ",\"pendingConflicts\":[\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"2024-04-30T08:00:01Z\"]}");
        QVERIFY(state.has_value());
        QCOMPARE(state->pendingConflicts.at(kScriptA), utc("2024-04-30T08:00:01Z"));
        QVERIFY(state->unconfirmedWrites.empty());
    }

    // A record grown large (10,000 pairs) still loads, holds at most nine writes of a script, and is down to the
    // scripts with a change pending once a sync has pulled.
    void largeSentRecord_data() {
        QTest::addColumn<int>("scripts");
        QTest::addColumn<std::size_t>("writesKept");
        // With one script, all 10,000 distinct digests belong to the same id and are cut to nine.
        // With 10,000 scripts each id gets a single digest, so nothing is cut: the limit is per
        // script, not for the whole record.
        QTest::newRow("one script") << 1 << std::size_t(9);
        QTest::newRow("10,000 scripts") << 10000 << std::size_t(10000);
    }

    void largeSentRecord() {
        QFETCH(int, scripts);
        QFETCH(std::size_t, writesKept);
        std::vector<QUuid> ids;
        for (int i = 0; i < scripts; ++i) {
            ids.push_back(QUuid::createUuid());
        }
        QByteArray sent;
        for (int i = 0; i < 10000; ++i) {
            // Hashing the counter gives distinct 64-digit lower-case digests. Repeated ones would
            // merge into a single write and spoil the counts below.
            const QByteArray digest =
                QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex();
            const QByteArray id =
                ids[static_cast<std::size_t>(i % scripts)].toString(QUuid::WithoutBraces).toUpper().toLatin1();
            sent += (i == 0 ? "" : ",") + ("\"" + id + "\",\"" + digest + "\"");
        }
        TempFolder folder;
        const QUuid account = kScriptB;
        ScriptLibrary library(folder.path());
        // The account here, in the session and in the AccountEpoch is the same, and the number 1
        // appears in both of the latter. The coordinator must also be given the directory the
        // library uses for that account, because the state file is planted there.
        library.useAccountScope(account);
        const QString directory = library.directory(account);
        folder.write(QDir(folder.path()).relativeFilePath(directory) + QLatin1Char('/') +
                         SyncCoordinator::kStateFileName,
                     "{\"lastSent\":[" + sent + "],\"pendingConflicts\":[]}");
        const CloudSessionSnapshot session{1, account, "access", "refresh"};
        auto transport = std::make_shared<test::InMemoryCloudTransport>();
        auto http = std::make_shared<CloudHTTPRequester>(QUrl(QStringLiteral("https://api.example.com")), transport,
                                                         std::make_shared<test::FakeTokenProvider>(session));
        SyncCoordinator coordinator(
            AccessAPI{http, session}, &library, SyncCoordinator::AccountEpoch{account, 1}, directory,
            [] { return true; }, nullptr);

        // The state is read before the sync, which rewrites the file. This shows that the
        // nine-write limit is applied on loading and does not wait for the next save.
        const auto loaded = coordinator.readState();
        QCOMPARE(loaded.unconfirmedWrites.size(), std::size_t(scripts));
        std::size_t writes = 0;
        for (const auto& [id, digests] : loaded.unconfirmedWrites) {
            QVERIFY(digests.size() <= 9);
            writes += digests.size();
        }
        QCOMPARE(writes, writesKept);

        // The library is empty and the service lists no scripts, so no script has a change pending
        // and the whole record can go. The response must be queued before sync runs.
        transport->enqueue(200, "{\"scripts\":[]}");
        const auto outcome = test::runTask(coordinator.sync());
        QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        QVERIFY(coordinator.readState().unconfirmedWrites.empty());
        // An empty record is written as no member at all, so the key itself must be gone from the
        // file, not just its pairs.
        QVERIFY(!test::readFile(coordinator.stateFilePath()).contains("lastSent"));
    }

    void digestCoversWhatTheUserEdits() {
        ScriptDocument script;
        script.id = kScriptA;
        // This title uses the single composed character for the accented e. The copy below spells
        // it as a plain e followed by a combining accent: other code points, same text, so the
        // digest must not change.
        script.title = QStringLiteral("Caf\u00e9");
        script.content = QStringLiteral("Words");
        const QByteArray digest = SyncCoordinator::editedFieldsDigest(script);
        QCOMPARE(digest.size(), 64);
        // Not what the user edits: id, dates, version, state, the service's fields; a canonically equal title.
        ScriptDocument same = script;
        same.id = kScriptB;
        same.title = QStringLiteral("Cafe\u0301");
        same.modifiedAt = utc("2024-05-01T10:20:30Z");
        same.version = 9;
        same.syncState = ScriptSyncState::Synced;
        same.serverExtraFields = {{QStringLiteral("folder"), JSONValue::string(QStringLiteral("Talks"))}};
        QCOMPARE(SyncCoordinator::editedFieldsDigest(same), digest);
        // Each change is made to a fresh copy of the script, so each one alone must alter the
        // digest. The appearance values have to differ from the defaults the script starts with,
        // or the change would be none.
        for (const auto& change : std::vector<std::function<void(ScriptDocument&)>>{
                 [](ScriptDocument& s) { s.title = QStringLiteral("Cafe"); },
                 [](ScriptDocument& s) { s.content = QStringLiteral("Words "); },
                 [](ScriptDocument& s) { s.appearance.fontPointSize = 33; },
                 [](ScriptDocument& s) { s.appearance.textColorName = QStringLiteral("yellow"); },
                 [](ScriptDocument& s) { s.appearance.backgroundColorName = QStringLiteral("navy"); },
                 [](ScriptDocument& s) { s.appearance.speedMultiplier = 1.25; },
                 // The fields must not run into each other.
                 [](ScriptDocument& s) {
                     // Joined without a boundary, this title and content give the same text as the
                     // original pair, "Café" and "Words". Only a digest that marks where one field
                     // ends can tell them apart.
                     s.title = QStringLiteral("Caf\u00e9W");
                     s.content = QStringLiteral("ords");
                 }}) {
            ScriptDocument changed = script;
            change(changed);
            QVERIFY(SyncCoordinator::editedFieldsDigest(changed) != digest);
        }
    }

    // One member that cannot be read is left out on its own: the others are kept, each sparing a false conflict.
    void oneUnreadableMemberIsLeftOutAlone_data() {
        QTest::addColumn<QByteArray>("lastSyncAt");
        QTest::addColumn<QByteArray>("serverTimestamp");
        QTest::addColumn<QByteArray>("pendingConflicts"); // the whole member, or empty for none
        QTest::addColumn<QString>("leftOut");             // "lastSyncAt", "serverTimestamp" or "conflict A"
        // Both top-level dates use this value when readable, while the conflicts use seconds 01
        // for A and 02 for B, so a date attached to the wrong script is noticed.
        const QByteArray date = R"("2024-05-01T10:20:30Z")";
        const QByteArray b = R"("7C9E6679-7425-40DE-944B-E07FC1F90AE7","2024-04-30T08:00:02Z")";
        const QByteArray a = R"("0F8FAD5B-D9CB-469F-A165-70867728950E",)";

        QTest::newRow("fractional seconds")
            << QByteArray(R"("2024-05-01T10:20:30.5Z")") << date << "[" + a + R"("2024-04-30T08:00:01Z",)" + b + "]"
            << "lastSyncAt";
        QTest::newRow("date as a number")
            << date << QByteArray("1714558830") << "[" + a + R"("2024-04-30T08:00:01Z",)" + b + "]"
            << "serverTimestamp";
        QTest::newRow("date as an object")
            << QByteArray("{}") << date << "[" + a + R"("2024-04-30T08:00:01Z",)" + b + "]"
            << "lastSyncAt";
        // Even a fraction of zero is refused: the form of the text counts, not the instant it
        // names.
        QTest::newRow("fractional seconds in a conflict")
            << date << date << "[" + a + R"("2024-05-01T10:20:30.000Z",)" + b + "]"
            << "conflict A";
        QTest::newRow("conflict date as a number") << date << date << "[" + a + "17," + b + "]"
                                                   << "conflict A";
        // Here and in some rows below, A has no readable pair or is not mentioned at all.
        // "conflict A" then means only that A must be absent from the result.
        QTest::newRow("id not a UUID") << date << date
                                       << "[" + QByteArray(R"("script-1","2024-05-01T10:20:30Z",)") + b + "]"
                                       << "conflict A";
        // The leading date is no id, and A's id is followed by B's id, which is no date. Both are
        // passed over, and B's pair must still be found.
        QTest::newRow("id and date swapped")
            << date << date << "[" + QByteArray(R"("2024-05-01T10:20:30Z",)") + a.chopped(1) + "," + b + "]"
            << "conflict A";
        QTest::newRow("odd number of entries") << date << date << "[" + b + "," + a.chopped(1) + "]"
                                               << "conflict A";
        // Three entries: A's id, B's id, B's date. Taking them two at a time would use B's id as
        // A's date and leave B's date over, so a failed pair may use up only its first entry.
        QTest::newRow("id without its date first") << date << date << "[" + a + b + "]"
                                                   << "conflict A";
        QTest::newRow("no conflicts member") << date << date << QByteArray() << "conflict A";
        QTest::newRow("conflicts as an object") << date << date << QByteArray("{}") << "conflict A";
    }

    void oneUnreadableMemberIsLeftOutAlone() {
        QFETCH(QByteArray, lastSyncAt);
        QFETCH(QByteArray, serverTimestamp);
        QFETCH(QByteArray, pendingConflicts);
        QFETCH(QString, leftOut);
        const QByteArray digest(64, 'c');
        // The members are joined in an order that encode would not produce, with serverTimestamp
        // ahead of pendingConflicts, so reading must not depend on sorted keys. The sent record is
        // valid in every row and must survive each kind of damage.
        QByteArray bytes = "{\"lastSent\":[\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"" + digest +
                           "\"],\"lastSyncAt\":" + lastSyncAt + ",\"serverTimestamp\":" + serverTimestamp;
        if (!pendingConflicts.isEmpty()) {
            bytes += ",\"pendingConflicts\":" + pendingConflicts;
        }
        bytes += "}";

        SyncCoordinator::SyncState expected;
        expected.unconfirmedWrites[kScriptA] = {digest};
        if (leftOut != QLatin1String("lastSyncAt")) {
            expected.lastSyncAt = utc("2024-05-01T10:20:30Z");
        }
        if (leftOut != QLatin1String("serverTimestamp")) {
            expected.serverTimestamp = utc("2024-05-01T10:20:30Z");
        }
        // Whether B is expected follows from the row's own text: wherever its pair is present it
        // is readable. The last two rows hold no pairs, so they expect no conflicts, yet the state
        // as a whole is still accepted.
        if (pendingConflicts.contains("7C9E6679")) {
            expected.pendingConflicts[kScriptB] = utc("2024-04-30T08:00:02Z");
        }
        if (leftOut != QLatin1String("conflict A")) {
            expected.pendingConflicts[kScriptA] = utc("2024-04-30T08:00:01Z");
        }
        const auto state = SyncCoordinator::SyncState::decode(bytes);
        QVERIFY(state.has_value());
        QCOMPARE(state->lastSyncAt, expected.lastSyncAt);
        QCOMPARE(state->serverTimestamp, expected.serverTimestamp);
        QVERIFY(state->pendingConflicts == expected.pendingConflicts);
        QVERIFY(state->unconfirmedWrites == expected.unconfirmedWrites);

        TempFolder folder;
        folder.write(SyncCoordinator::kStateFileName, bytes);
        QVERIFY(makeCoordinator(folder.path())->readState() == expected);
    }

    void unreadableFormsAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Unlike a single bad member, these inputs give no state at all. The top level has to be
        // one complete JSON object, within the permitted depth.
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("not JSON") << QByteArray("{\"pendingConflicts\":[");
        QTest::newRow("empty") << QByteArray();
        // Nested far deeper than the file ever is, in a member nobody reads.
        const QByteArray conflict = R"({"pendingConflicts":["0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                    R"("2024-05-01T10:20:30Z"],"zz":)";
        // A parser that calls itself for each level could run out of stack here, so the depth has
        // to be refused before it gets that far. The conflict in front is valid, which leaves the
        // nesting as the only reason to refuse.
        QTest::newRow("a member nested 100,000 deep")
            << conflict + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}";
        // Eight arrays inside the outer object make nine levels, so the limit is much tighter than
        // stack use alone would need. It holds even though the member has a key the state does not
        // use.
        QTest::newRow("a member nested 9 deep") << conflict + QByteArray(8, '[') + QByteArray(8, ']') + "}";
    }

    void unreadableFormsAreRefused() {
        QFETCH(QByteArray, bytes);
        // decode returns nothing here, which a caller can tell apart from an empty state.
        // readState makes no such difference, as the end of this test shows.
        QVERIFY(!SyncCoordinator::SyncState::decode(bytes).has_value());

        // Read from the file, such content counts as the empty state.
        TempFolder folder;
        folder.write(SyncCoordinator::kStateFileName, bytes);
        QVERIFY(makeCoordinator(folder.path())->readState() == SyncCoordinator::SyncState{});
    }

    void stateFileIsPrivateWhateverTheUmask() {
        TempFolder folder;
        const QUuid account = kScriptB;
        const CloudSessionSnapshot session{1, account, "access", "refresh"};
        ScriptLibrary library(folder.path());
        library.useAccountScope(account);
        auto transport = std::make_shared<test::InMemoryCloudTransport>();
        auto http = std::make_shared<CloudHTTPRequester>(QUrl(QStringLiteral("https://api.example.com")), transport,
                                                         std::make_shared<test::FakeTokenProvider>(session));
        SyncCoordinator coordinator(
            AccessAPI{http, session}, &library, SyncCoordinator::AccountEpoch{account, 1}, library.directory(account),
            [] { return true; }, nullptr);

        // With a mask of 0 the system removes no permission bits, so the modes checked below come
        // from the code and not from the environment. The call returns the previous mask, which is
        // put back after the loop; the local variable hides the function's name, hence the ::
        // there.
        const mode_t umask = ::umask(0);
        // The first pass checks a newly created file. The second starts from the file loosened to
        // 0664 at the end of the first, so a write that kept the existing mode would fail. Each
        // sync uses up one queued response.
        for (int sync = 0; sync < 2; ++sync) {
            transport->enqueue(200, R"({"scripts":[]})");
            const auto outcome = test::runTask(coordinator.sync());
            QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
            QCOMPARE(test::fileMode(coordinator.stateFilePath()), 0600);
            // An older, looser file is tightened when it is next written.
            QFile::setPermissions(coordinator.stateFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                                   QFile::WriteGroup | QFile::ReadOther);
        }
        ::umask(umask);
        // The directory that holds the file must be closed to others too, as must the accounts
        // folder.
        QCOMPARE(test::fileMode(library.directory(account)), 0700);
        QCOMPARE(test::fileMode(folder.filePath(QStringLiteral("accounts"))), 0700);
    }

    void absentFileIsTheEmptyState() {
        TempFolder folder;
        // The folder itself does not exist either. Reading must cope with that and must leave no
        // state file behind, so that looking at the state never creates one.
        const auto coordinator = makeCoordinator(folder.filePath(QStringLiteral("accounts/NOT-YET")));
        QVERIFY(coordinator->readState() == SyncCoordinator::SyncState{});
        QVERIFY(!QFileInfo::exists(coordinator->stateFilePath()));
    }
};

// The tests need no windows, so a QCoreApplication is enough and no display is required. The moc
// output has to be included after it because the Q_OBJECT class is defined in this source file,
// not in a header.
QTEST_GUILESS_MAIN(TestSyncCoordinatorState)
#include "tst_synccoordinatorstate.moc"
