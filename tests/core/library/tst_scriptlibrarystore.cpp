/*
 * Tests how a ScriptLibrary loads, checks, saves and exports its scripts as JSON below a root
 * folder, with one file for the guest and one per account. Most tests put bytes on disk first,
 * build a library over that folder, and then compare its memory, its error message and the file
 * itself. The file is decoded apart from the library, so a mismatch between memory and disk shows
 * up. A file that cannot be used blocks saving for its scope, while a failed write is kept in
 * memory until a later save succeeds; both cases are followed through to the recovery export. The
 * clock is handed in where dates matter, and small JSON builders supply the files that the data
 * tables vary.
 */
#include "TestSupport.h"
#include "library/LibraryJson.h"
#include "library/SampleScript.h"
#include "library/ScriptLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace quillora;
using nlohmann::json;
using test::readFile;
using test::TempFolder;

namespace {

// Written in upper case because that is how the library spells ids in its files; the rows that
// lower one of them check that reading ignores the case.
const QString kIdA = QStringLiteral("0F6E3B1C-3A53-4F3A-9E0B-2B8E5E0C9D11");
const QString kIdB = QStringLiteral("7A1D2C3B-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const QString kIdC = QStringLiteral("C0FFEE00-1234-4321-ABCD-0123456789AB");
const QUuid kAccount = QUuid::fromString(QStringLiteral("5B9E8D7C-6A5B-4C3D-8E2F-1A0B9C8D7E6F"));
// The tail shared by the messages of a blocked store. It holds no placeholder, so it can be
// appended before or after the path is filled in.
const QString kBlockedEnding =
    QStringLiteral(", then relaunch Quillora Rivuder \u2014 saving stays blocked until then.");

// Gives only the plain members and leaves out version, syncState and appearance, so each file
// built from it also checks that those may be absent. Both dates are equal, which the sample
// upgrade takes as a sign of an unedited script.
json scriptObject(const QString& id, const QString& title = QStringLiteral("Title")) {
    return json{{"id", id.toStdString()},
                {"title", title.toStdString()},
                {"content", "Some words."},
                {"createdAt", "2025-03-01T09:30:00Z"},
                {"modifiedAt", "2025-03-01T09:30:00Z"}};
}

// Has no "pending" member: leaving it out is accepted, while an explicit null is refused.
json tombstoneObject(const QString& id) {
    return json{{"id", id.toStdString()}, {"deletedAt", "2025-03-02T10:00:00Z"}, {"lastKnownVersion", 3}};
}

// The tombstones default to an empty array and not to null, since a null there makes the file
// unreadable. No selectedID is set; tests that need one add it afterwards.
json libraryObject(json scripts, json tombstones = json::array(), int version = 2) {
    return json{{"version", version}, {"scripts", std::move(scripts)}, {"tombstones", std::move(tombstones)}};
}

// Uses the indent of two that the library writes itself. The JSON library throws when it dumps
// text that is not valid UTF-8, so broken input has to be put together by hand instead.
QByteArray bytesOf(const json& value) {
    return QByteArray::fromStdString(value.dump(2));
}

// A clock that starts at a fixed time and moves on by one second and a bit per reading.
ScriptLibrary::Clock steppingClock() {
    // The time sits behind a shared pointer so that copies of the returned lambda go on from the
    // same point. The start has 250 ms to show whether fractions are cut off on disk.
    auto next = std::make_shared<QDateTime>(QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 250), Qt::UTC));
    return [next] {
        // Returns the time before the step. Readings run 09:30:00.250, 09:30:01.350, 09:30:02.450,
        // so two of them still differ once they are cut to whole seconds.
        const QDateTime now = *next;
        *next = next->addMSecs(1100);
        return now;
    };
}

// The guest scope keeps its file directly in the root folder, not below "accounts".
QString guestFile(const TempFolder& root) {
    return root.filePath(QStringLiteral("library.json"));
}

// Spells the path out instead of asking the library for it, so a change of the folder layout is
// noticed.
QString accountFile(const TempFolder& root) {
    return root.filePath(QStringLiteral("accounts/") + libraryjson::uuidText(kAccount) +
                         QStringLiteral("/library.json"));
}

// Reads what is really on disk, without a ScriptLibrary that could answer from memory.
StorableLibrary decodeFile(const QString& path) {
    return StorableLibrary::decode(readFile(path));
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in "_data"
// first to get its rows. The tests share no state: each builds its own folder and library, so they
// can run alone or in a different order.
class TestScriptLibraryStore : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchSeedsTheSample();
    void fileFormat();
    void accountScopeWithoutFileLoadsEmptyAndWritesNothing();
    void folders();
    void defaultRootFolder_data();
    void defaultRootFolder();
    void filesArePrivateWhateverTheUmask();
    void saveAndReloadKeepEverything();
    void versionOneFileIsRewrittenAsVersionTwo();
    void selection_data();
    void selection();
    void refusedFileBlocksSaving_data();
    void refusedFileBlocksSaving();
    void deepestMembersLoad_data();
    void deepestMembersLoad();
    void refusedFileIsLoggedWithoutItsContent();
    void unreadableFileBlocksWithoutBytes();
    void scopeFolderThatCannotBeMadeBlocks_data();
    void scopeFolderThatCannotBeMadeBlocks();
    void failedWriteIsKeptPerScope();
    void nonFiniteNumberFailsTheSaveNotTheFile();
    void exportWritesCurrentStateOrKeptFailedWrite();
    void exportFailureIsReported();
    void validate_data();
    void validate();
    void sampleUpgrade_data();
    void sampleUpgrade();
    void everyAssignmentNotifies();
};

