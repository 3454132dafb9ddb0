// What the user's actions in the workspace cost as the library grows: libraries of 1k, 10k and 50k scripts of
// 1 KiB, the real WorkspaceView shown offscreen, each action sent through the real widgets and timed until the
// repaint it caused is done. Prints the median and 95th percentile of typing one character, switching to
// another script, saving and scrolling the list, each beside its baseline from the same run:
//   - typing, switching and scrolling: the same action in a library of 50 scripts (the cost of the rows that
//     change, with no long list behind them);
//   - saving: a bare QSaveFile write of the same bytes into the same folder, right after each save.
// The library is written in the background, as in the application: a switch and a Save click are timed until the
// interface takes input again, and the save also until its write has ended and on the writer's thread alone (each
// beside the bare write). The resident memory before and after the first click, and the switch and the Save click
// once more with a disk whose flush takes 200 ms longer (a slow or network-mounted home).
// Then one step of each reader slider (speed, text size, opacity), each key press timed until its repaint is done,
// with the account store and the reader preferences following playback as in the application: every step stays
// under 16 ms at 50k scripts (the slowest step and how many went over are printed).
// Then the start of the application's executable with each library (time until its workspace window is mapped,
// resident memory) beside a first start with the sample library, and the peak memory of loading each library
// beside the memory the loaded library keeps. The start needs an X server:
//   tests/support/run-test xvfb-keyring build/release/bench/bench_workspace_actions [--sizes=1000,10000,50000]
// Without one the start figures are left out.
#include "AppProcess.h"
#include "BenchLibrary.h"

#include "InMemoryCloudTransport.h"

#include "cloud/CloudAccountStore.h"
#include "cloud/MemorySecretStore.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "playback/ReaderPreferences.h"
#include "settings/SettingsStore.h"
#include "theme/BrandResources.h"
#include "widgets/BrandButton.h"
#include "workspace/ScriptListRow.h"
#include "workspace/WorkspaceAccount.h"
#include "workspace/WorkspaceDialogs.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceReaderControls.h"
#include "workspace/WorkspaceSidebar.h"
#include "workspace/WorkspaceView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QWheelEvent>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace quillora;
using namespace quillora::bench;

namespace {

constexpr int kBaselineScripts = 50;
constexpr int kStartRuns = 3;
// Each action is repeated up to this many times, or until its time budget is spent (at least 3 times).
constexpr int kMaximumSamples = 40;
constexpr double kBudgetMs = 15000;

// The library folder under XDG_DATA_HOME, where the application looks for it.
const QString kLibraryFolder = QStringLiteral("quillora-rivuder");

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

class NobodySignedIn final : public WorkspaceAccount {
public:
    [[nodiscard]] std::optional<CloudUser> user() const override { return std::nullopt; }
};

// No action of this benchmark asks a question; were one asked, it is dismissed.
class NoDialogs final : public WorkspaceDialogs {
public:
    std::optional<int> confirm(QWidget*, const WorkspaceConfirmation&) override { return std::nullopt; }
    std::optional<QString> chooseImportFile(QWidget*) override { return std::nullopt; }
    std::optional<QString> chooseRecoveryExportFile(QWidget*) override { return std::nullopt; }
};

// Lets the view handle what the library announced, then paints what that changed.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;

    [[nodiscard]] double median() const { return percentile(wall, 0.5); }
    [[nodiscard]] double p95() const { return percentile(wall, 0.95); }
    [[nodiscard]] double cpuMedian() const { return percentile(cpu, 0.5); }
    [[nodiscard]] double max() const { return wall.empty() ? 0 : *std::max_element(wall.begin(), wall.end()); }
    [[nodiscard]] long over(double ms) const {
        return long(std::count_if(wall.begin(), wall.end(), [ms](double value) { return value > ms; }));
    }
};

// Times one run of action until the repaint is done, and then finish.
void timeOnce(Samples& samples, const std::function<void()>& action, const std::function<void()>& finish = nullptr) {
    const double cpuStart = threadCpuMs();
    QElapsedTimer timer;
    timer.start();
    action();
    settle();
    if (finish) {
        finish();
    }
    samples.wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    samples.cpu.push_back(threadCpuMs() - cpuStart);
}

