// Random sequences of local, sync and scope operations with fixed seeds: after each step the library keeps
// its one-id-one-record rules, and its file reloads to exactly what it holds in memory.
#include "TestSupport.h"
#include "library/ScriptLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace quillora;

namespace {

// Drives one library through 250 random steps per seed and checks it after each one. A Driver owns
// the library, a hand-moved clock and a pool of ids, and turns a step kind into a library call
// with random arguments. The test loop picks the kind, lets the driver run it, then compares the
// change count, the records and the stored file with what the library reports. The driver's answer
// on whether the step was local decides how far the count may rise.
const QList<std::optional<QUuid>> kScopes{std::nullopt,
                                          QUuid::fromString(QStringLiteral("5B9E8D7C-6A5B-4C3D-8E2F-1A0B9C8D7E6F")),
                                          QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"))};
// Texts that are easy to damage on the way to the file and back: a precomposed and a combining
// accent, a joined emoji sequence, quotes, a newline and a backslash. The reload checks compare
// them for equality.
const QStringList kWords{QStringLiteral("take"),        QStringLiteral("caf\u00e9"),
                         QStringLiteral("e\u0301"),     QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                         QStringLiteral("\"quoted\""),  QStringLiteral("line\nbreak"),
                         QStringLiteral("back\\slash"), QStringLiteral("\u2014")};
const QDateTime kBase(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);

// Count must stay last: it bounds the random choice and sizes the tally in the test. A new kind
// goes before it and needs its own case in step().
enum class Step {
    Create,
    Update,
    Delete,
    Appearance,
    Select,
    Adopt,
    ServerScript,
    ServerTombstone,
    PushConflict,
    PushDeletionConflict,
    MarkPushed,
    SwitchScope,
    Count
};

class Driver {
public:
    Driver(quint32 seed, const QString& root)
        : m_random(seed)
        , m_root(root)
        , m_clock(std::make_shared<QDateTime>(kBase))
        , m_library(root, clock()) {}

    ScriptLibrary& library() { return m_library; }

    ScriptLibrary::Clock clock() const {
        // The lambda shares ownership of the time, so a library built with it sees each later
        // advance, and reloaded libraries run on the same time as the driven one.
        return [time = m_clock] {
            return *time;
        };
    }

    // Runs one random step; reports whether it was a local change (which may raise the count by one).
    bool step(Step kind) {
        *m_clock = m_clock->addSecs(1 + m_random.bounded(90));
        // The clock has already moved by 1 to 90 seconds here, so two steps never share a time.
        auto& library = m_library;
        switch (kind) {
        case Step::Create:
            m_ids << library.createScript(text(m_random.bounded(8) == 0 ? 130 : 3), text(6));
            return true;
        case Step::Update:
            // The id may be unknown, deleted or from another scope. The step still reports true,
            // because the test accepts a rise of zero as well as one.
            library.updateScript(someID(), text(m_random.bounded(8) == 0 ? 130 : 3), text(6));
            return true;
        case Step::Delete:
            library.deleteScript(someID());
            return true;
        case Step::Appearance:
            library.updateAppearance(someID(), ScriptAppearance(18 + m_random.bounded(50), kWords[0], kWords[1],
                                                                0.5 * (1 + m_random.bounded(6))));
            return true;
        case Step::Select:
            // The empty check comes first, so bounded() is never asked for an index into an empty
            // list. Otherwise one draw in five clears the selection.
            library.setSelectedID(
                library.scripts().isEmpty() || m_random.bounded(5) == 0
                    ? std::nullopt
                    : std::optional(library.scripts()[m_random.bounded(int(library.scripts().size()))].id));
            return false;
        case Step::Adopt:
            library.adoptGuestScripts();
            // Counts as one local change at most, however many scripts are adopted.
            return true;
        case Step::ServerScript:
            library.applyServerScript(serverCopy(someID()));
            // Saved explicitly, as after the other server steps, because the test compares the
            // file with memory right after the step.
            library.save();
            return false;
        case Step::ServerTombstone:
            library.applyServerTombstone(someID(), someDate());
            library.save();
            return false;
        case Step::PushConflict:
            library.resolvePushConflict(serverCopy(someID()), recoveryID());
            library.save();
            return false;
        case Step::PushDeletionConflict:
            library.resolvePushDeletionConflict(someID(), someDate(), recoveryID());
            library.save();
            return false;
        case Step::MarkPushed:
            return markPushed();
        case Step::SwitchScope:
            // The id pool is not reset on a switch, so ids made in one scope are later used in
            // another. The draw may also pick the scope already in use.
            library.useAccountScope(kScopes[m_random.bounded(int(kScopes.size()))]);
            return false;
        case Step::Count:
            break;
        }
        return false;
    }

private:
    QString text(int words) {
        QStringList parts;
        for (int i = 0; i < words; ++i) {
            parts << kWords[m_random.bounded(int(kWords.size()))];
        }
        return parts.join(QLatin1Char(' '));
    }

    // An id of a script or deletion seen before, now and then a fresh one.
    QUuid someID() {
        if (m_ids.isEmpty() || m_random.bounded(6) == 0) {
            // A fresh id joins the pool, so a later step can hit it again. Ids are never removed,
            // which lets deleted ones come back.
            m_ids << QUuid::createUuid();
            return m_ids.last();
        }
        return m_ids[m_random.bounded(int(m_ids.size()))];
    }

    // Mostly fresh, sometimes an id already in use.
    QUuid recoveryID() {
        if (!m_ids.isEmpty() && m_random.bounded(5) == 0) {
            return m_ids[m_random.bounded(int(m_ids.size()))];
        }
        m_ids << QUuid::createUuid();
        return m_ids.last();
    }

    // Up to 19999 seconds after the base. The clock gains about 45 seconds a step, some 11000 over
    // a run, so server dates fall both before and after local ones.
    QDateTime someDate() { return kBase.addSecs(m_random.bounded(20000)); }

    ScriptDocument serverCopy(const QUuid& id) {
        ScriptDocument server;
        if (const auto local = m_library.document(id); local && m_random.bounded(3) == 0) {
            server = *local; // sometimes the same copy back
        } else {
            server.id = id;
            server.title = text(2);
            server.content = text(5);
            server.createdAt = someDate();
            server.modifiedAt = someDate();
        }
        // Version and state are overwritten even for a copy of the local script, so the same text
        // can arrive with a version from 0 to 5, lower or higher than the local one.
        server.version = m_random.bounded(6);
        server.syncState = ScriptSyncState::Synced;
        return server;
    }

    // Reports whether a local edit came in between.
    bool markPushed() {
        // The sent copies are taken before the possible edit below, so the library is handed what
        // was pushed and not what it holds by then.
        QHash<QUuid, ScriptDocument> sentScripts;
        for (const auto& script : m_library.pendingScripts()) {
            sentScripts.insert(script.id, script);
        }
        QHash<QUuid, ScriptTombstone> sentTombstones;
        for (const auto& tombstone : m_library.pendingTombstones()) {
            sentTombstones.insert(tombstone.id, tombstone);
        }
        const bool edited = m_random.bounded(3) == 0;
        if (edited) {
            // The nested step moves the clock again, so the edit is later than the snapshot. It is
            // the only local change here, hence the return value.
            step(Step::Update); // an edit while the push is under way
        }
        QSet<QUuid> accepted;
        for (const auto& id : sentScripts.keys() + sentTombstones.keys()) {
            // About a quarter of the sent ids are left out, as if the server had not accepted
            // them.
            if (m_random.bounded(4) != 0) {
                accepted.insert(id);
            }
        }
        // This id may never have been sent, so the library must cope with an accepted id that is
        // in neither map.
        accepted.insert(someID());
        m_library.markPushed(sentScripts, sentTombstones, accepted);
        return edited;
    }

    QRandomGenerator m_random;
    QString m_root;
    // Must be declared before m_library, whose initializer calls clock() and copies this pointer.
    std::shared_ptr<QDateTime> m_clock;
    ScriptLibrary m_library;
    QList<QUuid> m_ids;
};

bool invariantsHold(const ScriptLibrary& library) {
    QSet<QUuid> scripts;
    for (const auto& script : library.scripts()) {
        if (scripts.contains(script.id)) {
            return false;
        }
        scripts.insert(script.id);
    }
    QSet<QUuid> tombstones;
    for (const auto& tombstone : library.tombstones()) {
        if (tombstones.contains(tombstone.id)) {
            return false;
        }
        tombstones.insert(tombstone.id);
    }
    // An id may be a script or a tombstone but not both: a deleted id that comes back has to lose
    // its tombstone.
    return !scripts.intersects(tombstones);
}

} // namespace

class TestScriptLibraryInvariants : public QObject {
    Q_OBJECT
private slots:
    void randomOperations_data();
    void randomOperations();
};

void TestScriptLibraryInvariants::randomOperations_data() {
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {1U, 7U, 42U, 2024U, 99991U}) {
        // Each seed is a named row, such as "seed 42", with its own directory and driver, so a
        // failing one can be run alone.
        QTest::addRow("seed %u", seed) << seed;
    }
}

