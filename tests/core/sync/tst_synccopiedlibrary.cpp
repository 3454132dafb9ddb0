// Two computers whose guest libraries are copies of one another (a restored backup, a copied home folder) add
// their guest scripts to one account, so the same script id reaches the service from both. Whatever the service
// answered or lost, an edit made on either computer ends on the service or as a recovered copy, never
// overwritten unseen by the other computer's copy of the same script.
#include "FakeAccountService.h"
#include "FakeTokenProvider.h"
#include "SyncSides.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "cloud/NetworkCloudTransport.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"

#include <QTest>

#include <array>
#include <memory>

using namespace quillora;
using quillora::test::FakeAccountService;
using quillora::test::FakeTokenProvider;
using quillora::test::runTask;
namespace syncsides = quillora::test::syncsides;
using quillora::test::TempFolder;

class TestSyncCopiedLibrary : public QObject {
    Q_OBJECT

    struct Computer {
        TempFolder folder;
        std::unique_ptr<ScriptLibrary> library;
        std::unique_ptr<SyncCoordinator> coordinator;
    };

    std::unique_ptr<FakeAccountService> m_service;
    std::array<std::unique_ptr<Computer>, 2> m_computers;
    CloudUser m_user;
    QUuid m_script;
    QByteArray m_guestFile;

    Computer& computer(int number) { return *m_computers[static_cast<std::size_t>(number - 1)]; }

    void startComputer(Computer& computer, const QByteArray& guestFile) {
        computer.folder.write(QStringLiteral("library.json"), guestFile);
        computer.library = std::make_unique<ScriptLibrary>(computer.folder.path());
        computer.library->useAccountScope(m_user.id);
        QCOMPARE(computer.library->adoptGuestScripts(), 1);
        signIn(computer);
    }

    // The computer's library is in the account's scope; its sync starts.
    void signIn(Computer& computer) {
        const auto tokens = m_service->issueTokens(m_user.id);
        const CloudSessionSnapshot session{1, m_user.id, tokens.accessToken, tokens.refreshToken};
        auto http = std::make_shared<CloudHTTPRequester>(m_service->baseURL(), m_service->clientTransport(),
                                                         std::make_shared<FakeTokenProvider>(session));
        computer.coordinator = std::make_unique<SyncCoordinator>(
            AccessAPI{http, session}, computer.library.get(), SyncCoordinator::AccountEpoch{m_user.id, 1},
            computer.library->directory(m_user.id), [] { return true; }, [](const SettingsWire&) {});
    }

    // One step of a row: "<n> edit <text>", "<n> sync", "<n> sync, push reply lost" (the service applies the
    // push, its answer never comes), "<n> sync, push fails" (answered 500, nothing applied).
    void run(const QString& step) {
        auto& here = computer(step.left(1).toInt());
        const QString action = step.mid(2);
        if (action.startsWith(QLatin1String("edit "))) {
            here.library->updateScript(m_script, QStringLiteral("Talk"), action.mid(5));
            return;
        }
        bool fails = true;
        if (action == QLatin1String("sync, push reply lost")) {
            m_service->loseReplyNext(FakeAccountService::kPushPath);
        } else if (action == QLatin1String("sync, push fails")) {
            m_service->failNext(FakeAccountService::kPushPath, FakeAccountService::detail(500, "Internal error"));
        } else {
            QCOMPARE(action, QStringLiteral("sync"));
            fails = false;
        }
        const auto result = runTask(here.coordinator->sync());
        QVERIFY2(result.succeeded() != fails,
                 qPrintable(step + QStringLiteral(": ") + QString::fromStdString(result.errorText())));
    }

private slots:
    void init() {
        m_service = std::make_unique<FakeAccountService>();
        QVERIFY(m_service->listen());
        m_user = m_service->addUser(QStringLiteral("ada@example.com"));

        // The guest library of computer 1, copied as it is to computer 2.
        TempFolder original;
        {
            ScriptLibrary guest(original.path());
            // Without the first-run sample: one script to follow.
            for (const auto& sample : guest.scripts()) {
                guest.deleteScript(sample.id);
            }
            m_script = guest.createScript(QStringLiteral("Talk"), QStringLiteral("guest text"));
        }
        m_guestFile = test::readFile(original.filePath(QStringLiteral("library.json")));
        for (auto& each : m_computers) {
            each = std::make_unique<Computer>();
            startComputer(*each, m_guestFile);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }

    void cleanup() {
        for (auto& each : m_computers) {
            each.reset();
        }
        m_service.reset();
    }

    void noEditIsLost_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("texts");     // every live script's text, on the service and both computers
        QTest::addColumn<QStringList>("recovered"); // the texts of the recovered copies

        // Computer 2's push is refused, since computer 1's copy came first; the refusal never reaches it.
        QTest::newRow("refused as a conflict, reply lost")
            << QStringList{"2 edit two", "1 sync", "2 sync, push reply lost", "2 sync", "2 sync", "1 sync"}
            << QStringList{"guest text", "two"} << QStringList{"two"};
        // Computer 2's push never reached the service, and computer 1 added the script after it.
        QTest::newRow("answered 500 before the other pushes")
            << QStringList{"2 edit two", "2 sync, push fails", "1 sync", "2 sync", "2 sync", "1 sync"}
            << QStringList{"guest text", "two"} << QStringList{"two"};
        // The same, with computer 1 editing again on top of its copy before computer 2 syncs.
        QTest::newRow("answered 500, the other pushes and edits again")
            << QStringList{"2 edit two", "2 sync, push fails", "1 sync", "1 edit one", "1 sync", "2 sync", "2 sync",
                           "1 sync"}
            << QStringList{"one", "two"} << QStringList{"two"};
        // Both edited, computer 2's push applied but its reply lost: its edit is on the service, computer 1's
        // is recovered there.
        QTest::newRow("both edited, reply lost")
            << QStringList{"1 edit one", "2 edit two", "2 sync, push reply lost", "1 sync", "1 sync", "2 sync"}
            << QStringList{"one", "two"} << QStringList{"one"};
        // Each computer sends the same unchanged copy: nothing to recover.
        QTest::newRow("same copy from both, reply lost")
            << QStringList{"2 sync, push reply lost", "1 sync", "2 sync", "1 sync"} << QStringList{"guest text"}
            << QStringList{};
    }

