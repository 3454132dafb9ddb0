#include "FakeTokenProvider.h"
#include "InMemoryCloudTransport.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "library/ScriptDocument.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"

#include <QFileInfo>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace quillora;
using quillora::test::TempFolder;

namespace {

const QUuid kScriptA = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid kScriptB = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));

QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

std::unique_ptr<SyncCoordinator> makeCoordinator(const QString& folder) {
    return std::make_unique<SyncCoordinator>(
        AccessAPI{}, nullptr, SyncCoordinator::AccountEpoch{kScriptA, 1}, folder, [] { return true; }, nullptr);
}

} // namespace

class TestSyncCoordinatorState : public QObject {
    Q_OBJECT

private slots:
    void writesCompactSortedWholeSeconds() {
        SyncCoordinator::SyncState state;
        state.lastSyncAt = utc("2024-05-01T10:20:30.750Z");
        state.serverTimestamp = utc("2024-05-01T12:00:00+02:00");
        state.pendingConflicts[kScriptA] = utc("2024-04-30T08:00:01.999Z");
        QCOMPARE(state.encode(), QByteArray(R"({"lastSyncAt":"2024-05-01T10:20:30Z",)"
                                            R"("pendingConflicts":["0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                            R"("2024-04-30T08:00:01Z"],"serverTimestamp":"2024-05-01T10:00:00Z"})"));

        // None is left out; the conflicts are always there.
        QCOMPARE(SyncCoordinator::SyncState{}.encode(), QByteArray(R"({"pendingConflicts":[]})"));
    }

    void readsBackWhatItWrites() {
        SyncCoordinator::SyncState state;
        state.lastSyncAt = utc("2024-05-01T10:20:30Z");
        state.pendingConflicts[kScriptA] = utc("2024-04-30T08:00:01Z");
        state.pendingConflicts[kScriptB] = utc("2024-04-29T08:00:00Z");
        const auto read = SyncCoordinator::SyncState::decode(state.encode());
        QVERIFY(read.has_value());
        QVERIFY(*read == state);
        QVERIFY(!read->serverTimestamp.has_value());
    }

    // A file from before the record of sent changes reads as it always did and is written back unchanged; a
    // record reads back as written, under its own key.
    void sentRecordIsAnAddedKey() {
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
        QCOMPARE(written, QByteArray(R"({"lastSent":["7C9E6679-7425-40DE-944B-E07FC1F90AE7",")" + digest + R"("],)") +
                              older.mid(1));
        QVERIFY(SyncCoordinator::SyncState::decode(written) == state);
    }

    // Several writes of one script go as repeated pairs, oldest first, so that a reader that keeps one write per
    // script (as older versions do, the last pair winning) keeps the newest. A write sent again moves to the end;
    // beyond eight the oldest goes.
    void severalWritesOfOneScript() {
        SyncCoordinator::SyncState state;
        for (char c = '0'; c <= '9'; ++c) {
            state.addUnconfirmedWrite(kScriptA, QByteArray(64, c));
        }
        state.addUnconfirmedWrite(kScriptA, QByteArray(64, '4'));
        state.addUnconfirmedWrite(kScriptB, QByteArray(64, 'f'));
        const std::vector<QByteArray> kept{QByteArray(64, '2'), QByteArray(64, '3'), QByteArray(64, '5'),
                                           QByteArray(64, '6'), QByteArray(64, '7'), QByteArray(64, '8'),
                                           QByteArray(64, '9'), QByteArray(64, '4')};
        QVERIFY(state.unconfirmedWrites.at(kScriptA) == kept);

        const QByteArray a = "\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"";
        QByteArray expected = "{\"lastSent\":[";
        for (const char c : QByteArray("23567894")) {
            expected += a + QByteArray(64, c) + "\",";
        }
        expected +=
            "\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"" + QByteArray(64, 'f') + "\"],\"pendingConflicts\":[]}";
        QCOMPARE(state.encode(), expected);
        QVERIFY(SyncCoordinator::SyncState::decode(expected) == state);
    }