// An empty root makes the constructor create one script, select it and write the file at once,
// without a call to save().
void TestScriptLibraryStore::firstLaunchSeedsTheSample() {
    TempFolder root;
    ScriptLibrary library(root.path(), steppingClock());
    QCOMPARE(library.scripts().size(), 1);
    const auto sample = library.scripts().first();
    QCOMPARE(sample.title, QStringLiteral("Sample script"));
    QCOMPARE(sample.content, samplescript::content());
    // Counts UTF-16 units, and pins the text so that an accidental edit of it fails here.
    QCOMPARE(sample.content.size(), 173);
    // The clock moves on with each reading, so equal dates prove that one reading was used for
    // both.
    QCOMPARE(sample.createdAt, sample.modifiedAt);
    QCOMPARE(sample.syncState, ScriptSyncState::LocalOnly);
    QCOMPARE(sample.version, 0);
    QVERIFY(sample.appearance == ScriptAppearance());
    QCOMPARE(library.selectedID(), std::optional(sample.id));
    QVERIFY(!library.errorMessage().has_value());
    // Seeding does not count as a change made by the user.
    QCOMPARE(library.localChangeCount(), 0);
    QVERIFY(library.isReadyForChanges());

    // In memory the sample still has its 250 ms; the file is expected to have dropped them.
    const auto onDisk = decodeFile(guestFile(root));
    QCOMPARE(onDisk.scripts.size(), 1);
    QCOMPARE(onDisk.scripts.first().id, sample.id);
    QCOMPARE(onDisk.selectedID, std::optional(sample.id));
    // The file keeps whole seconds only.
    QCOMPARE(onDisk.scripts.first().createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0), Qt::UTC));
}

// Removes the sample and adds one script, which leaves one script and one tombstone in the file.
// That covers the three kinds of date in a small text that can be checked as a whole.
void TestScriptLibraryStore::fileFormat() {
    TempFolder root;
    ScriptLibrary library(root.path(), steppingClock());
    library.deleteScript(library.scripts().first().id);
    library.createScript(QStringLiteral("B"), QStringLiteral("b"));
    const QByteArray bytes = readFile(guestFile(root));
    const QString text = QString::fromUtf8(bytes);

    // Pretty-printed with an indent of two and sorted keys.
    QVERIFY(text.startsWith(QStringLiteral("{\n  \"scripts\": [\n    {\n      \"appearance\": {\n")));
    // The JSON type keeps object keys sorted, so parsing and dumping with the same indent gives
    // identical bytes only if the file had sorted keys, this indent and no extra trailing
    // characters.
    const json parsed = json::parse(bytes.toStdString());
    QCOMPARE(QByteArray::fromStdString(parsed.dump(2)), bytes);
    QVERIFY(parsed.at("version") == 2);
    QCOMPARE(parsed.at("tombstones").size(), std::size_t(1));

    // Upper-case UUIDs without braces, whole-second UTC dates.
    const QString id = libraryjson::uuidText(library.scripts().first().id);
    QVERIFY(text.contains(QStringLiteral("\"id\": \"%1\"").arg(id)));
    QVERIFY(text.contains(QStringLiteral("\"selectedID\": \"%1\"").arg(id)));
    // Captures the member name first and its value second; the loop below checks the second
    // capture.
    const QRegularExpression date(QStringLiteral("\"(createdAt|modifiedAt|deletedAt)\": \"([^\"]*)\""));
    int dates = 0;
    // The body must call next() exactly once per round, because that is what moves the iterator
    // on; the loop header only counts.
    for (auto it = date.globalMatch(text); it.hasNext(); ++dates) {
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(it.next().captured(2))
                    .hasMatch());
    }
    // Two dates come from the script and one from the tombstone. Without this count a pattern that
    // matched nothing would let the loop pass.
    QCOMPARE(dates, 3);
    // QUuid puts braces around its text by default, so this catches an id written without going
    // through uuidText().
    QVERIFY(!text.contains(QLatin1Char('{') + id));
}

// Only the guest scope gets a sample. A new account stays empty, and entering it leaves no file
// behind until the first change.
void TestScriptLibraryStore::accountScopeWithoutFileLoadsEmptyAndWritesNothing() {
    TempFolder root;
    ScriptLibrary library(root.path());
    library.useAccountScope(kAccount);
    QCOMPARE(library.accountID(), std::optional(kAccount));
    QVERIFY(library.scripts().isEmpty());
    QVERIFY(library.tombstones().isEmpty());
    QVERIFY(!library.selectedID().has_value());
    QVERIFY(!QFileInfo::exists(accountFile(root)));
    // The first change creates the account's folder and its file in one go.
    library.createScript(QStringLiteral("First"), QString());
    QCOMPARE(decodeFile(accountFile(root)).scripts.size(), 1);
}

// The text of the account's UUID is used both as the scope key and as the folder name, in upper
// case and without braces; "guest" is the key when there is no account.
void TestScriptLibraryStore::folders() {
    TempFolder root;
    ScriptLibrary library(root.path());
    QCOMPARE(library.storageDirectory(), root.path());
    QCOMPARE(library.directory(std::nullopt), root.path());
    QCOMPARE(library.directory(kAccount),
             root.path() + QStringLiteral("/accounts/5B9E8D7C-6A5B-4C3D-8E2F-1A0B9C8D7E6F"));
    QCOMPARE(ScriptLibrary::scopeKey(std::nullopt), QStringLiteral("guest"));
    QCOMPARE(ScriptLibrary::scopeKey(kAccount), QStringLiteral("5B9E8D7C-6A5B-4C3D-8E2F-1A0B9C8D7E6F"));
    const auto id = library.scripts().first().id;
    QCOMPARE(library.document(id)->id, id);
    // An unknown id gives an empty optional and does not throw.
    QVERIFY(!library.document(QUuid::createUuid()).has_value());
}

void TestScriptLibraryStore::defaultRootFolder_data() {
    QTest::addColumn<bool>("dataHomeSet");
    QTest::newRow("XDG_DATA_HOME set") << true;
    QTest::newRow("XDG_DATA_HOME unset: below the home folder") << false;
}

// A library built without a root takes its folder from the environment, so the test has to change
// variables that belong to the whole process.
void TestScriptLibraryStore::defaultRootFolder() {
    QFETCH(bool, dataHomeSet);
    // Both places point into the test's own folder.
    TempFolder home;
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // The guard also runs when a failing check returns early, so later tests do not inherit the
    // changed folders. It captures by reference and therefore has to come after both saved values,
    // which then outlive it.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        // qgetenv gives a null array for a variable that was not set. Such a variable has to be
        // removed again, because setting it to empty text is a different state.
        if (savedDataHome.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", savedDataHome);
        }
    });
    qputenv("HOME", home.path().toUtf8());
    if (dataHomeSet) {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
    // Without XDG_DATA_HOME the place is .local/share below HOME, as the XDG base directory rules
    // say.
    const QString expected = home.path() + (dataHomeSet ? QStringLiteral("/data/quillora-rivuder")
                                                        : QStringLiteral("/.local/share/quillora-rivuder"));
    ScriptLibrary library;
    QCOMPARE(library.storageDirectory(), expected);
    // The constructor also creates the folders on the way, since the temporary home starts without
    // them.
    QVERIFY(QFileInfo::exists(expected + QStringLiteral("/library.json")));
}

