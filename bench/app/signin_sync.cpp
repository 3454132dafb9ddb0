// The first sync after a browser sign-in, as the application wires it: the guest library (0, 100 or 1,000
// scripts of 1 KiB), the playback controller and the account store over the network transport, talking to the
// fake account service on loopback, whose account holds 1,000 scripts of 1 KiB; the workspace window shown
// offscreen, and the account sheet open over it or not. Timed from the sign-in's code exchange until the sync
// has ended and the windows have repainted. Prints the median of 3 runs with the sheet open beside the same
// with the sheet closed:
//   tests/support/run-test offscreen build/release/bench/bench_signin_sync [--guests=0,100,1000]
#include "BenchLibrary.h"
#include "FakeAccountService.h"
#include "TaskRunner.h"

#include "account/AccountSheet.h"
#include "cloud/AccessAPI.h"
#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "cloud/NativeOAuthProof.h"
#include "cloud/NetworkCloudTransport.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "settings/SettingsStore.h"
#include "theme/BrandResources.h"
#include "workspace/CloudWorkspaceAccount.h"
#include "workspace/WorkspaceDialogs.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace quillora;
using namespace quillora::bench;
using quillora::test::FakeAccountService;
using quillora::test::runTask;

namespace {

// Doubles as the success check in signInOnce: after the sync the library must hold exactly this
// many scripts, whatever the number of guest scripts.
constexpr int kServerScripts = 1000;
// An odd count, so median() returns a run that was really measured: with 3 runs, index 3 / 2 = 1
// of the sorted values.
constexpr int kRuns = 3;
// The same subject is given to the account's identity and to the simulated browser, which ties the
// sign-in to the account that holds the scripts.
const QString kSubject = QStringLiteral("bench-apple");

// Sorts its own copy, so the caller's order is kept. The values must not be empty, since index 0
// would then be out of range.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// processEvents() leaves deferred deletes alone, so they are sent separately. Several passes are
// made because handling one event can post further ones, such as a repaint after a layout change.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Answers every question at once with no choice, so a run cannot hang on a modal dialog that
// nobody is there to close.
class NoDialogs final : public WorkspaceDialogs {
public:
    std::optional<int> confirm(QWidget*, const WorkspaceConfirmation&) override { return std::nullopt; }
    std::optional<QString> chooseImportFile(QWidget*) override { return std::nullopt; }
    std::optional<QString> chooseRecoveryExportFile(QWidget*) override { return std::nullopt; }
};

// One sign-in on a fresh computer: a guest library of guestScripts, the sheet open or not. The milliseconds
// from the code exchange until the first sync has ended and everything has repainted.
std::optional<double> signInOnce(FakeAccountService& service, int guestScripts, bool sheetOpen) {
    // Declared first and so destroyed last, after the settings and the library whose files lie in
    // it.
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("library"));
    // Has to come before the ScriptLibrary is constructed on this folder. With 0 guests it still
    // writes a file, one that holds no scripts.
    writeLibrary(folder, guestScripts, QStringLiteral("Guest script "));
    SettingsStore settings(root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ScriptLibrary library(folder);
    PlaybackController playback;
    CloudAccountStore store(library, playback, service.baseURL(), std::make_shared<NetworkCloudTransport>(),
                            std::make_shared<MemorySecretStore>(), [] { return QDateTime::currentDateTimeUtc(); });
    CloudWorkspaceAccount account(store);
    auto view = std::make_unique<WorkspaceView>(library, playback, account, settings, WorkspaceView::Action{},
                                                WorkspaceView::Action{}, std::make_unique<NoDialogs>());
    view->resize(1040, 720);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        return std::nullopt;
    }
    // A QPointer turns null if the sheet is deleted during the sign-in, so the delete at the end
    // cannot hit it twice.
    QPointer<AccountSheet> sheet;
    if (sheetOpen) {
        // The session opener returns null because the browser's part is played further down,
        // without the sheet.
        sheet = AccountSheet::present(
            view.get(), store, library,
            [](const QUrl&, const QString&, NativeBrowserSession::Completion) { return nullptr; });
        if (!QTest::qWaitForWindowExposed(sheet.data())) {
            return std::nullopt;
        }
    }
    // Work the store is still busy with must end before the binding is taken and the clock starts,
    // or it would count towards the sync.
    if (!QTest::qWaitFor([&store] { return !store.isBusy(); }, 10000)) {
        return std::nullopt;
    }
    settle();

