// Whole syncs against the fake account service on loopback, through the real requester and network transport:
// the first sync of an account holding 1,000 scripts of 4 KB, and the sync that pushes 1,000 pending
// scripts of 4 KB. Prints the wall time of each run, the requests sent, and the parts of the first sync
// timed on their own (the pull call alone, the library's save alone). Goal: each sync under 1 s.
// The fake service runs on the same thread, so its own JSON work is part of every figure.
#include "FakeAccountService.h"
#include "FakeTokenProvider.h"
#include "TaskRunner.h"
#include "cloud/NetworkCloudTransport.h"
#include "library/ScriptLibrary.h"
#include "sync/SyncCoordinator.h"
#include "sync/SyncPullResponseWire.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace quillora;
using quillora::test::FakeAccountService;
using quillora::test::FakeTokenProvider;
using quillora::test::runTask;

namespace {

// The labels printed by main spell out 1,000, so they must change along with this count.
constexpr int kScripts = 1000;
constexpr int kScriptBytes = 4096;
constexpr int kRuns = 5;

QString scriptText(int seed) {
    static const QStringList words{QStringLiteral("take"), QStringLiteral("a"),         QStringLiteral("breath"),
                                   QStringLiteral("and"),  QStringLiteral("caf\u00e9"), QStringLiteral("look"),
                                   QStringLiteral("up,"),  QStringLiteral("speak"),     QStringLiteral("slowly.\n")};
    QString text;
    text.reserve(kScriptBytes + 16);
    for (int i = seed; text.size() < kScriptBytes; ++i) {
        text += words[i % words.size()];
        text += QLatin1Char(' ');
    }
    text.truncate(kScriptBytes);
    return text;
}

// One account on a fresh fake service, its library folder and a coordinator for it.
struct Fixture {
    // Members are destroyed in reverse order, and this order relies on it: the coordinator goes
    // before the library it points to, and the folder goes last, after everything that uses files
    // in it.
    QTemporaryDir root;
    FakeAccountService service;
    CloudUser user;
    std::unique_ptr<ScriptLibrary> library;
    std::unique_ptr<SyncCoordinator> coordinator;
    AccessAPI api;

    // Makes only the account. Loading waits for start(), so that a library file can be put in
    // place in between.
    Fixture() {
        if (!root.isValid() || !service.listen()) {
            throw std::runtime_error("no temporary folder or no loopback port");
        }
        user = service.addUser(QStringLiteral("bench@example.com"));
    }

    // Loads the account's library (from a file written beforehand, if any) and makes the coordinator.
    void start() {
        const auto tokens = service.issueTokens(user.id);
        const CloudSessionSnapshot session{1, user.id, tokens.accessToken, tokens.refreshToken};
        auto http = std::make_shared<CloudHTTPRequester>(service.baseURL(), std::make_shared<NetworkCloudTransport>(),
                                                         std::make_shared<FakeTokenProvider>(session));
        api = AccessAPI{http, session};
        // The library opens at the root folder first and then switches to the account's scope,
        // which must happen before the coordinator is made for that account.
        library = std::make_unique<ScriptLibrary>(root.path());
        library->useAccountScope(user.id);
        // Receives a bare pointer, so the fixture keeps ownership of the library. The first
        // callback answers true each time and the second drops the settings it is given, as no
        // settings are measured here.
        coordinator = std::make_unique<SyncCoordinator>(
            api, library.get(), SyncCoordinator::AccountEpoch{user.id, 1}, library->directory(user.id),
            [] { return true; }, [](const SettingsWire&) {});
    }

    // Must run before the timed sync, which is expected to bring exactly these scripts.
    void addServerScripts() {
        for (int i = 0; i < kScripts; ++i) {
            service.addScript(user.id, QStringLiteral("Server script %1").arg(i), scriptText(i));
        }
    }