// The root does not exist yet and has spaces in its name, so the library creates the folder itself
// and is responsible for its mode.
void TestScriptLibraryStore::filesArePrivateWhateverTheUmask() {
    TempFolder parent;
    const QString root = parent.filePath(QStringLiteral("Quillora Rivuder Mac"));
    // With a umask of 0 the system takes no permission bits away, so the 0700 and 0600 below must
    // come from the library. The mask belongs to the process and is put back after the last write.
    const mode_t previous = ::umask(0);
    ScriptLibrary library(root, steppingClock());
    const QString guest = root + QStringLiteral("/library.json");
    QCOMPARE(test::fileMode(root), 0700);
    QCOMPARE(test::fileMode(guest), 0600);

    // Account folders appear only on a write, so a script is created before the modes of
    // "accounts" and the account's own folder are checked.
    library.useAccountScope(kAccount);
    library.createScript(QStringLiteral("Private"), QStringLiteral("words"));
    QCOMPARE(test::fileMode(root + QStringLiteral("/accounts")), 0700);
    QCOMPARE(test::fileMode(library.directory(kAccount)), 0700);
    QCOMPARE(test::fileMode(library.directory(kAccount) + QStringLiteral("/library.json")), 0600);

    // A file an earlier version left readable by others is tightened by the next save.
    QVERIFY(QFile::setPermissions(guest, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Going back to the guest scope reads the file, and the new script then causes the save that
    // has to narrow its mode from 0644 to 0600.
    library.useAccountScope(std::nullopt);
    library.createScript(QStringLiteral("Guest"), QStringLiteral("words"));
    ::umask(previous);
    QCOMPARE(test::fileMode(guest), 0600);
    // The sample and the new script: tightening the mode did not cost the file its content.
    QCOMPARE(decodeFile(guest).scripts.size(), 2);
}

// Fills the fields with values that differ from the defaults, so that a field lost on the way to
// the file or back makes the comparison fail.
void TestScriptLibraryStore::saveAndReloadKeepEverything() {
    TempFolder root;
    ScriptDocument script;
    script.id = QUuid::fromString(kIdA);
    script.title = QStringLiteral("Kept");
    // The carriage return, the quotes and the accented letter need escaping or encoding in JSON
    // and must come back unchanged.
    script.content = QStringLiteral("Text\r\n with \"quotes\" \u00e9");
    // The dates have whole seconds because the file holds nothing finer; a fraction would make the
    // comparison after the reload fail.
    script.createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    script.modifiedAt = script.createdAt.addSecs(60);
    script.appearance = ScriptAppearance(44, QStringLiteral("amber"), QStringLiteral("navy"), 1.75);
    script.version = 9;
    script.syncState = ScriptSyncState::Synced;
    // Fields the service sent are kept across a save, unlike the unknown "futureKey" members added
    // below, which are accepted on reading and dropped on writing.
    script.serverExtraFields = {{QStringLiteral("folder"), JSONValue::string(QStringLiteral("Talks"))},
                                {QStringLiteral("rank"), JSONValue::number(2.5)}};
    // The last member, the selection, is left empty, so the test also sees that loading does not
    // select a script on its own.
    StorableLibrary stored{2, {script}, {ScriptTombstone{QUuid::fromString(kIdB), script.createdAt, 4, false}}, {}};
    json withUnknownKeys = stored.toJson();
    withUnknownKeys["futureKey"] = "ignored";
    withUnknownKeys["scripts"][0]["futureKey"] = 1;
    root.write(QStringLiteral("library.json"), bytesOf(withUnknownKeys));

    ScriptLibrary library(root.path());
    QCOMPARE(library.scripts(), stored.scripts);
    QCOMPARE(library.tombstones(), stored.tombstones);
    QVERIFY(!library.selectedID().has_value());
    // Nothing was changed, yet an explicit save writes the file anew; this is what removes the
    // unknown members.
    library.save();
    const auto rewritten = decodeFile(guestFile(root));
    QVERIFY(rewritten == stored);
    QVERIFY(!readFile(guestFile(root)).contains("futureKey"));
    QVERIFY(readFile(guestFile(root)).contains("\"folder\": \"Talks\""));
}

// A version 1 file may lack tombstones altogether. It loads with an empty list and is converted
// only when something is saved.
void TestScriptLibraryStore::versionOneFileIsRewrittenAsVersionTwo() {
    TempFolder root;
    json old{{"version", 1}, {"scripts", json::array({scriptObject(kIdA)})}, {"selectedID", kIdA.toStdString()}};
    const QByteArray original = bytesOf(old);
    root.write(QStringLiteral("library.json"), original);
    ScriptLibrary library(root.path());
    QCOMPARE(library.scripts().size(), 1);
    QVERIFY(library.tombstones().isEmpty());
    QVERIFY(!library.storeIsBlocked());
    QCOMPARE(readFile(guestFile(root)), original); // loading writes nothing
    library.save();
    const json rewritten = json::parse(readFile(guestFile(root)).toStdString());
    QVERIFY(rewritten.at("version") == 2);
    // The rewritten file names the empty list explicitly, as an array and not as null.
    QVERIFY(rewritten.at("tombstones") == json::array());
}

// The rows differ in selectedID alone, except for the one that has no scripts left.
void TestScriptLibraryStore::selection_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("selected"); // empty: none
    json twoScripts = libraryObject(json::array({scriptObject(kIdA), scriptObject(kIdB)}));
    json named = twoScripts;
    named["selectedID"] = kIdB.toStdString();
    QTest::newRow("named script") << bytesOf(named) << kIdB;
    // Ids are compared as UUIDs, so a lower-case spelling still finds its script.
    json lowerCase = twoScripts;
    lowerCase["selectedID"] = kIdB.toLower().toStdString();
    QTest::newRow("lower-case id") << bytesOf(lowerCase) << kIdB;
    // The id is well formed but names no script in the file. With scripts A and B the selection
    // falls back to A, the first one.
    json missing = twoScripts;
    missing["selectedID"] = kIdC.toStdString();
    QTest::newRow("missing script selects the first") << bytesOf(missing) << kIdA;
    // Here the same fallback finds an empty list, so nothing is selected.
    json deleted = libraryObject(json::array(), json::array({tombstoneObject(kIdC)}));
    deleted["selectedID"] = kIdC.toStdString();
    QTest::newRow("missing script, none left") << bytesOf(deleted) << QString();
    // Null and an absent member mean that nothing is selected on purpose. Neither triggers the
    // fallback to the first script.
    json null = twoScripts;
    null["selectedID"] = nullptr;
    QTest::newRow("null is no selection") << bytesOf(null) << QString();
    QTest::newRow("absent is no selection") << bytesOf(twoScripts) << QString();
}

// In the row with the missing script the memory selects A while the file still names C: the
// corrected selection reaches the disk only with a later save.
void TestScriptLibraryStore::selection() {
    QFETCH(QByteArray, file);
    QFETCH(QString, selected);
    TempFolder root;
    root.write(QStringLiteral("library.json"), file);
    ScriptLibrary library(root.path());
    QVERIFY(!library.storeIsBlocked());
    QCOMPARE(library.selectedID(), selected.isEmpty() ? std::nullopt : std::optional(QUuid::fromString(selected)));
    QCOMPARE(readFile(guestFile(root)), file); // the load does not rewrite the file
}

// Each row pairs a file the library must refuse with the exact message the user sees. There are
// three kinds of message: unreadable, unsupported version, and contents that contradict
// themselves.
void TestScriptLibraryStore::refusedFileBlocksSaving_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason"); // %1 stands for the file's path

    const QString unreadable = QStringLiteral("Saved scripts could not be read and were left untouched at %1. Move or "
                                              "repair the file") +
                               kBlockedEnding;
    // The version is filled in before the second piece of text is appended. Both pieces use %1, so
    // calling arg() on the joined text would put the version where the path belongs.
    const auto schema = [](int version) {
        return QStringLiteral("The saved library uses schema version %1, which this build (version 2) cannot read. "
                              "The file was left untouched at ")
                   .arg(version) +
               QStringLiteral("%1. Update the app, or move or repair the file") + kBlockedEnding;
    };
    // Leaves %1 in place for the path, which is known only once the test has written the file.
    const auto contains = [](const char* what) {
        return QStringLiteral("The saved library contains ") + QLatin1String(what) +
               QStringLiteral(" and was left untouched at %1. Move or repair the file") + kBlockedEnding;
    };
    // One valid script; the rows below copy it and spoil a single member, so that the refusal can
    // have only that cause.
    const json one = json::array({scriptObject(kIdA)});

    QTest::newRow("not JSON") << QByteArray("{\"version\": 2, \"scripts\": [") << unreadable;
    QTest::newRow("empty file") << QByteArray() << unreadable;
    QTest::newRow("not an object") << QByteArray("[]") << unreadable;
    // The byte 0xff cannot occur in UTF-8. It sits in a member the library does not use, and the
    // file is refused all the same.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"version\": 2, \"scripts\": [], \"x\": \"\xff\"}") << unreadable;
    // A file without a version is not taken for an old one.
    QTest::newRow("version missing") << bytesOf(json{{"scripts", json::array()}}) << unreadable;
    QTest::newRow("scripts missing") << bytesOf(json{{"version", 2}}) << unreadable;
    QTest::newRow("scripts null") << bytesOf(json{{"version", 2}, {"scripts", nullptr}}) << unreadable;
    // Version 1 files may leave tombstones out, but a null in their place is treated as damage.
    QTest::newRow("tombstones null") << bytesOf(json{{"version", 2}, {"scripts", one}, {"tombstones", nullptr}})
                                     << unreadable;
    // Numbers written as text are not converted.
    QTest::newRow("version as text") << bytesOf(json{{"version", "2"}, {"scripts", one}}) << unreadable;
    json wrongType = one;
    wrongType[0]["title"] = 12;
    QTest::newRow("title of wrong type") << bytesOf(libraryObject(wrongType)) << unreadable;
    json nullVersion = one;
    // Leaving the script's version out is fine, as the plain script object shows; null is not.
    nullVersion[0]["version"] = nullptr;
    QTest::newRow("script version null") << bytesOf(libraryObject(nullVersion)) << unreadable;
    json unknownState = one;
    // An unknown state is refused and not replaced by a default, which the next save would have
    // written over the original value.
    unknownState[0]["syncState"] = "archived";
    QTest::newRow("unknown syncState") << bytesOf(libraryObject(unknownState)) << unreadable;
    json fraction = one;
    // The file format has whole seconds only, so a fraction is refused on reading and not rounded.
    fraction[0]["modifiedAt"] = "2025-03-01T09:30:00.250Z";
    QTest::newRow("date with fractional seconds") << bytesOf(libraryObject(fraction)) << unreadable;
    json badSelection = libraryObject(one);
    badSelection["selectedID"] = "first";
    QTest::newRow("selection not a UUID") << bytesOf(badSelection) << unreadable;
    json badTombstone = json::array({tombstoneObject(kIdB)});
    badTombstone[0]["pending"] = nullptr;
    QTest::newRow("tombstone pending null") << bytesOf(libraryObject(one, badTombstone)) << unreadable;
    // Dates that read but could never be written back would make every later save fail.
    json beforeYearOne = one;
    // One hour east of UTC, this is 23:00 on 31 December of the year before year 1.
    beforeYearOne[0]["createdAt"] = "0001-01-01T00:00:00+01:00";
    QTest::newRow("created before year 1 once in UTC") << bytesOf(libraryObject(beforeYearOne)) << unreadable;
    json afterYear9999 = json::array({tombstoneObject(kIdB)});
    // One hour west of UTC, this is 00:30 on 1 January 10000, which no longer fits a year of four
    // digits.
    afterYear9999[0]["deletedAt"] = "9999-12-31T23:30:00-01:00";
    QTest::newRow("deleted after year 9999 once in UTC") << bytesOf(libraryObject(one, afterYear9999)) << unreadable;
    json tooDeep = one;
    // The object counts as one level and the arrays as 512, which makes 513 where 512 are allowed.
    tooDeep[0]["server_extra_fields"] =
        json::parse(R"({"deep":)" + std::string(512, '[') + std::string(512, ']') + "}");
    QTest::newRow("server fields one level too deep") << bytesOf(libraryObject(tooDeep)) << unreadable;
    // Members nobody reads are bounded as well: a deep one would cost memory and time before it is dropped.
    json deepUnknown = libraryObject(one);
    // The file's own object is level 1, so 515 arrays reach level 516; the deepest level allowed
    // is 515.
    deepUnknown["zz"] = json::parse(std::string(515, '[') + std::string(515, ']'));
    QTest::newRow("unknown member one level too deep") << bytesOf(deepUnknown) << unreadable;
    // Put together as raw bytes, because building and dumping a value this deep would itself need
    // a call per level. The reader has to give up at its limit long before the end.
    QTest::newRow("unknown member a million levels deep")
        << (QByteArray(R"({"scripts": [], "version": 2, "zz": )") + QByteArray(1'000'000, '[') +
            QByteArray(1'000'000, ']') + '}')
        << unreadable;
    json deepScriptMember = one;
    // File, scripts array and script are three levels, the object is the fourth, and 512 arrays
    // lead to level 516.
    deepScriptMember[0]["zz"] = json::parse(R"({"a":)" + std::string(512, '[') + std::string(512, ']') + "}");
    QTest::newRow("unknown script member one level too deep") << bytesOf(libraryObject(deepScriptMember)) << unreadable;

    // The second array would be all the next save keeps.
    QTest::newRow("scripts given twice") << QByteArray::fromStdString(R"({"version": 2, "scripts": [)" +
                                                                      scriptObject(kIdA).dump() + R"(], "scripts": [)" +
                                                                      scriptObject(kIdB).dump() + "]}")
                                         << unreadable;
    // Only versions 1 and 2 are readable. Older, newer and negative numbers get the message with
    // the version in it, not the one for damaged files.
    QTest::newRow("version 0") << bytesOf(libraryObject(one, json::array(), 0)) << schema(0);
    QTest::newRow("version 3") << bytesOf(libraryObject(one, json::array(), 3)) << schema(3);
    QTest::newRow("version -1") << bytesOf(libraryObject(one, json::array(), -1)) << schema(-1);
    // The repeated id is neither next to the first one nor on a script with the same title, so the
    // check has to look at ids alone and across the whole list.
    QTest::newRow("duplicate script ids")
        << bytesOf(libraryObject(json::array({scriptObject(kIdA), scriptObject(kIdB), scriptObject(kIdA, "Again")})))
        << contains("duplicate script IDs");
    // The two texts differ but name the same UUID, so the comparison has to happen after parsing.
    QTest::newRow("duplicate script ids differing in case")
        << bytesOf(libraryObject(json::array({scriptObject(kIdA), scriptObject(kIdA.toLower())})))
        << contains("duplicate script IDs");
    QTest::newRow("duplicate tombstone ids")
        << bytesOf(libraryObject(one, json::array({tombstoneObject(kIdB), tombstoneObject(kIdB)})))
        << contains("duplicate deletion records");
    QTest::newRow("id both script and tombstone") << bytesOf(libraryObject(one, json::array({tombstoneObject(kIdA)})))
                                                  << contains("scripts that are also marked deleted");
    // The version check comes first, then the script ids.
    QTest::newRow("version 3 with duplicates")
        << bytesOf(libraryObject(json::array({scriptObject(kIdA), scriptObject(kIdA)}), json::array(), 3)) << schema(3);
}