// Runs prepare (untimed), then action until the repaint is done and then finish (timed), as often as the
// budget allows.
Samples sample(const std::function<void(int)>& prepare, const std::function<void(int)>& action,
               const std::function<void()>& finish = nullptr) {
    Samples samples;
    QElapsedTimer budget;
    budget.start();
    for (int i = 0; i < kMaximumSamples && (i < 3 || double(budget.elapsed()) < kBudgetMs); ++i) {
        if (prepare) {
            prepare(i);
            settle();
        }
        timeOnce(
            samples, [&action, i] { action(i); }, finish);
    }
    return samples;
}

// As sample, with a baseline prepared (untimed) and timed right after each run of action: both meet the same
// disk and the same load, which drift over seconds more than the difference between them.
std::pair<Samples, Samples> samplePaired(const std::function<void(int)>& prepare,
                                         const std::function<void(int)>& action,
                                         const std::function<void()>& prepareBaseline,
                                         const std::function<void()>& baseline) {
    std::pair<Samples, Samples> samples;
    QElapsedTimer budget;
    budget.start();
    for (int i = 0; i < kMaximumSamples && (i < 3 || double(budget.elapsed()) < kBudgetMs); ++i) {
        prepare(i);
        settle();
        timeOnce(samples.first, [&action, i] { action(i); });
        prepareBaseline();
        // Whatever the action left to do is not the baseline's.
        settle();
        timeOnce(samples.second, baseline);
    }
    return samples;
}

struct ActionFigures {
    qint64 fileBytes = 0;
    double showMs = 0;
    double rssBeforeMiB = 0;
    double rssAfterFirstClickMiB = 0;
    Samples typing;
    Samples switching;
    // From the click until the interface takes input again, and until the write has ended.
    Samples savingClick;
    Samples saving;
    // The save's write on the writer's thread, without the click.
    Samples writing;
    Samples bareWrite;
    Samples scrolling;
    Samples speedStep;
    Samples fontSizeStep;
    Samples opacityStep;
};

double rssMiB() {
    return statusMiB(getpid(), "VmRSS:");
}

// The library's own writer, each write timed on the writer's thread.
struct TimedWrites {
    QMutex mutex;
    std::vector<double> ms;

    [[nodiscard]] double last() {
        const QMutexLocker lock(&mutex);
        return ms.empty() ? 0.0 : ms.back();
    }
};

LibraryWriter::WriteFile timedWriter(TimedWrites& writes) {
    return [write = LibraryWriter::reusingWriter(), &writes](const LibraryWriter::Job& job) {
        QElapsedTimer timer;
        timer.start();
        write(job);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const QMutexLocker lock(&writes.mutex);
        writes.ms.push_back(ms);
    };
}

// A disk whose flush takes 200 ms longer: the library's own writer, whose writes end that much later.
LibraryWriter::WriteFile slowFlushWriter() {
    return [write = LibraryWriter::reusingWriter()](const LibraryWriter::Job& job) {
        write(job);
        QThread::msleep(200);
    };
}

void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// The rows the list shows in its viewport, top first.
QList<ScriptListRow*> shownRows(WorkspaceSidebar& sidebar) {
    QList<ScriptListRow*> shown;
    auto* area = sidebar.findChild<QScrollArea*>();
    for (ScriptListRow* row : sidebar.rows()) {
        if (row->isVisible() &&
            QRect(row->mapTo(area->viewport(), QPoint(0, 0)), row->size()).intersects(area->viewport()->rect())) {
            shown.append(row);
        }
    }
    std::sort(shown.begin(), shown.end(), [](ScriptListRow* a, ScriptListRow* b) { return a->y() < b->y(); });
    return shown;
}

