// Times the reader at its heaviest: a 1 MiB script at 72 points in a 1920 × 1080 reader.
// Prints the time of one relayout and the median and 99th percentile of one tick (a clock frame that
// advances the playback, then the repaint of the whole reader) over 600 frames.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "reader/OverlayReaderView.h"
#include "reader/ReaderClock.h"
#include "reader/ReaderTextLayer.h"
#include "reader/ReaderTextLayout.h"
#include "settings/SettingsStore.h"
#include "theme/BrandResources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace quillora;

namespace {

QString makeScript(qsizetype length) {
    static const char* const words[] = {"the",     "reader",  "scrolls", "while", "you",   "speak",    "slowly",
                                        "and",     "clearly", "towards", "a",     "quiet", "audience", "of",
                                        "friends", "who",     "listen",  "to",    "every", "word",     "tonight"};
    QString text;
    text.reserve(length + 16);
    quint32 state = 12345;
    int sentences = 0;
    while (text.size() < length) {
        state = state * 1664525u + 1013904223u;
        text += QString::fromLatin1(words[(state >> 16) % (sizeof(words) / sizeof(*words))]);
        if ((state >> 8) % 11 == 0) {
            text += QStringLiteral(". ");
            if (++sentences % 5 == 0) {
                text += QStringLiteral("\n\n");
            }
        } else {
            text += QLatin1Char(' ');
        }
    }
    text.truncate(length);
    return text;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

double elapsedMs(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// CPU time of this thread: on a busy machine it shows the work of a frame without the time spent waiting
// for a core.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    BrandResources::registerFonts();

    QTemporaryDir folder;
    SettingsStore settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    ScriptLibrary library(folder.path());
    PlaybackController playback;
    playback.setFontSize(72);
    library.createScript(QStringLiteral("Benchmark"), makeScript(1 << 20));

    OverlayReaderView view(&library, &playback, &settings);
    double now = 0;
    view.clock()->setDateSource([&now] { return now; });
    view.resize(1920, 1080);
    view.show();
    view.clock()->stop(); // frames come from the loop below only

    QElapsedTimer timer;
    timer.start();
    view.textLayer()->ensureLayout();
    const double relayoutMs = elapsedMs(timer);
    std::printf("relayout: %.1f ms (%d lines, %.0f points of content)\n", relayoutMs,
                view.textLayer()->textLayout()->lineCount(), view.textLayer()->contentHeight());
    // Again after a resize, as while the user drags the reader's edge.
    view.resize(1900, 1080);
    timer.restart();
    view.textLayer()->ensureLayout();
    std::printf("relayout after a resize: %.1f ms (%d lines)\n", elapsedMs(timer),
                view.textLayer()->textLayout()->lineCount());

    QCoreApplication::processEvents();
    for (const double speed : {50.0, 180.0}) {
        playback.restart();
        playback.setSpeed(speed);
        view.togglePlayback();
        view.repaint();
        std::vector<double> ticks;
        std::vector<double> cpu;
        for (int i = 0; i < 600; ++i) {
            const double cpuStart = threadCpuMs();
            timer.restart();
            now += 1.0 / 30;
            view.clock()->fire();
            view.repaint();
            ticks.push_back(elapsedMs(timer));
            cpu.push_back(threadCpuMs() - cpuStart);
        }
        std::printf("tick (advance + paint) at %.0f points/s, 600 frames: median %.2f ms, p99 %.2f ms, max %.2f ms "
                    "(CPU: median %.2f ms, p99 %.2f ms); offset %.0f, %d tiles drawn\n",
                    speed, percentile(ticks, 0.5), percentile(ticks, 0.99), percentile(ticks, 1.0),
                    percentile(cpu, 0.5), percentile(cpu, 0.99), playback.offset(), view.textLayer()->tilesDrawn());
    }
    return 0;
}