// Follows one refused file through load, export, edits and a second export. The file on disk must
// have the same bytes at the end as at the start.
void TestScriptLibraryStore::refusedFileBlocksSaving() {
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    TempFolder root;
    const QString path = root.write(QStringLiteral("library.json"), file);
    ScriptLibrary library(root.path(), steppingClock());

    QVERIFY(library.storeIsBlocked());
    // Fills the path into the %1 that the row left open.
    QCOMPARE(library.errorMessage(), std::optional(reason.arg(path)));
    QVERIFY(library.scripts().isEmpty());
    QVERIFY(library.tombstones().isEmpty());
    QVERIFY(!library.selectedID().has_value());
    // The refused bytes are kept under the key of their scope, so they can be exported without
    // reading the file again.
    QCOMPARE(library.blockedSourceBytes().at(QStringLiteral("guest")), file);

    // The export hands back the refused file byte for byte while the library is empty.
    const QString exported = root.filePath(QStringLiteral("export/Quillora Library Recovery.json"));
    // The export does not create folders, so the target folder must exist first.
    QDir().mkpath(QFileInfo(exported).absolutePath());
    library.exportRecovery(exported);
    QCOMPARE(readFile(exported), file);

    // Edits stay in memory; the file is never touched.
    const QUuid id = library.createScript(QStringLiteral("New"), QStringLiteral("text"));
    // Works on a script that exists in memory only; a blocked store still accepts edits.
    library.updateScript(id, QStringLiteral("Renamed"), QStringLiteral("text"));
    library.setSelectedID(std::nullopt);
    library.save();
    // A retry does not lift the block, and the message keeps naming the original cause instead of
    // a failed write.
    QVERIFY(!library.retryPersistence());
    QCOMPARE(library.errorMessage(), std::optional(reason.arg(path)));
    QCOMPARE(library.scripts().size(), 1);
    // Creating and updating count as changes; setting the selection and saving do not.
    QCOMPARE(library.localChangeCount(), 2);
    QCOMPARE(readFile(path), file);

    // With something in memory the export writes that instead.
    library.exportRecovery(exported);
    // The script in memory now takes precedence over the kept bytes, and the export is a complete
    // library file that decodes.
    const auto recovered = decodeFile(exported);
    QCOMPARE(recovered.scripts.size(), 1);
    QCOMPARE(recovered.scripts.first().title, QStringLiteral("Renamed"));
}