// With a slow disk only switching and saving are measured.
ActionFigures measureActions(int count, bool slowDisk = false) {
    QTemporaryDir root;
    const QString folder = root.filePath(kLibraryFolder);
    ActionFigures figures;
    figures.fileBytes = writeLibrary(folder, count);

    SettingsStore settings(root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    // Before the library, whose writer uses it to the end.
    TimedWrites writes;
    ScriptLibrary library(folder);
    library.writeInBackground(slowDisk ? slowFlushWriter() : timedWriter(writes));
    PlaybackController playback;
    // As in the application: the selected script's appearance follows the speed and size, and the reader
    // preferences follow the opacity.
    CloudAccountStore store(library, playback, QUrl(QStringLiteral("https://api.test")),
                            std::make_shared<test::InMemoryCloudTransport>(), std::make_shared<MemorySecretStore>(),
                            [] { return QDateTime::currentDateTimeUtc(); });
    QObject::connect(&playback, &PlaybackController::opacityChanged, &playback,
                     [&] { ReaderPreferences(settings).save(playback.opacity(), playback.mirrored()); });
    NobodySignedIn account;
    QElapsedTimer timer;
    timer.start();
    WorkspaceView view(library, playback, account, settings, {}, {}, std::make_unique<NoDialogs>());
    view.resize(1040, 720);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "bench_workspace_actions: the workspace was not shown\n");
        std::exit(1);
    }
    settle();
    figures.showMs = double(timer.nsecsElapsed()) / 1e6;

    WorkspaceSidebar& sidebar = *view.sidebar();
    WorkspaceEditorColumn& editor = *view.editorColumn();

    // The memory the first click leaves behind once its write has ended.
    figures.rssBeforeMiB = rssMiB();
    click(shownRows(sidebar).at(1));
    settle();
    library.waitForWrites();
    settle();
    figures.rssAfterFirstClickMiB = rssMiB();

    // Switching, with a clean draft: alternately the second and the third row on screen.
    figures.switching = sample(nullptr, [&sidebar](int i) {
        const QList<ScriptListRow*> rows = shownRows(sidebar);
        click(rows.at(1 + i % 2));
    });

    // Typing at the end of the text; the draft is unsaved from the first character on.
    QTextEdit* text = editor.contentEditor();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, 'x');
    settle();
    if (!slowDisk) {
        figures.typing = sample(nullptr, [text](int i) { QTest::keyClick(text, char('a' + i % 26)); });
    }

    // Saving: one character typed (untimed), then Save; right after each, the file it wrote written again bare.
    const QString file = folder + QStringLiteral("/library.json");
    QByteArray bytes;
    std::tie(figures.saving, figures.bareWrite) =
        samplePaired([text](int) { QTest::keyClick(text, 'y'); },
                     [&](int) {
                         const double cpuStart = threadCpuMs();
                         QElapsedTimer clicked;
                         clicked.start();
                         click(editor.saveButton());
                         settle();
                         figures.savingClick.wall.push_back(double(clicked.nsecsElapsed()) / 1e6);
                         figures.savingClick.cpu.push_back(threadCpuMs() - cpuStart);
                         library.waitForWrites();
                         figures.writing.wall.push_back(writes.last());
                     },
                     [&file, &bytes] {
                         QFile saved(file);
                         bytes = saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
                     },
                     [&bytes, &folder] {
                         QSaveFile bare(folder + QStringLiteral("/bare.json"));
                         if (bytes.isEmpty() || !bare.open(QIODevice::WriteOnly) || bare.write(bytes) != bytes.size() ||
                             !bare.commit()) {
                             std::fprintf(stderr, "bench_workspace_actions: the bare write failed\n");
                         }
                     });

    if (slowDisk) {
        return figures;
    }
    // Scrolling the list with the mouse wheel: down to the end, then back up.
    auto* area = sidebar.findChild<QScrollArea*>();
    QWidget* viewport = area->viewport();
    int direction = -1;
    figures.scrolling = sample(nullptr, [&](int) {
        QScrollBar* bar = area->verticalScrollBar();
        if (bar->value() >= bar->maximum()) {
            direction = 1;
        } else if (bar->value() <= bar->minimum()) {
            direction = -1;
        }
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * direction), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    });

    // Slider steps: ten steps one way, ten back, as a drag over the slider goes.
    WorkspaceReaderControls& controls = *editor.readerControls();
    const auto steps = [](QSlider* slider) {
        slider->setFocus();
        slider->setValue((slider->minimum() + slider->maximum()) / 2);
        settle();
        return sample(nullptr,
                      [slider](int i) { QTest::keyClick(slider, (i / 10) % 2 == 0 ? Qt::Key_Up : Qt::Key_Down); });
    };
    figures.speedStep = steps(controls.speedSlider());
    figures.fontSizeStep = steps(controls.fontSizeSlider());
    figures.opacityStep = steps(controls.opacitySlider());
    library.waitForWrites();
    return figures;
}