    void noEditIsLost() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, recovered);

        for (const auto& step : steps) {
            run(step);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QCOMPARE(syncsides::texts(*m_service, m_user.id), texts);
        QStringList recoveredOnService;
        for (const auto& record : m_service->liveScripts(m_user.id)) {
            if (record.title.endsWith(syncsides::kRecoveredSuffix)) {
                recoveredOnService.append(record.content);
            }
        }
        QCOMPARE(recoveredOnService, recovered);
        for (int number = 1; number <= 2; ++number) {
            const auto& library = *computer(number).library;
            QCOMPARE(syncsides::texts(library), texts);
            QVERIFY(syncsides::agree(library, *m_service, m_user.id));
            QCOMPARE(syncsides::recoveredCopies(library), recovered.size());
            QVERIFY(library.pendingScripts().isEmpty());
        }
    }

    // Computer 2 edits its copy of the guest script while signed out, and signs in only after computer 1 has
    // added the same script to the account: the account knows the id, and the guest's edit is still offered and
    // arrives beside the account's text as a recovered copy, once.
    void guestEditOnTheSecondComputerArrives_data() {
        QTest::addColumn<QStringList>("before"); // computer 1's steps before computer 2 signs in
        QTest::addColumn<QString>("guestEdit");  // computer 2's text as a guest, empty for none
        QTest::addColumn<QStringList>("texts");  // every live script's text at the end
        QTest::addColumn<QStringList>("recovered");

        QTest::newRow("edited as a guest")
            << QStringList{"1 sync"} << "edited as a guest" << QStringList{"edited as a guest", "guest text"}
            << QStringList{"edited as a guest"};
        QTest::newRow("edited as a guest, and in the account")
            << QStringList{"1 sync", "1 edit one", "1 sync"} << "edited as a guest"
            << QStringList{"edited as a guest", "one"} << QStringList{"edited as a guest"};
        // The guest's text is the account's: nothing to add.
        QTest::newRow("edited as a guest to the account's text")
            << QStringList{"1 edit one", "1 sync"} << "one" << QStringList{"one"} << QStringList{};
        QTest::newRow("not edited") << QStringList{"1 sync"} << QString() << QStringList{"guest text"} << QStringList{};
    }

    void guestEditOnTheSecondComputerArrives() {
        QFETCH(QStringList, before);
        QFETCH(QString, guestEdit);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, recovered);

        for (const auto& step : before) {
            run(step);
        }
        // Computer 2 as it is before its first sign-in.
        m_computers[1] = std::make_unique<Computer>();
        auto& second = computer(2);
        second.folder.write(QStringLiteral("library.json"), m_guestFile);
        second.library = std::make_unique<ScriptLibrary>(second.folder.path());
        if (!guestEdit.isEmpty()) {
            second.library->updateScript(m_script, QStringLiteral("Talk"), guestEdit);
        }
        second.library->useAccountScope(m_user.id);
        signIn(second);
        run(QStringLiteral("2 sync"));
        QCOMPARE(second.library->scripts().size(), qsizetype(1));

        QCOMPARE(second.library->hasGuestScripts(), !recovered.isEmpty());
        QCOMPARE(second.library->adoptGuestScripts(), int(recovered.size()));
        // Offered once: the copy now in the account stands for it.
        QVERIFY(!second.library->hasGuestScripts());
        QCOMPARE(second.library->adoptGuestScripts(), 0);
        for (const auto* step : {"2 sync", "1 sync", "2 sync"}) {
            run(QString::fromLatin1(step));
        }

        QCOMPARE(syncsides::texts(*m_service, m_user.id), texts);
        for (int number = 1; number <= 2; ++number) {
            const auto& library = *computer(number).library;
            QVERIFY(syncsides::agree(library, *m_service, m_user.id));
            QCOMPARE(syncsides::recoveredCopies(library), recovered.size());
            QVERIFY(library.pendingScripts().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncCopiedLibrary)
#include "tst_synccopiedlibrary.moc"
