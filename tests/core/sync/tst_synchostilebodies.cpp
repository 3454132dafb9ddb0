#include "FakeTokenProvider.h"
#include "InMemoryCloudTransport.h"
#include "TaskRunner.h"
#include "TestSupport.h"
#include "cloud/CloudAPIError.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"

#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace quillora;
using quillora::test::FakeTokenProvider;
using quillora::test::InMemoryCloudTransport;
using quillora::test::runTask;
using quillora::test::TempFolder;

namespace {

const QUuid kUser = QUuid::fromString(QStringLiteral("6F1C2B3A-0000-4000-8000-00000000AAAA"));
const QUuid kKept = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
const CloudSessionSnapshot kSession{7, kUser, "access-1", "refresh-1"};

// A pull body with one script record; fields is the rest of the record's members.
QByteArray pullWith(const QByteArray& fields) {
    return R"({"scripts":[{"client_id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"Pulled",)" + fields + "}]}";
}

// An extra field of arrays nested depth levels deep around a 1, under the key "deep".
QByteArray deepField(int depth) {
    return R"("deep":)" + QByteArray("[").repeated(depth) + "1" + QByteArray("]").repeated(depth);
}

} // namespace

// What a service (or anyone who can write into the account) sends never crashes the application, never
// makes the account's library unreadable and never blocks its saves: a body the library could not keep
// is refused as a whole, and whatever is taken is saved and read back.
class TestSyncHostileBodies : public QObject {
    Q_OBJECT

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<ScriptLibrary> m_library;
    std::shared_ptr<InMemoryCloudTransport> m_transport;
    std::unique_ptr<SyncCoordinator> m_coordinator;

    [[nodiscard]] QString libraryFile() const { return m_library->directory(kUser) + QStringLiteral("/library.json"); }

private slots:
    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_library = std::make_unique<ScriptLibrary>(m_folder->path());
        m_library->useAccountScope(kUser);
        m_transport = std::make_shared<InMemoryCloudTransport>();
        auto http = std::make_shared<CloudHTTPRequester>(QUrl(QStringLiteral("https://api.example.com")), m_transport,
                                                         std::make_shared<FakeTokenProvider>(kSession));
        m_coordinator = std::make_unique<SyncCoordinator>(
            AccessAPI{http, kSession}, m_library.get(), SyncCoordinator::AccountEpoch{kUser, kSession.generation},
            m_library->directory(kUser), [] { return true; }, [](const SettingsWire&) {},
            [] { return QDateTime(QDate(2024, 6, 1), QTime(9, 30), Qt::UTC); });
        // A script from an earlier sync, which nothing below may change.
        ScriptDocument kept;
        kept.id = kKept;
        kept.title = QStringLiteral("Kept");
        kept.createdAt = kept.modifiedAt = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);
        kept.version = 2;
        kept.syncState = ScriptSyncState::Synced;
        QCOMPARE(m_library->applyServerScript(kept), ScriptLibrary::RemoteApplyResult::Applied);
        m_library->save();
    }

    void cleanup() {
        m_coordinator.reset();
        m_library.reset();
        m_folder.reset();
    }

    void bodyTheLibraryCannotKeepChangesNothing_data() {
        QTest::addColumn<QByteArray>("body");
        // Deep enough to exhaust the stack if anything recursed on it: the application crashed at every sync.
        QTest::newRow("nested 100,000 deep") << pullWith(deepField(100'000));
        // Shallow enough not to crash, but the library file would refuse it at the next start.
        QTest::newRow("nested one level too deep") << pullWith(deepField(510));
        QTest::newRow("nested 4,000 deep") << pullWith(deepField(4000));
        // Dates that read, but that an offset moves out of the years a file can hold: every later save failed.
        QTest::newRow("updated before year 1") << pullWith(R"("updated_at":"0001-01-01T00:00:00+01:00")");
        QTest::newRow("updated after year 9999") << pullWith(R"("updated_at":"9999-12-31T23:30:00-01:00")");
        QTest::newRow("deleted after year 9999")
            << pullWith(R"("updated_at":"2024-05-01T00:00:00Z","deleted_at":"9999-12-31T23:30:00.000-01:00")");
    }

    void bodyTheLibraryCannotKeepChangesNothing() {
        QFETCH(QByteArray, body);
        const QByteArray fileBefore = test::readFile(libraryFile());
        const auto scriptsBefore = m_library->scripts();
        m_transport->enqueue(200, body);

        const auto error = runTask(m_coordinator->sync()).errorAs<CloudAPIError>();
        QVERIFY(error.has_value());
        QCOMPARE(error->status(), 0);
        QCOMPARE(error->detail(), std::optional(CloudAPIError::kMalformedResponse));
        QCOMPARE(m_library->scripts(), scriptsBefore);
        QCOMPARE(m_library->errorMessage(), std::nullopt);
        QCOMPARE(test::readFile(libraryFile()), fileBefore);
        QVERIFY(!QFileInfo::exists(m_coordinator->stateFilePath()));

        // The next start reads the account's scripts, and they can still be saved.
        ScriptLibrary restarted(m_folder->path());
        restarted.useAccountScope(kUser);
        QCOMPARE(restarted.errorMessage(), std::nullopt);
        QCOMPARE(restarted.scripts().size(), 1);
        restarted.createScript(QStringLiteral("New"), QStringLiteral("text"));
        QCOMPARE(restarted.errorMessage(), std::nullopt);
    }

    void whatAPullTakesIsSavedAndReadBack() {
        // The body nested to the limit, the dates at both ends of what the file can hold.
        m_transport->enqueue(200, pullWith(R"("updated_at":"0001-01-01T00:00:00Z",)" + deepField(509)));
        m_transport->enqueue(200,
                             QByteArray(R"({"scripts":[{"client_id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7",)"
                                        R"("title":"Kept","version":3,"updated_at":"9999-12-31T23:59:59.999Z"}]})"));
        for (int pull = 0; pull < 2; ++pull) {
            const auto outcome = runTask(m_coordinator->sync());
            QVERIFY2(outcome.succeeded(), outcome.errorText().c_str());
        }
        QCOMPARE(m_library->errorMessage(), std::nullopt);
        QCOMPARE(m_library->scripts().size(), 2);

        ScriptLibrary restarted(m_folder->path());
        restarted.useAccountScope(kUser);
        QCOMPARE(restarted.errorMessage(), std::nullopt);
        QCOMPARE(restarted.scripts().size(), 2);
        const auto pulled =
            restarted.document(QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
        QVERIFY(pulled.has_value());
        QVERIFY(pulled->serverExtraFields == m_library->document(pulled->id)->serverExtraFields);
        QCOMPARE(pulled->modifiedAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
        // The file keeps whole seconds.
        QCOMPARE(restarted.document(kKept)->modifiedAt, QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC));
        restarted.createScript(QStringLiteral("New"), QStringLiteral("text"));
        QCOMPARE(restarted.errorMessage(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSyncHostileBodies)
#include "tst_synchostilebodies.moc"