void printStep(const char* name, const Samples& samples, const Samples& baseline) {
    std::printf("  %-22s median %8.2f ms, max %8.2f ms, %ld of %zu over 16 ms | baseline, %d scripts: median %6.2f ms, "
                "max %6.2f ms | goal: every step < 16 ms\n",
                name, samples.median(), samples.max(), samples.over(16), samples.wall.size(), kBaselineScripts,
                baseline.median(), baseline.max());
}

// The editor with a 1 MiB script: switching to it from a 1 KiB script, and one step of a window resize while
// it is shown (the window 10 points wider or narrower), beside the same resize step with the 1 KiB script.
struct LargeScriptFigures {
    Samples switching;
    Samples resizing;
    Samples resizingSmall;
    // The same until the editor has laid out the whole text (a text edit may lay out the part on screen first
    // and the rest in later turns of the event loop).
    Samples switchingLaidOut;
    Samples resizingLaidOut;
};

QString largeText() {
    QString text;
    text.reserve(1 << 20);
    for (int i = 0; text.size() < (1 << 20); ++i) {
        text += scriptText(i);
    }
    text.truncate(1 << 20);
    return text;
}

LargeScriptFigures measureLargeScript() {
    QTemporaryDir root;
    SettingsStore settings(root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ScriptLibrary library(root.filePath(kLibraryFolder));
    const QUuid small = library.createScript(QStringLiteral("Small"), scriptText(0));
    const QUuid large = library.createScript(QStringLiteral("Large"), largeText());
    for (const ScriptDocument& script : QList<ScriptDocument>(library.scripts())) {
        if (script.id != small && script.id != large) {
            library.deleteScript(script.id);
        }
    }
    library.setSelectedID(small);
    PlaybackController playback;
    NobodySignedIn account;
    WorkspaceView view(library, playback, account, settings, {}, {}, std::make_unique<NoDialogs>());
    view.resize(1040, 720);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::exit(1);
    }
    settle();
    const auto rowOf = [&view](const QUuid& id) {
        for (ScriptListRow* row : view.sidebar()->rows()) {
            if (row->script().id == id) {
                return row;
            }
        }
        std::fprintf(stderr, "bench_workspace_actions: no row for a script\n");
        std::exit(1);
    };
    LargeScriptFigures figures;
    const auto layOutAll = [&view] {
        (void)view.editorColumn()->contentEditor()->document()->documentLayout()->documentSize();
    };
    figures.switching = sample([&](int) { click(rowOf(small)); }, [&](int) { click(rowOf(large)); });
    figures.switchingLaidOut = sample([&](int) { click(rowOf(small)); }, [&](int) { click(rowOf(large)); }, layOutAll);
    const auto resizeStep = [&view](int i) {
        view.resize(i % 2 == 0 ? 1050 : 1040, 720);
    };
    figures.resizing = sample(nullptr, resizeStep);
    figures.resizingLaidOut = sample(nullptr, resizeStep, layOutAll);
    click(rowOf(small));
    settle();
    figures.resizingSmall = sample(nullptr, resizeStep);
    return figures;
}

// Resident memory of this process as a child: loads the library in folder and prints, in KiB, the resident
// memory before, the peak during, and the memory kept once the load has ended.
int loadMemoryChild(const QString& folder) {
    const auto kib = [](const QByteArray& field) {
        return statusMiB(getpid(), field) * 1024.0;
    };
    malloc_trim(0);
    const double before = kib("VmRSS:");
    const double peakBefore = kib("VmHWM:");
    auto library = std::make_unique<ScriptLibrary>(folder);
    const double peak = kib("VmHWM:");
    malloc_trim(0);
    const double after = kib("VmRSS:");
    std::printf("%.0f %.0f %.0f %.0f %lld\n", before, peakBefore, peak, after,
                static_cast<long long>(library->scripts().size()));
    return 0;
}

struct LoadMemory {
    double peakMiB = 0;
    double steadyMiB = 0;
};