// The counterpart of the rows that are one level too deep: each file here has one array fewer and
// reaches level 515 exactly.
void TestScriptLibraryStore::deepestMembersLoad_data() {
    // Each as deep as it may be, the outermost of the file counting as one: 512 levels for the service's fields
    // of a script, within the file, its scripts and the script.
    QTest::addColumn<QByteArray>("file");
    json script = scriptObject(kIdA);
    // The object and 511 arrays make the full 512 levels; the file, its scripts and the script add
    // three.
    script["server_extra_fields"] = json::parse(R"({"deep":)" + std::string(511, '[') + std::string(511, ']') + "}");
    QTest::newRow("server fields") << bytesOf(libraryObject(json::array({script})));
    json deepUnknown = libraryObject(json::array({scriptObject(kIdA)}));
    // Directly in the file, 514 arrays plus the file's object give the same 515 levels.
    deepUnknown["zz"] = json::parse(std::string(514, '[') + std::string(514, ']'));
    QTest::newRow("unknown member") << bytesOf(deepUnknown);
    json scriptMember = scriptObject(kIdA);
    // Unknown members of a script get the same room as the service's fields: three outer levels,
    // one object and 511 arrays.
    scriptMember["zz"] = json::parse(R"({"a":)" + std::string(511, '[') + std::string(511, ']') + "}");
    QTest::newRow("unknown script member") << bytesOf(libraryObject(json::array({scriptMember})));
}

