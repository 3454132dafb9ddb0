// One device's own writes, through the account store against the fake service, whatever replies or pulls are
// lost on the way: they never become a conflict, a recovered copy or an undone deletion. Another device's
// change to the same script still leaves exactly one recovered copy.
#include "AccountStoreFixture.h"
#include "ObservingTransport.h"
#include "SyncSides.h"
#include "TaskRunner.h"
#include "cloud/NetworkCloudTransport.h"
#include "sync/SyncCoordinator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace quillora;
using namespace std::chrono_literals;
using quillora::test::AccountStoreFixture;
using quillora::test::FakeAccountService;
using quillora::test::runTask;
namespace syncsides = quillora::test::syncsides;

class TestSyncOwnWrites : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountStoreFixture> m_f;
    std::shared_ptr<test::ObservingTransport> m_transport;
    CloudUser m_ada;
    QUuid m_talk;
    bool m_failPullAfterPush = false;
    // The service receives the pushes it was holding back just before this sync's push.
    bool m_lateBeforePush = false;
    // What another device does to the script just before this sync's push ("delete" or "edit <text>").
    QString m_thereBeforePush;

    // One step of a row; the status each "sync" ends with is appended to `statuses`.
    void run(const QString& step, QStringList& statuses) {
        const QString text = step.section(QLatin1Char(' '), -1);
        auto& service = m_f->service;
        if (step.startsWith(QLatin1String("new "))) {
            m_talk = m_f->library->createScript(QStringLiteral("Talk"), text);
        } else if (step.startsWith(QLatin1String("edit "))) {
            m_f->library->updateScript(m_talk, QStringLiteral("Talk"), text);
        } else if (step == QLatin1String("delete")) {
            m_f->library->deleteScript(m_talk);
        } else if (step.startsWith(QLatin1String("there edit "))) {
            service.editScript(m_ada.id, m_talk, [text](ScriptWire& record) { record.content = text; });
        } else if (step == QLatin1String("there delete")) {
            service.deleteScript(m_ada.id, m_talk);
        } else if (step == QLatin1String("the held pushes arrive")) {
            QVERIFY(service.applyDeferred() > 0);
        } else if (step.startsWith(QLatin1String("sync"))) {
            if (step == QLatin1String("sync, push reply lost")) {
                service.loseReplyNext(FakeAccountService::kPushPath);
            } else if (step == QLatin1String("sync, push refused")) {
                service.failNext(FakeAccountService::kPushPath, FakeAccountService::detail(503, "Try again later"));
            } else if (step == QLatin1String("sync, pull after the push fails")) {
                m_failPullAfterPush = true;
            } else if (step == QLatin1String("sync, push arrives late") || step == QLatin1String("sync, push held")) {
                service.deferNext(FakeAccountService::kPushPath);
            } else if (step == QLatin1String("sync, the late push arrives, push reply lost")) {
                m_lateBeforePush = true;
                service.loseReplyNext(FakeAccountService::kPushPath);
            } else if (step.startsWith(QLatin1String("sync, the late push arrives, then there "))) {
                m_lateBeforePush = true;
                m_thereBeforePush = step.section(QLatin1Char(' '), 7);
            } else if (step == QLatin1String("sync, the late push arrives, push refused")) {
                m_lateBeforePush = true;
                service.failNext(FakeAccountService::kPushPath, FakeAccountService::detail(503, "Try again later"));
            } else {
                QCOMPARE(step, QStringLiteral("sync"));
            }
            QVERIFY(runTask(m_f->store->syncNow()).succeeded());
            m_failPullAfterPush = false;
            m_lateBeforePush = false;
            m_thereBeforePush.clear();
            const QString status = m_f->store->syncStatus();
            statuses.append(status == m_f->syncedNow() ? QStringLiteral("synced") : status);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
        }
    }

