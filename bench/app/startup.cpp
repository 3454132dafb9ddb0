// Times a cold start of the application's executable: from the process start until the X server maps the
// workspace window, with the CPU time the process used until then, and the resident memory (VmRSS) once the
// window is shown and again a second later. Each run is a first start on fresh data and settings folders.
// Prints each run and the medians of 5. Then, where the flush shim of the tests is built, 5 more first starts with
// every flush 200 ms slower (a slow or network-mounted home) beside the first: goal <= 1.2x, since no write of the
// first start may hold up the window. Needs an X server without another instance of the application:
//   tests/support/run-test xvfb-keyring build/release/bench/bench_startup
#include "AppProcess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace quillora::bench;

namespace {

constexpr int kRuns = 5;

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    MapWatcher watcher;
    if (!watcher.isValid()) {
        std::fprintf(stderr, "bench_startup: no X server (run it under tests/support/run-test xvfb-keyring)\n");
        return 1;
    }

    std::vector<double> shown, cpuShown, rssShown, rssSettled;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir folders;
        const auto figures =
            startApplication(QStringLiteral(QUILLORA_APP_EXECUTABLE), watcher, folders.filePath(QStringLiteral("data")),
                             folders.filePath(QStringLiteral("config")), folders.filePath(QStringLiteral("cache")));
        if (!figures) {
            std::fprintf(stderr, "bench_startup: the workspace window did not appear\n");
            return 1;
        }
        std::printf("run %d: workspace window mapped after %.1f ms (%.0f ms of CPU), VmRSS %.1f MiB (%.1f MiB one "
                    "second later)\n",
                    run + 1, figures->shownMs, figures->cpuMs, figures->rssMiB, figures->settledRssMiB);
        shown.push_back(figures->shownMs);
        cpuShown.push_back(figures->cpuMs);
        rssShown.push_back(figures->rssMiB);
        rssSettled.push_back(figures->settledRssMiB);
    }
    std::printf("median of %d: start to workspace window %.1f ms (%.0f ms of CPU); VmRSS %.1f MiB when shown, "
                "%.1f MiB a second later\n",
                kRuns, median(shown), median(cpuShown), median(rssShown), median(rssSettled));
#ifdef QUILLORA_SLOW_FSYNC_LIBRARY
    QProcessEnvironment slowDisk;
    slowDisk.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLORA_SLOW_FSYNC_LIBRARY));
    slowDisk.insert(QStringLiteral("SLOW_FSYNC_MS"), QStringLiteral("200"));
    std::vector<double> slowShown;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir folders;
        const auto figures = startApplication(
            QStringLiteral(QUILLORA_APP_EXECUTABLE), watcher, folders.filePath(QStringLiteral("data")),
            folders.filePath(QStringLiteral("config")), folders.filePath(QStringLiteral("cache")), slowDisk);
        if (!figures) {
            std::fprintf(stderr, "bench_startup: the workspace window did not appear with the slow disk\n");
            return 1;
        }
        slowShown.push_back(figures->shownMs);
    }
    std::printf("median of %d with every flush 200 ms slower: start to workspace window %.1f ms | %.2fx the start "
                "above (goal <= 1.2x)\n",
                kRuns, median(slowShown), median(slowShown) / median(shown));
#endif
    return 0;
}