    // The account's library file holding kScripts pending scripts, as an offline session leaves it.
    void writePendingLibrary() {
        StorableLibrary stored;
        const QDateTime created(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
        for (int i = 0; i < kScripts; ++i) {
            ScriptDocument script;
            script.id = QUuid::createUuid();
            script.title = QStringLiteral("Offline script %1").arg(i);
            script.content = scriptText(i);
            script.createdAt = created.addSecs(i);
            script.modifiedAt = created.addSecs(i);
            // Pending is what gives the sync something to push; main later checks that no script
            // is left in this state.
            script.syncState = ScriptSyncState::Pending;
            stored.scripts.append(script);
        }
        // Has to be the folder the library uses for this account. With any other path the library
        // would start empty, and main's check would find 0 scripts on the service instead of
        // 1,000.
        const QString folder =
            QDir(root.path()).filePath(QStringLiteral("accounts/") + ScriptLibrary::scopeKey(user.id));
        // QFile does not create missing folders, so the path is made first.
        QDir().mkpath(folder);
        // Closed and flushed at the end of this function, so start() finds the whole file.
        QFile file(QDir(folder).filePath(QStringLiteral("library.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(stored.encode()) < 0) {
            throw std::runtime_error("could not write the library file");
        }
    }
};

struct Run {
    double milliseconds = 0;
    int pulls = 0;
    int pushes = 0;
    SyncOutcome outcome = SyncOutcome::upToDate;
};

// Runs one sync to its end and throws if it fails, so a failed run never enters the figures. Call
// start() first, since the coordinator does not exist before it.
Run timedSync(Fixture& fixture) {
    // Requests made earlier on this service must not count towards this sync.
    fixture.service.clearRequests();
    QElapsedTimer timer;
    timer.start();
    const auto outcome = runTask(fixture.coordinator->sync());
    Run run;
    // Read before the result is checked, so only the sync itself is timed; 5,250,000 ns becomes
    // 5.25 ms.
    run.milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!outcome.succeeded()) {
        throw std::runtime_error("sync failed: " + outcome.errorText());
    }
    // The value may be read only after the success check above.
    run.outcome = *outcome.value;
    run.pulls = fixture.service.requestCount(FakeAccountService::kPullPath);
    run.pushes = fixture.service.requestCount(FakeAccountService::kPushPath);
    return run;
}

const char* outcomeName(SyncOutcome outcome) {
    // There is no default case, so the compiler can warn when an outcome is added but not named
    // here; "?" covers a value outside the enumeration.
    switch (outcome) {
    case SyncOutcome::upToDate:
        return "upToDate";
    case SyncOutcome::pulled:
        return "pulled";
    case SyncOutcome::pushed:
        return "pushed";
    case SyncOutcome::conflict:
        return "conflict";
    }
    return "?";
}

// Takes its own copy to sort and needs at least one run. With five runs the median is index 5 / 2
// = 2, the third fastest. The request counts and the outcome are those of the fastest run, not a
// sum.
void report(const char* name, std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.milliseconds < b.milliseconds; });
    std::printf("%-34s min %8.1f ms  median %8.1f ms  max %8.1f ms  requests: %d pull + %d push  outcome %s\n", name,
                runs.front().milliseconds, runs[runs.size() / 2].milliseconds, runs.back().milliseconds,
                runs.front().pulls, runs.front().pushes, outcomeName(runs.front().outcome));
}

// Sorts a copy as report() does and also needs at least one time; with an even number the median
// is the upper of the two middle ones.
void reportParts(const char* name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("  %-32s min %8.1f ms  median %8.1f ms\n", name, times.front(), times[times.size() / 2]);
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before the first fixture, because Qt's networking needs the application's event
    // handling.
    QCoreApplication app(argc, argv);
    std::printf("%d scripts of %d bytes, %d runs each\n", kScripts, kScriptBytes, kRuns);

    std::vector<Run> firstSyncs;
    std::vector<double> pullAlone;
    std::vector<double> saveAlone;
    for (int i = 0; i < kRuns; ++i) {
        // A new service, folder and account for each run; on a used one the scripts would already
        // be there and the sync would not be a first one.
        Fixture fixture;
        fixture.addServerScripts();
        fixture.start();
        firstSyncs.push_back(timedSync(fixture));
        // Guards the figure: a sync that succeeded but brought fewer scripts would look too fast.
        if (fixture.library->scripts().size() != kScripts) {
            throw std::runtime_error("the first sync did not bring every script");
        }

        QElapsedTimer timer;
        timer.start();
        // Calls the API directly, without the coordinator, so applying and storing the scripts is
        // not in this time.
        const auto pulled = runTask(fixture.api.pull());
        pullAlone.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!pulled.succeeded()) {
            throw std::runtime_error("pull failed: " + pulled.errorText());
        }
        timer.restart();
        // By now the library holds all the scripts the sync brought, so this is a save at full
        // size.
        fixture.library->save();
        saveAlone.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report("first sync of 1,000 server scripts", firstSyncs);
    reportParts("of which: one pull call", pullAlone);
    reportParts("of which: one library save", saveAlone);

    std::vector<Run> pushes;
    for (int i = 0; i < kRuns; ++i) {
        Fixture fixture;
        // The file has to be there before start() loads the library.
        fixture.writePendingLibrary();
        fixture.start();
        pushes.push_back(timedSync(fixture));
        // Both sides must agree: the service holds every script and the library has none still
        // pending. A push that delivered 999 would end the program here.
        if (fixture.service.liveScripts(fixture.user.id).size() != kScripts ||
            !fixture.library->pendingScripts().isEmpty()) {
            throw std::runtime_error("the push did not deliver every script");
        }
    }
    report("push of 1,000 pending scripts", pushes);
    return 0;
}