// An unblocked store alone would not prove much, so the script is checked too: it must have been
// read along with the deep member beside it.
void TestScriptLibraryStore::deepestMembersLoad() {
    QFETCH(QByteArray, file);
    TempFolder root;
    root.write(QStringLiteral("library.json"), file);
    ScriptLibrary library(root.path(), steppingClock());
    QVERIFY(!library.storeIsBlocked());
    QCOMPARE(library.scripts().size(), 1);
    QCOMPARE(library.scripts().first().id, QUuid::fromString(kIdA));
}

// A warning in the log must name the file and the position but quote nothing from the scripts.
void TestScriptLibraryStore::refusedFileIsLoggedWithoutItsContent() {
    TempFolder root;
    // The text comes before the place where reading stops, so the reader has already seen it when
    // the warning is written.
    const QByteArray start = R"({"scripts": [], "version": 2, "secret": "Dear diary", "zz": )";
    const QString path =
        root.write(QStringLiteral("library.json"), start + QByteArray(600, '[') + QByteArray(600, ']') + '}');
    // The 515th bracket opens the file's 516th level; reading stops just after it.
    const auto offset = start.size() + 515;
    // Has to be set up before the library is built, because loading writes the warning. The text
    // is matched as a whole, so a message with anything more in it would leave this one
    // outstanding and fail the test.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("The library file %1 could not be read: "
                                                                 "[json.exception.parse_error.101] parse error at "
                                                                 "byte %2: nested too deeply")
                                                      .arg(path)
                                                      .arg(offset)));
    ScriptLibrary library(root.path(), steppingClock());
    QVERIFY(library.storeIsBlocked());
}

// A folder with the name of the file exists but cannot be read as a file, whatever rights the test
// runs with. This differs from a refused file in that there are no bytes to keep.
void TestScriptLibraryStore::unreadableFileBlocksWithoutBytes() {
    TempFolder root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("library.json")));
    ScriptLibrary library(root.path());
    QVERIFY(library.storeIsBlocked());
    QCOMPARE(library.errorMessage(),
             std::optional(QStringLiteral("Saved scripts could not be read and were left untouched at ") +
                           guestFile(root) + QStringLiteral(". Move or repair the file") + kBlockedEnding));
    // With no bytes kept and no scripts in memory, the export below falls back to an empty version
    // 2 library.
    QVERIFY(library.blockedSourceBytes().empty());
    const QString exported = root.filePath(QStringLiteral("recovery.json"));
    library.exportRecovery(exported);
    const auto written = decodeFile(exported);
    QCOMPARE(written.version, 2);
    QVERIFY(written.scripts.isEmpty());
    QVERIFY(written.tombstones.isEmpty());
    // The block also means that the folder is not replaced by a file.
    QVERIFY(QFileInfo(guestFile(root)).isDir());
}

void TestScriptLibraryStore::scopeFolderThatCannotBeMadeBlocks_data() {
    QTest::addColumn<bool>("accountScope");
    QTest::newRow("guest: root is a file") << false;
    QTest::newRow("account: accounts is a file") << true;
}

// A plain file stands where a folder is needed, so creating the folder fails even for root. The
// message names the folder, not a library file, because the loading never gets that far.
void TestScriptLibraryStore::scopeFolderThatCannotBeMadeBlocks() {
    QFETCH(bool, accountScope);
    TempFolder base;
    QString rootPath = base.filePath(QStringLiteral("root"));
    if (accountScope) {
        // Writing this file also creates "root", so the guest scope opens normally and only the
        // account scope is affected.
        base.write(QStringLiteral("root/accounts"), "occupied");
    } else {
        rootPath = base.write(QStringLiteral("plainfile"), "occupied");
    }
    ScriptLibrary library(rootPath);
    if (accountScope) {
        QVERIFY(!library.storeIsBlocked());
        library.useAccountScope(kAccount);
    }
    // The path comes from the scope that is current now: the root for the guest, the account's
    // folder below "accounts" otherwise.
    const QString folder = library.directory(library.accountID());
    QVERIFY(library.storeIsBlocked());
    QCOMPARE(library.errorMessage(),
             std::optional(QStringLiteral("Could not open the script storage folder: Not a directory. Fix the "
                                          "permissions on ") +
                           folder + kBlockedEnding));
    // No file was read, so there is no entry for this scope and the export writes an empty
    // library.
    QVERIFY(!library.blockedSourceBytes().contains(ScriptLibrary::scopeKey(library.accountID())));
    QVERIFY(library.scripts().isEmpty());
    const QString exported = base.filePath(QStringLiteral("recovery.json"));
    library.exportRecovery(exported);
    QVERIFY(decodeFile(exported) == StorableLibrary{});
}