    // The browser's part, untimed.
    const SessionBinding binding = store.sessionBinding();
    // Only the challenge made from the verifier goes into the start address; the verifier itself
    // is first handed over in completeSignIn, with the same binding.
    const QString verifier = NativeOAuthProof::randomValue();
    const QString state = NativeOAuthProof::randomValue();
    const QUrl start =
        store.makeSignInURL(QStringLiteral("apple"), NativeOAuthProof::challenge(verifier), state, binding);
    const auto callback = runTask(FakeAccountService::openInBrowser(start));
    if (!callback.succeeded()) {
        return std::nullopt;
    }
    const QString code = NativeOAuthProof::code(*callback.value, state);

    QElapsedTimer timer;
    timer.start();
    const auto signedIn = runTask(store.completeSignIn(code, verifier, AccessAPI::kCallbackURL, binding, false));
    // Inside the timed span on purpose: the repaints caused by the sync are part of the figure.
    settle();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // A time counts only if the sync really finished. With 100 guest scripts, for example, a
    // library of 1,100 is rejected.
    if (!signedIn.succeeded() || library.scripts().size() != kServerScripts ||
        !store.syncStatus().startsWith(CloudAccountStore::kSyncedPrefix)) {
        std::fprintf(stderr, "bench_signin_sync: the sign-in or its sync did not complete (%s, %lld scripts, %s)\n",
                     signedIn.errorText().c_str(), static_cast<long long>(library.scripts().size()),
                     qPrintable(store.syncStatus()));
        return std::nullopt;
    }
    // Deleted while the view, store and library it was given still exist.
    if (sheet) {
        delete sheet.data();
    }
    return ms;
}

// One failed run discards the whole figure, so a median is never taken over fewer than kRuns
// values.
std::optional<double> medianSignIn(FakeAccountService& service, int guestScripts, bool sheetOpen) {
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        const auto ms = signInOnce(service, guestScripts, sheetOpen);
        if (!ms) {
            return std::nullopt;
        }
        runs.push_back(*ms);
    }
    return median(runs);
}

// The first matching argument wins. Empty parts are skipped, so "--guests=0,,100" gives 0 and 100,
// and a part that is not a number counts as 0.
std::vector<int> guestCounts(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument.startsWith(QStringLiteral("--guests="))) {
            std::vector<int> counts;
            for (const QString& count : argument.mid(9).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                counts.push_back(count.toInt());
            }
            return counts;
        }
    }
    return {0, 100, 1000};
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    BrandResources::registerFonts();

    FakeAccountService service;
    if (!service.listen()) {
        std::fprintf(stderr, "bench_signin_sync: the fake account service could not listen\n");
        return 1;
    }
    const CloudUser user = service.addUser(QStringLiteral("reader@example.com"));
    service.addIdentity(user.id, QStringLiteral("apple"), kSubject);
    service.setBrowserIdentity(QStringLiteral("apple"), kSubject);
    // Guest and server scripts with the same index share their text, as both come from
    // scriptText(i); their titles differ.
    for (int i = 0; i < kServerScripts; ++i) {
        service.addScript(user.id, QStringLiteral("Server script %1").arg(i + 1), scriptText(i));
    }

    QFile load(QStringLiteral("/proc/loadavg"));
    // The kernel's line brings its own line break, hence the one in the fallback.
    std::printf("load average: %s", load.open(QIODevice::ReadOnly) ? load.readAll().constData() : "unknown\n");
    std::printf("first sync of %d server scripts after a sign-in, median of %d runs:\n", kServerScripts, kRuns);
    for (const int guests : guestCounts(QCoreApplication::arguments())) {
        // Both figures for a guest count are taken back to back, and the ratio divides open by
        // closed: 300 ms against 200 ms prints 1.50x.
        const auto closed = medianSignIn(service, guests, false);
        const auto open = medianSignIn(service, guests, true);
        if (!closed || !open) {
            return 1;
        }
        std::printf("  %5d guest scripts: sheet open %9.1f ms | baseline, sheet closed %7.1f ms | %.2fx (goal <= "
                    "1.5x)\n",
                    guests, *open, *closed, *open / *closed);
        // Shows each row as soon as it is measured, even when the output is a pipe.
        std::fflush(stdout);
    }
    return 0;
}