void TestScriptLibraryInvariants::randomOperations() {
    QFETCH(quint32, seed);
    // Every save is flushed to the disk; in memory-backed storage the many saves here take milliseconds.
    const QString shm = QStringLiteral("/dev/shm");
    // Declared before the driver, so the directory is removed only after the library in it is
    // gone.
    QTemporaryDir root(QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
                           ? shm + QStringLiteral("/quillora-test-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/quillora-test-XXXXXX"));
    QVERIFY(root.isValid());
    Driver driver(seed, root.path());
    ScriptLibrary& library = driver.library();
    // A generator of its own keeps the order of kinds independent of how many numbers the steps
    // draw. The XOR keeps it from repeating the driver's stream.
    QRandomGenerator chooser(seed ^ 0x5EEDU);
    QList<int> seen(int(Step::Count), 0);

    for (int i = 0; i < 250; ++i) {
        const auto kind = Step(chooser.bounded(int(Step::Count)));
        ++seen[int(kind)];
        const qint64 countBefore = library.localChangeCount();
        const bool local = driver.step(kind);
        // Names the failing step by loop index and enum position: "step 17 kind 2" is a Delete.
        const QByteArray where = QByteArray("step ") + QByteArray::number(i) + " kind " + QByteArray::number(int(kind));

        QVERIFY2(invariantsHold(library), where.constData());
        const qint64 raised = library.localChangeCount() - countBefore;
        // Server steps, selection and scope switches must leave the count unchanged.
        QVERIFY2(local ? (raised == 0 || raised == 1) : raised == 0, where.constData());
        QVERIFY2(!library.errorMessage().has_value(), where.constData());

        // What the file holds is what the library holds; now and then through a whole new library.
        // (An account scope that never changed has no file yet: it reads as empty.)
        const QString file = library.directory(library.accountID()) + QStringLiteral("/library.json");
        // The empty default makes a missing file pass only while the library holds no scripts,
        // tombstones or selection.
        const auto stored = QFile::exists(file) ? StorableLibrary::decode(test::readFile(file)) : StorableLibrary{};
        QVERIFY2(stored.scripts == library.scripts(), where.constData());
        QVERIFY2(stored.tombstones == library.tombstones(), where.constData());
        QVERIFY2(stored.selectedID == library.selectedID(), where.constData());
        // Runs 25 times per seed, at steps 0, 10 and so on up to 240.
        if (i % 10 == 0) {
            ScriptLibrary reloaded(root.path(), driver.clock());
            reloaded.useAccountScope(library.accountID());
            QVERIFY2(reloaded.scripts() == library.scripts(), where.constData());
            QVERIFY2(reloaded.tombstones() == library.tombstones(), where.constData());
            QVERIFY2(reloaded.selectedID() == library.selectedID(), where.constData());
        }
    }
    // Fails if one of the twelve kinds was never drawn, so a changed seed or step count cannot
    // quietly drop one. Updates nested in a push are not tallied.
    QVERIFY(!seen.contains(0));
}

QTEST_GUILESS_MAIN(TestScriptLibraryInvariants)
#include "tst_scriptlibraryinvariants.moc"