// A write that fails loses nothing: the state is kept together with its message under the scope's
// key, survives a change of scope and goes to disk once writing works again.
void TestScriptLibraryStore::failedWriteIsKeptPerScope() {
    TempFolder root;
    ScriptLibrary library(root.path(), steppingClock());
    const auto sampleID = library.scripts().first().id;
    // A folder in the place of the file makes every write fail, also as root.
    QVERIFY(QFile::remove(guestFile(root)));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("library.json")));

    // The call still returns an id and counts the change, although the save inside it fails.
    const QUuid id = library.createScript(QStringLiteral("Unsaved"), QStringLiteral("words"));
    QCOMPARE(library.localChangeCount(), 1);
    QCOMPARE(library.scripts().size(), 2);
    // Kept for later: the same message must be back after the trip through the account scope.
    const auto message = library.errorMessage();
    QVERIFY(message.has_value());
    // Only the middle part is left open, since the reason given there depends on the system.
    QVERIFY2(QRegularExpression(QStringLiteral("^Could not save scripts: .+\\. Your latest changes remain available "
                                               "in this window; export a recovery copy before quitting\\.$"))
                 .match(*message)
                 .hasMatch(),
             qPrintable(*message));
    // The kept payload is the whole library, with the selection that creating the script moved to
    // the new one, and not just the last change.
    const auto& kept = library.writeRecoveries().at(QStringLiteral("guest"));
    QCOMPARE(kept.message, *message);
    QCOMPARE(kept.payload.scripts, library.scripts());
    QCOMPARE(kept.payload.selectedID, std::optional(id));

    // The export carries the failed write.
    const QString exported = root.filePath(QStringLiteral("recovery.json"));
    library.exportRecovery(exported);
    QCOMPARE(decodeFile(exported).scripts.size(), 2);

    // Leaving the scope and coming back restores the unsaved state instead of reading the disk.
    library.useAccountScope(kAccount);
    // Errors belong to their scope, so the account starts without the guest's message.
    QVERIFY(!library.errorMessage().has_value());
    QVERIFY(library.scripts().isEmpty());
    // The file's place is still taken by a folder, so a read from disk would block the store; the
    // two scripts can only come from the kept write.
    library.useAccountScope(std::nullopt);
    QCOMPARE(library.errorMessage(), message);
    QCOMPARE(library.scripts().size(), 2);
    QCOMPARE(library.scripts().last().id, id);
    QCOMPARE(library.selectedID(), std::optional(id));

    // Once the file can be written again, the next save clears the message and the kept write.
    QVERIFY(QDir(guestFile(root)).removeRecursively());
    // Saves the state in memory as it stands and reports success; no further edit is needed.
    QVERIFY(library.retryPersistence());
    QVERIFY(!library.errorMessage().has_value());
    QVERIFY(library.writeRecoveries().empty());
    const auto onDisk = decodeFile(guestFile(root));
    QCOMPARE(onDisk.scripts.size(), 2);
    // The sample keeps its place in front, because new scripts are added at the end.
    QCOMPARE(onDisk.scripts.first().id, sampleID);
}

// JSON has no way to write infinity. The save must fail before the old file is touched, and is
// then handled like any other failed write.
void TestScriptLibraryStore::nonFiniteNumberFailsTheSaveNotTheFile() {
    TempFolder root;
    ScriptLibrary library(root.path());
    const QByteArray before = readFile(guestFile(root));
    ScriptAppearance appearance;
    // Set directly on the member, after construction, so that the value reaches the save as it is.
    appearance.fontPointSize = std::numeric_limits<double>::infinity();
    library.updateAppearance(library.scripts().first().id, appearance);
    QVERIFY(library.errorMessage().has_value());
    QVERIFY(library.errorMessage()->startsWith(QStringLiteral("Could not save scripts: ")));
    QCOMPARE(readFile(guestFile(root)), before);
    QVERIFY(library.writeRecoveries().contains(QStringLiteral("guest")));
}

void TestScriptLibraryStore::exportWritesCurrentStateOrKeptFailedWrite() {
    TempFolder root;
    ScriptLibrary library(root.path(), steppingClock());
    library.createScript(QStringLiteral("Second"), QStringLiteral("two"));
    const QString exported = root.filePath(QStringLiteral("out.json"));
    // With nothing wrong, the export has the very bytes of the library file: same order, same
    // indent.
    library.exportRecovery(exported);
    QCOMPARE(readFile(exported), readFile(guestFile(root)));

    // A blocked account scope whose refused bytes exist elsewhere still exports its own (empty) state.
    root.write(QStringLiteral("accounts/") + libraryjson::uuidText(kAccount) + QStringLiteral("/library.json"), "{");
    // The account's file is a single opening brace, which is refused. Nothing is in memory for
    // this scope, so the export returns that one byte as it was found.
    library.useAccountScope(kAccount);
    QVERIFY(library.storeIsBlocked());
    library.exportRecovery(exported);
    QCOMPARE(readFile(exported), QByteArray("{"));
    // The block belongs to the account scope. The guest's file is fine, so the export has its two
    // scripts again.
    library.useAccountScope(std::nullopt);
    QVERIFY(!library.storeIsBlocked());
    library.exportRecovery(exported);
    QCOMPARE(decodeFile(exported).scripts.size(), 2);
}

// Export errors go to the caller as an exception and leave the library as it was, including its
// error message.
void TestScriptLibraryStore::exportFailureIsReported() {
    TempFolder root;
    ScriptLibrary library(root.path());
    // A folder already has the target's name, so no file can be put there.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("taken.json")));
    const auto scripts = library.scripts();
    QVERIFY_THROWS_EXCEPTION(LibraryStorageError, library.exportRecovery(root.filePath(QStringLiteral("taken.json"))));
    // The parent folders are not created on the caller's behalf.
    QVERIFY_THROWS_EXCEPTION(LibraryStorageError,
                             library.exportRecovery(root.filePath(QStringLiteral("missing/folder/out.json"))));
    QCOMPARE(library.scripts(), scripts);
    QVERIFY(!library.errorMessage().has_value());
}

// The invalid rows all decode without trouble; what is wrong with them is the version or the way
// their ids relate.
void TestScriptLibraryStore::validate_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("valid");
    const json one = json::array({scriptObject(kIdA), scriptObject(kIdB)});
    QTest::newRow("version 2") << bytesOf(libraryObject(one)) << true;
    // Version 1 is valid even with tombstones, which that version does not require.
    QTest::newRow("version 1") << bytesOf(libraryObject(one, json::array({tombstoneObject(kIdC)}), 1)) << true;
    QTest::newRow("version 3") << bytesOf(libraryObject(one, json::array(), 3)) << false;
    QTest::newRow("duplicate scripts") << bytesOf(libraryObject(json::array({scriptObject(kIdA), scriptObject(kIdA)})))
                                       << false;
    QTest::newRow("duplicate tombstones")
        << bytesOf(libraryObject(json::array(), json::array({tombstoneObject(kIdA), tombstoneObject(kIdA)}))) << false;
    // Script B is both present and marked as deleted, and the two statements cannot both hold.
    QTest::newRow("script also deleted") << bytesOf(libraryObject(one, json::array({tombstoneObject(kIdB)}))) << false;
}

// Decoding happens outside the exception check, so an error there fails the test instead of
// passing for a rejected library.
void TestScriptLibraryStore::validate() {
    QFETCH(QByteArray, file);
    QFETCH(bool, valid);
    const auto library = StorableLibrary::decode(file);
    if (valid) {
        // Returns nothing; an exception that escapes from here fails the row.
        ScriptLibrary::validate(library);
    } else {
        QVERIFY_THROWS_EXCEPTION(LibraryCorruptError, ScriptLibrary::validate(library));
    }
}