std::optional<LoadMemory> measureLoadMemory(const QString& folder) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load-memory"), folder});
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
        return std::nullopt;
    }
    const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
    if (values.size() < 4) {
        return std::nullopt;
    }
    const double before = values[0].toDouble();
    const double peak = std::max(values[1].toDouble(), values[2].toDouble());
    const double after = values[3].toDouble();
    return LoadMemory{(peak - before) / 1024.0, (after - before) / 1024.0};
}

std::optional<StartFigures> medianStart(MapWatcher& watcher, const std::optional<int>& count) {
    std::vector<double> shown, cpu, rss, settled;
    for (int run = 0; run < kStartRuns; ++run) {
        QTemporaryDir folders;
        const QString data = folders.filePath(QStringLiteral("data"));
        if (count) {
            writeLibrary(data + QLatin1Char('/') + kLibraryFolder, *count);
        }
        const auto figures =
            startApplication(QStringLiteral(QUILLORA_APP_EXECUTABLE), watcher, data,
                             folders.filePath(QStringLiteral("config")), folders.filePath(QStringLiteral("cache")));
        if (!figures) {
            return std::nullopt;
        }
        shown.push_back(figures->shownMs);
        cpu.push_back(figures->cpuMs);
        rss.push_back(figures->rssMiB);
        settled.push_back(figures->settledRssMiB);
    }
    return StartFigures{median(shown), median(cpu), median(rss), median(settled)};
}

double megabytes(double mebibytes) {
    return mebibytes * 1024.0 * 1024.0 / 1e6;
}

void printAction(const char* name, const Samples& samples, const Samples& baseline, const char* goal) {
    std::printf("  %-22s median %8.2f ms, p95 %8.2f ms (CPU %8.2f ms) | baseline, %d scripts: median %6.2f ms, "
                "p95 %6.2f ms%s%s\n",
                name, samples.median(), samples.p95(), samples.cpuMedian(), kBaselineScripts, baseline.median(),
                baseline.p95(), goal[0] != '\0' ? " | goal " : "", goal);
}