    void digestCoversWhatTheUserEdits() {
        ScriptDocument script;
        script.id = kScriptA;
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
        for (const auto& change : std::vector<std::function<void(ScriptDocument&)>>{
                 [](ScriptDocument& s) { s.title = QStringLiteral("Cafe"); },
                 [](ScriptDocument& s) { s.content = QStringLiteral("Words "); },
                 [](ScriptDocument& s) { s.appearance.fontPointSize = 33; },
                 [](ScriptDocument& s) { s.appearance.textColorName = QStringLiteral("yellow"); },
                 [](ScriptDocument& s) { s.appearance.backgroundColorName = QStringLiteral("navy"); },
                 [](ScriptDocument& s) { s.appearance.speedMultiplier = 1.25; },
                 // The fields must not run into each other.
                 [](ScriptDocument& s) {
                     s.title = QStringLiteral("Caf\u00e9W");
                     s.content = QStringLiteral("ords");
                 }}) {
            ScriptDocument changed = script;
            change(changed);
            QVERIFY(SyncCoordinator::editedFieldsDigest(changed) != digest);
        }
    }

    void unreadableFormsAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("odd number of entries")
            << QByteArray(R"({"pendingConflicts":["0F8FAD5B-D9CB-469F-A165-70867728950E"]})");
        QTest::newRow("fractional seconds") << QByteArray(R"({"lastSyncAt":"2024-05-01T10:20:30.5Z",)"
                                                          R"("pendingConflicts":[]})");
        QTest::newRow("fractional seconds in a conflict")
            << QByteArray(R"({"pendingConflicts":["0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                          R"("2024-05-01T10:20:30.000Z"]})");
        QTest::newRow("id not a UUID") << QByteArray(R"({"pendingConflicts":["script-1","2024-05-01T10:20:30Z"]})");
        QTest::newRow("id and date swapped")
            << QByteArray(R"({"pendingConflicts":["2024-05-01T10:20:30Z","0F8FAD5B-D9CB-469F-A165-70867728950E"]})");
        QTest::newRow("no conflicts member") << QByteArray(R"({"lastSyncAt":"2024-05-01T10:20:30Z"})");
        QTest::newRow("conflicts as an object") << QByteArray(R"({"pendingConflicts":{}})");
        QTest::newRow("date as a number") << QByteArray(R"({"serverTimestamp":1714558830,"pendingConflicts":[]})");
        QTest::newRow("sent record with an odd number of entries")
            << QByteArray(R"({"lastSent":["0F8FAD5B-D9CB-469F-A165-70867728950E"],"pendingConflicts":[]})");
        QTest::newRow("sent record that is no digest")
            << QByteArray(R"({"lastSent":["0F8FAD5B-D9CB-469F-A165-70867728950E","draft"],"pendingConflicts":[]})");
        QTest::newRow("sent record as an object") << QByteArray(R"({"lastSent":{},"pendingConflicts":[]})");
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("not JSON") << QByteArray("{\"pendingConflicts\":[");
        QTest::newRow("empty") << QByteArray();
    }

    void unreadableFormsAreRefused() {
        QFETCH(QByteArray, bytes);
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

        const mode_t umask = ::umask(0);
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
        QCOMPARE(test::fileMode(library.directory(account)), 0700);
        QCOMPARE(test::fileMode(folder.filePath(QStringLiteral("accounts"))), 0700);
    }

    void absentFileIsTheEmptyState() {
        TempFolder folder;
        const auto coordinator = makeCoordinator(folder.filePath(QStringLiteral("accounts/NOT-YET")));
        QVERIFY(coordinator->readState() == SyncCoordinator::SyncState{});
        QVERIFY(!QFileInfo::exists(coordinator->stateFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestSyncCoordinatorState)
#include "tst_synccoordinatorstate.moc"