void TestScriptLibraryStore::sampleUpgrade_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("upgradedIndex"); // -1: nothing changes
    // Builds what counts as an untouched sample: the sample's title, equal dates and no syncState.
    // The rows further down break one of these conditions each.
    const auto sample = [](const QString& id, const QString& content) {
        json object = scriptObject(id, samplescript::title());
        object["content"] = content.toStdString();
        return object;
    };
    const QString first = samplescript::olderContents().at(0);
    const QString second = samplescript::olderContents().at(1);
    QTest::newRow("first older text") << bytesOf(libraryObject(json::array({sample(kIdA, first)}))) << 0;
    QTest::newRow("second older text") << bytesOf(libraryObject(json::array({sample(kIdA, second)}))) << 0;
    // The scripts are an ordinary one, the second older text and the first older text. Only index
    // 1 is upgraded: the order in the list decides, not the age of the text, and index 2 stays as
    // it is.
    QTest::newRow("only the first match")
        << bytesOf(libraryObject(json::array({scriptObject(kIdC), sample(kIdA, second), sample(kIdB, first)}))) << 1;
    json edited = sample(kIdA, first);
    // One minute later than createdAt, which marks the script as edited even though its text is
    // still the old one.
    edited["modifiedAt"] = "2025-03-01T09:31:00Z";
    QTest::newRow("edited") << bytesOf(libraryObject(json::array({edited}))) << -1;
    json synced = sample(kIdA, first);
    // A script the service already has is left alone.
    synced["syncState"] = "synced";
    QTest::newRow("synced") << bytesOf(libraryObject(json::array({synced}))) << -1;
    json otherTitle = sample(kIdA, first);
    otherTitle["title"] = "My sample";
    QTest::newRow("other title") << bytesOf(libraryObject(json::array({otherTitle}))) << -1;
    // A single added space is enough, so the comparison is exact and does not trim.
    QTest::newRow("text changed") << bytesOf(libraryObject(json::array({sample(kIdA, first + QLatin1Char(' '))})))
                                  << -1;
    QTest::newRow("current text") << bytesOf(libraryObject(json::array({sample(kIdA, samplescript::content())}))) << -1;
}

// Loading replaces an old sample text by the current one and writes the file, but only in the
// guest scope and only for a script nobody has changed.
void TestScriptLibraryStore::sampleUpgrade() {
    QFETCH(QByteArray, file);
    QFETCH(int, upgradedIndex);
    const QStringList& older = samplescript::olderContents();
    // Old texts are recognised by exact comparison, so a changed character in these constants
    // would stop the upgrade. The lengths and the excerpts below guard against that.
    QCOMPARE(older.at(0).size(), 454);
    QCOMPARE(older.at(1).size(), 275);
    for (const QString& text : older) {
        QVERIFY(text.startsWith(QStringLiteral("Welcome to Quillora Rivuder for Linux.\n\n")));
    }
    QVERIFY(older.at(0).contains(QStringLiteral("see them on your other devices. Scripts you wrote before signing in "
                                                "stay on this computer until")));
    QVERIFY(older.at(1).endsWith(QStringLiteral("\n\nCreate as many scripts as you like \u2014 everything stays on "
                                                "this computer.")));

    TempFolder root;
    root.write(QStringLiteral("library.json"), file);
    // Decoded apart from the library, this gives the state before an upgrade to compare each
    // script with.
    const auto before = StorableLibrary::decode(file);
    ScriptLibrary library(root.path());
    QCOMPARE(library.scripts().size(), before.scripts.size());
    for (qsizetype i = 0; i < before.scripts.size(); ++i) {
        auto expected = before.scripts[i];
        if (i == upgradedIndex) {
            expected.content = samplescript::content(); // nothing else changes, not even modifiedAt
        }
        QVERIFY(library.scripts()[i] == expected);
    }
    // When nothing is upgraded the load must not write, so the bytes are compared; after an
    // upgrade the new text must already be on disk without a save().
    if (upgradedIndex < 0) {
        QCOMPARE(readFile(guestFile(root)), file);
    } else {
        QCOMPARE(decodeFile(guestFile(root)).scripts, library.scripts());
    }

    // An account scope never upgrades.
    root.write(QStringLiteral("accounts/") + libraryjson::uuidText(kAccount) + QStringLiteral("/library.json"), file);
    // Uses the same file as the guest, so in the rows where the guest was upgraded the account
    // must still show the old text.
    library.useAccountScope(kAccount);
    QCOMPARE(library.scripts(), before.scripts);
    QCOMPARE(readFile(accountFile(root)), file);
}

// Setters do not compare with the old value first: an assignment emits its signal even when
// nothing differs.
void TestScriptLibraryStore::everyAssignmentNotifies() {
    TempFolder root;
    ScriptLibrary library(root.path());
    // The spies are connected after construction, so signals from loading and seeding are not in
    // the counts.
    QSignalSpy selected(&library, &ScriptLibrary::selectedIDChanged);
    QSignalSpy errors(&library, &ScriptLibrary::errorMessageChanged);
    const auto current = library.selectedID();

    // The same selection again still notifies and writes the file.
    QVERIFY(QFile::remove(guestFile(root)));
    // Removing the file first makes the write visible, as the file can only be back if this call
    // saved it.
    library.setSelectedID(current);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().first().value<std::optional<QUuid>>(), current);
    QVERIFY(QFileInfo::exists(guestFile(root)));
    QCOMPARE(errors.size(), 1); // the successful save assigns "no error"
    QVERIFY(!errors.first().first().value<std::optional<QString>>().has_value());

    // These spies start just before the deletion, so each count of one belongs to that single
    // call.
    QSignalSpy scripts(&library, &ScriptLibrary::scriptsChanged);
    QSignalSpy tombstones(&library, &ScriptLibrary::tombstonesChanged);
    QSignalSpy count(&library, &ScriptLibrary::localChangeCountChanged);
    // The guest's first launch has selected the sample, so there is an id to use. Deleting it
    // empties the scripts and adds one tombstone.
    library.deleteScript(*current);
    QCOMPARE(scripts.size(), 1);
    QVERIFY(scripts.first().first().value<QList<ScriptDocument>>().isEmpty());
    QCOMPARE(tombstones.size(), 1);
    QCOMPARE(tombstones.first().first().value<QList<ScriptTombstone>>().size(), 1);
    QCOMPARE(count.size(), 1);
    QCOMPARE(count.first().first().toLongLong(), 1);
}

// Provides main() with a core application only, so the tests run without a display. The moc output
// is included after it because the class with Q_OBJECT is declared in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestScriptLibraryStore)
#include "tst_scriptlibrarystore.moc"