private slots:
    void init() {
        m_f = std::make_unique<AccountStoreFixture>();
        m_transport = m_f->service.clientTransport();
        m_failPullAfterPush = false;
        m_lateBeforePush = false;
        m_thereBeforePush.clear();
        m_transport->setOnRequest([this](const CloudRequest& request) {
            if (request.url.path() != QLatin1String(FakeAccountService::kPushPath)) {
                return;
            }
            if (m_failPullAfterPush) {
                m_f->service.failNext(FakeAccountService::kPullPath,
                                      FakeAccountService::detail(500, QStringLiteral("Internal error")));
            }
            if (m_lateBeforePush) {
                QCOMPARE(m_f->service.applyDeferred(), 1);
            }
            if (m_thereBeforePush == QLatin1String("delete")) {
                m_f->service.deleteScript(m_ada.id, m_talk);
            } else if (m_thereBeforePush.startsWith(QLatin1String("edit "))) {
                m_f->service.editScript(
                    m_ada.id, m_talk, [text = m_thereBeforePush.mid(5)](ScriptWire& record) { record.content = text; });
            }
        });
        m_ada = m_f->service.addUser(QStringLiteral("ada@example.com"));
        m_talk = m_f->service.addScript(m_ada.id, QStringLiteral("Talk"), QStringLiteral("x0")).clientID;
        m_f->storeSession(m_f->service.issueTokens(m_ada.id), m_ada);
        m_f->makeStore(m_transport);
    }

    void cleanup() {
        m_f.reset();
        m_transport.reset();
    }

    void ownWritesAreNoConflict_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("statuses");           // "synced" stands for "Synced " and the time
        QTest::addColumn<std::optional<QString>>("service"); // what the service holds under the script's id
        QTest::addColumn<QStringList>("library");            // every script's text
        QTest::addColumn<int>("recovered");
        const QString failed = CloudAccountStore::kSyncFailed;
        const QString conflict = CloudAccountStore::kSyncedWithConflict;
        const std::optional<QString> deleted;

        // The push is accepted and the pull after it fails: the script stays at the version it had.
        QTest::newRow("accepted, pull failed, edited")
            << QStringList{"sync", "edit x1", "sync, pull after the push fails", "edit x2", "sync"}
            << QStringList{"synced", failed, "synced"} << std::optional<QString>("x2") << QStringList{"x2"} << 0;
        QTest::newRow("accepted, pull failed, deleted")
            << QStringList{"sync", "edit x1", "sync, pull after the push fails", "delete", "sync"}
            << QStringList{"synced", failed, "synced"} << deleted << QStringList{} << 0;
        QTest::newRow("accepted, pull failed, nothing more")
            << QStringList{"sync", "edit x1", "sync, pull after the push fails", "sync"}
            << QStringList{"synced", failed, "synced"} << std::optional<QString>("x1") << QStringList{"x1"} << 0;
        QTest::newRow("new, accepted, pull failed, edited")
            << QStringList{"new n1", "sync, pull after the push fails", "edit n2", "sync"}
            << QStringList{failed, "synced"} << std::optional<QString>("n2") << QStringList{"n2", "x0"} << 0;
        QTest::newRow("new, accepted, pull failed, deleted")
            << QStringList{"new n1", "sync, pull after the push fails", "delete", "sync"}
            << QStringList{failed, "synced"} << deleted << QStringList{"x0"} << 0;
        // Another device's edit on top of the accepted write is a real conflict with the edit made here.
        QTest::newRow("accepted, pull failed, edited here and there")
            << QStringList{"sync", "edit x1", "sync, pull after the push fails", "there edit y1", "edit x2",
                           "sync", "sync"}
            << QStringList{"synced", failed, conflict, "synced"} << std::optional<QString>("y1")
            << QStringList{"x2", "y1"} << 1;

        // Replies lost, or pushes refused, several times in a row.
        QTest::newRow("two replies lost, edited")
            << QStringList{"sync",    "edit x1", "sync, push reply lost", "edit x2", "sync, push reply lost",
                           "edit x3", "sync"}
            << QStringList{"synced", failed, failed, "synced"} << std::optional<QString>("x3") << QStringList{"x3"}
            << 0;
        QTest::newRow("reply lost, then refused, edited")
            << QStringList{"sync",    "edit x1", "sync, push reply lost", "edit x2", "sync, push refused",
                           "edit x3", "sync"}
            << QStringList{"synced", failed, failed, "synced"} << std::optional<QString>("x3") << QStringList{"x3"}
            << 0;
        QTest::newRow("three replies lost, deleted")
            << QStringList{"sync",
                           "edit x1",
                           "sync, push reply lost",
                           "edit x2",
                           "sync, push reply lost",
                           "edit x3",
                           "sync, push reply lost",
                           "delete",
                           "sync"}
            << QStringList{"synced", failed, failed, failed, "synced"} << deleted << QStringList{} << 0;
        QTest::newRow("reply lost, then pull failed after the push, edited")
            << QStringList{"sync",    "edit x1", "sync, push reply lost", "edit x2", "sync, pull after the push fails",
                           "edit x3", "sync"}
            << QStringList{"synced", failed, failed, "synced"} << std::optional<QString>("x3") << QStringList{"x3"}
            << 0;
        // The first push reaches the service only after the next sync's pull, and that sync's push fails too.
        QTest::newRow("late push, next reply lost, edited")
            << QStringList{"sync",
                           "edit x1",
                           "sync, push arrives late",
                           "edit x2",
                           "sync, the late push arrives, push reply lost",
                           "edit x3",
                           "sync"}
            << QStringList{"synced", failed, failed, "synced"} << std::optional<QString>("x3") << QStringList{"x3"}
            << 0;
        QTest::newRow("late push, next push refused, edited")
            << QStringList{"sync",
                           "edit x1",
                           "sync, push arrives late",
                           "edit x2",
                           "sync, the late push arrives, push refused",
                           "edit x3",
                           "sync"}
            << QStringList{"synced", failed, failed, "synced"} << std::optional<QString>("x3") << QStringList{"x3"}
            << 0;
        QTest::newRow("late push, next reply lost, deleted")
            << QStringList{"sync",
                           "edit x1",
                           "sync, push arrives late",
                           "edit x2",
                           "sync, the late push arrives, push reply lost",
                           "delete",
                           "sync"}
            << QStringList{"synced", failed, failed, "synced"} << deleted << QStringList{} << 0;
        QTest::newRow("new, two replies lost, edited")
            << QStringList{"new n1", "sync, push reply lost", "edit n2", "sync, push reply lost", "edit n3", "sync"}
            << QStringList{failed, failed, "synced"} << std::optional<QString>("n3") << QStringList{"n3", "x0"} << 0;

        // A slow service holds many pushes, each based on the version the script had, and then applies the first
        // of them and refuses the others. Twice over: the second time on the version the first one gave.
        for (const int held : {9, 10, 11, 12}) {
            for (int rounds = 1; rounds <= (held == 9 ? 2 : 1); ++rounds) {
                QStringList steps{"sync"};
                QStringList seen{"synced"};
                for (int round = 0; round < rounds; ++round) {
                    for (int i = 1; i <= held; ++i) {
                        steps << QStringLiteral("edit r%1w%2").arg(round).arg(i) << QStringLiteral("sync, push held");
                        seen << failed;
                    }
                    steps << QStringLiteral("the held pushes arrive");
                }
                steps << "edit last"
                      << "sync";
                seen << "synced";
                QTest::addRow("%d pushes held, %d times, edited", held, rounds)
                    << steps << seen << std::optional<QString>("last") << QStringList{"last"} << 0;
            }
        }

        // The first push is answered 500 and applies nothing; the pushes held after it pass the number of writes
        // remembered, and the service applies the first of them to arrive.
        for (const int held : {10, 12}) {
            QStringList steps{"sync", "edit refused", "sync, push refused"};
            QStringList seen{"synced", failed};
            for (int i = 1; i <= held; ++i) {
                steps << QStringLiteral("edit w%1").arg(i) << QStringLiteral("sync, push held");
                seen << failed;
            }
            steps << "the held pushes arrive"
                  << "edit last"
                  << "sync";
            seen << "synced";
            QTest::addRow("refused, then %d pushes held, edited", held)
                << steps << seen << std::optional<QString>("last") << QStringList{"last"} << 0;
        }

        // A change there to a new script whose push was applied unanswered: the service's copy does not show
        // whether that change came after this write, or whether the id reached the service from a copy of this
        // library on another computer. The write is kept as a recovered copy rather than risk losing it.
        QTest::newRow("new, reply lost, deleted there")
            << QStringList{"new n1", "sync, push reply lost", "there delete", "sync", "sync"}
            << QStringList{failed, conflict, "synced"} << deleted << QStringList{"n1", "x0"} << 1;
        QTest::newRow("new, reply lost, edited there")
            << QStringList{"new n1", "sync, push reply lost", "there edit t1", "sync", "sync"}
            << QStringList{failed, conflict, "synced"} << std::optional<QString>("t1") << QStringList{"n1", "t1", "x0"}
            << 1;
        // The same when the first push reaches the service late, and the other device acts before the retry.
        QTest::newRow("new, late push, deleted there before the retry")
            << QStringList{"new n1", "sync, push arrives late", "sync, the late push arrives, then there delete",
                           "sync"}
            << QStringList{failed, "synced", "synced"} << deleted << QStringList{"n1", "x0"} << 1;
        QTest::newRow("new, late push, edited there before the retry")
            << QStringList{"new n1", "sync, push arrives late", "sync, the late push arrives, then there edit t1",
                           "sync"}
            << QStringList{failed, "synced", "synced"} << std::optional<QString>("t1") << QStringList{"n1", "t1", "x0"}
            << 1;
        // Edited here after the lost reply, and deleted there: both devices changed it.
        QTest::newRow("new, reply lost, edited here, deleted there")
            << QStringList{"new n1", "sync, push reply lost", "edit n2", "there delete", "sync", "sync"}
            << QStringList{failed, conflict, "synced"} << deleted << QStringList{"n2", "x0"} << 1;
        // An edit the service never received, and another device's edit: a real conflict.
        QTest::newRow("refused, edited there")
            << QStringList{"sync", "edit x1", "sync, push refused", "there edit y1", "sync", "sync"}
            << QStringList{"synced", failed, conflict, "synced"} << std::optional<QString>("y1")
            << QStringList{"x1", "y1"} << 1;
    }

    void ownWritesAreNoConflict() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, statuses);
        QFETCH(std::optional<QString>, service);
        QFETCH(QStringList, library);
        QFETCH(int, recovered);

        QStringList seen;
        for (const auto& step : steps) {
            run(step, seen);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QCOMPARE(seen, statuses);
        const auto stored = m_f->service.script(m_ada.id, m_talk);
        QVERIFY(stored.has_value());
        QCOMPARE(stored->isDeletion() ? std::nullopt : std::optional(stored->content), service);
        QCOMPARE(syncsides::texts(*m_f->library), library);
        QCOMPARE(syncsides::texts(m_f->service, m_ada.id), library);
        QCOMPARE(syncsides::recoveredCopies(*m_f->library), recovered);
        QVERIFY(syncsides::agree(*m_f->library, m_f->service, m_ada.id));
        QVERIFY(m_f->library->pendingScripts().isEmpty());
        QVERIFY(m_f->library->pendingTombstones().isEmpty());
        if (!service) {
            QVERIFY(std::any_of(m_f->library->tombstones().cbegin(), m_f->library->tombstones().cend(),
                                [this](const ScriptTombstone& tombstone) { return tombstone.id == m_talk; }));
        }

        // Nothing is left to do.
        QVERIFY(runTask(m_f->store->syncNow()).succeeded());
        QCOMPARE(m_f->store->syncStatus(), m_f->syncedNow());
        QVERIFY(syncsides::agree(*m_f->library, m_f->service, m_ada.id));
    }

    // The sync record says which writes were this device's own. One member of it that cannot be read costs only
    // itself: the record of sent writes still tells the write applied unanswered from another device's.
    void unreadableRecordMemberMakesNoCopy_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("conflict id") << "pendingConflicts" << QByteArray(R"(["script-1","2024-05-01T10:20:30Z"])");
        QTest::newRow("conflict date") << "pendingConflicts"
                                       << QByteArray(R"(["0F8FAD5B-D9CB-469F-A165-70867728950E","yesterday"])");
        QTest::newRow("odd-length conflicts")
            << "pendingConflicts" << QByteArray(R"(["0F8FAD5B-D9CB-469F-A165-70867728950E"])");
        QTest::newRow("conflicts as an object") << "pendingConflicts" << QByteArray("{}");
        QTest::newRow("fractional lastSyncAt") << "lastSyncAt" << QByteArray(R"("2024-05-01T10:20:30.5Z")");
        QTest::newRow("numeric serverTimestamp") << "serverTimestamp" << QByteArray("1714558830");
    }

    void unreadableRecordMemberMakesNoCopy() {
        QFETCH(QString, member);
        QFETCH(QByteArray, value);
        QStringList seen;
        for (const auto* step : {"sync", "edit x1", "sync, push reply lost", "edit x2"}) {
            run(QString::fromLatin1(step), seen);
        }
        const QString path = m_f->library->directory(m_ada.id) + QLatin1Char('/') + SyncCoordinator::kStateFileName;
        QJsonObject record = QJsonDocument::fromJson(test::readFile(path)).object();
        QVERIFY(record.contains(QStringLiteral("lastSent")));
        record.insert(member, QJsonDocument::fromJson("[" + value + "]").array().at(0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
        file.close();

        run(QStringLiteral("sync"), seen);
        QCOMPARE(seen, (QStringList{"synced", CloudAccountStore::kSyncFailed, "synced"}));
        QCOMPARE(m_f->service.script(m_ada.id, m_talk)->content, QStringLiteral("x2"));
        QCOMPARE(syncsides::texts(*m_f->library), QStringList{"x2"});
        QCOMPARE(syncsides::recoveredCopies(*m_f->library), 0);
    }

    // A recovered copy that meets another device's change is recovered in turn, under the same title, and a
    // text already kept as a copy is not copied again.
    void recoveredCopiesAreNotDoubled() {
        QStringList seen;
        for (const auto* step : {"sync", "edit x1", "there edit y1", "sync"}) {
            run(QString::fromLatin1(step), seen);
        }
        const auto copyOf = [this](const QString& text) {
            QUuid id;
            for (const auto& script : m_f->library->scripts()) {
                if (script.content == text) {
                    id = script.id;
                }
            }
            return id;
        };
        const QUuid copy = copyOf(QStringLiteral("x1"));
        QVERIFY(!copy.isNull());
        // The copy reaches the service unanswered, is edited here, and there.
        run(QStringLiteral("sync, push reply lost"), seen);
        m_f->library->updateScript(copy, QStringLiteral("Talk (Recovered local edit)"), QStringLiteral("x2"));
        m_f->service.editScript(m_ada.id, copy, [](ScriptWire& record) { record.content = QStringLiteral("z1"); });
        run(QStringLiteral("sync"), seen);
        // The same text typed into the copy again, against another change there.
        m_f->library->updateScript(copy, QStringLiteral("Talk (Recovered local edit)"), QStringLiteral("x2"));
        m_f->service.editScript(m_ada.id, copy, [](ScriptWire& record) { record.content = QStringLiteral("z2"); });
        run(QStringLiteral("sync"), seen);
        run(QStringLiteral("sync"), seen);

        QCOMPARE(syncsides::texts(*m_f->library), (QStringList{"x2", "y1", "z2"}));
        QStringList titles;
        for (const auto& script : m_f->library->scripts()) {
            titles.append(script.title);
        }
        titles.sort();
        QCOMPARE(titles, (QStringList{"Talk", "Talk (Recovered local edit)", "Talk (Recovered local edit)"}));
        QVERIFY(syncsides::agree(*m_f->library, m_f->service, m_ada.id));
        QVERIFY(m_f->library->pendingScripts().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSyncOwnWrites)
#include "tst_syncownwrites.moc"