std::vector<int> sizesFrom(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument.startsWith(QStringLiteral("--sizes="))) {
            std::vector<int> sizes;
            for (const QString& size : argument.mid(8).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                sizes.push_back(size.toInt());
            }
            return sizes;
        }
    }
    return {1000, 10000, 50000};
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--load-memory") == 0) {
        QCoreApplication app(argc, argv);
        return loadMemoryChild(QString::fromLocal8Bit(argv[2]));
    }
    // The application started below runs on the X server; this process shows its workspace offscreen.
    const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BrandResources::registerFonts();
    const std::vector<int> sizes = sizesFrom(QCoreApplication::arguments());

    std::printf("load average: %s", qPrintable(QString::fromLatin1([] {
                    QFile load(QStringLiteral("/proc/loadavg"));
                    return load.open(QIODevice::ReadOnly) ? load.readAll() : QByteArray("unknown\n");
                }())));

    const ActionFigures baseline = measureActions(kBaselineScripts);
    std::unique_ptr<MapWatcher> watcher;
    std::optional<StartFigures> sampleStart;
    if (hasDisplay) {
        watcher = std::make_unique<MapWatcher>();
        if (watcher->isValid()) {
            sampleStart = medianStart(*watcher, std::nullopt);
        }
    }

    const LargeScriptFigures large = measureLargeScript();
    std::printf("a 1 MiB script in the editor:\n");
    printAction("switch to it", large.switching, baseline.switching, "<= 150 ms");
    std::printf("  %-22s median %8.2f ms, p95 %8.2f ms (CPU %8.2f ms) | baseline, with a 1 KiB script: median "
                "%6.2f ms, p95 %6.2f ms | goal <= 50 ms\n",
                "resize step with it", large.resizing.median(), large.resizing.p95(), large.resizing.cpuMedian(),
                large.resizingSmall.median(), large.resizingSmall.p95());
    std::printf("  %-22s switch: median %8.2f ms (CPU %8.2f ms); resize step: median %8.2f ms (CPU %8.2f ms)\n",
                "the same, whole layout", large.switchingLaidOut.median(), large.switchingLaidOut.cpuMedian(),
                large.resizingLaidOut.median(), large.resizingLaidOut.cpuMedian());
    std::fflush(stdout);

    for (const int count : sizes) {
        const ActionFigures figures = measureActions(count);
        std::printf("%d scripts of 1 KiB (library file %.1f MB): workspace shown in %.0f ms\n", count,
                    double(figures.fileBytes) / 1e6, figures.showMs);
        printAction("type one character", figures.typing, baseline.typing,
                    count == 10000   ? "<= 16 ms"
                    : count == 50000 ? "<= 50 ms"
                                     : "");
        const char* switchGoal = count == 10000 ? "<= 16 ms" : count == 50000 ? "<= 50 ms" : "";
        printAction("switch script", figures.switching, baseline.switching, switchGoal);
        printAction("scroll the list", figures.scrolling, baseline.scrolling, "");
        printStep("speed slider step", figures.speedStep, baseline.speedStep);
        printStep("text size slider step", figures.fontSizeStep, baseline.fontSizeStep);
        printStep("opacity slider step", figures.opacityStep, baseline.opacityStep);
        printAction("save click", figures.savingClick, baseline.savingClick, count == 10000 ? "<= 16 ms" : "");
        std::printf("  %-22s median %8.2f ms, p95 %8.2f ms | baseline, bare write of the same bytes: median %6.2f ms, "
                    "p95 %6.2f ms | %.2fx (goal <= 1.5x)\n",
                    "save until written", figures.saving.median(), figures.saving.p95(), figures.bareWrite.median(),
                    figures.bareWrite.p95(), figures.saving.median() / std::max(1e-9, figures.bareWrite.median()));
        std::printf("  %-22s median %8.2f ms | bare write: median %6.2f ms | %.2fx (goal 1.1-1.3x)\n",
                    "the write itself", figures.writing.median(), figures.bareWrite.median(),
                    figures.writing.median() / std::max(1e-9, figures.bareWrite.median()));
        // What the click costs beside the write: the same save with 50 scripts, and its bare write.
        std::printf("  %-22s median %8.2f ms (CPU %8.2f ms) | its bare write: median %6.2f ms\n", "save, 50 scripts",
                    baseline.saving.median(), baseline.saving.cpuMedian(), baseline.bareWrite.median());
        std::printf("  %-22s VmRSS %.1f MiB before, %.1f MiB once its write has ended: %.2fx (goal <= 1.1x)\n",
                    "memory, first click", figures.rssBeforeMiB, figures.rssAfterFirstClickMiB,
                    figures.rssAfterFirstClickMiB / std::max(1e-9, figures.rssBeforeMiB));
        const ActionFigures slow = measureActions(count, true);
        std::printf("  with a 200 ms flush:\n");
        printAction("switch script", slow.switching, baseline.switching, switchGoal);
        printAction("save click", slow.savingClick, baseline.savingClick, count == 10000 ? "<= 16 ms" : "");
        std::printf("  %-22s median %8.2f ms\n", "save until written", slow.saving.median());
        std::fflush(stdout);

        QTemporaryDir memoryRoot;
        writeLibrary(memoryRoot.path(), count);
        if (const auto memory = measureLoadMemory(memoryRoot.path())) {
            std::printf("  %-22s peak %.1f MiB over the %.1f MiB the loaded library keeps: %.2fx (goal <= 1.5x)\n",
                        "load memory", memory->peakMiB, memory->steadyMiB,
                        memory->peakMiB / std::max(1e-9, memory->steadyMiB));
        }
        if (sampleStart) {
            if (const auto start = medianStart(*watcher, count)) {
                std::printf("  %-22s window mapped after %.0f ms (%.0f ms of CPU), VmRSS %.1f MB (%.1f MB a second "
                            "later) | baseline, sample library: %.0f ms (%.0f ms of CPU), %.1f MB%s\n",
                            "app start (median 3)", start->shownMs, start->cpuMs, megabytes(start->rssMiB),
                            megabytes(start->settledRssMiB), sampleStart->shownMs, sampleStart->cpuMs,
                            megabytes(sampleStart->rssMiB), count == 10000 ? " | goal <= 400 ms, <= 80 MB" : "");
            }
        }
        std::fflush(stdout);
    }
    if (!sampleStart) {
        std::printf("app start: left out (no X server; run under tests/support/run-test xvfb-keyring)\n");
    }
    return 0;
}
