// Voice monitor figures against the fake microphone of the 'pulse' test environment:
//   tests/support/run-test pulse build/release/bench/bench_voice_latency [rounds]
// Prints the latency from the first loud sample entering the microphone to isSpeaking turning true on
// the main thread, and the CPU time the tap spends on each buffer on the audio thread.
#include "platform/MultimediaAudioInput.h"
#include "platform/VoiceMonitor.h"
#include "playback/PlaybackController.h"

#include "FakeMicrophone.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

using namespace quillora;
using test::FakeMicrophone;

namespace {

// Counts only the time the calling thread spends running, so waiting and being preempted add
// nothing. A difference means something only when both readings come from the same thread.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The real input, with the monitor's tap timed on the audio thread.
class TimedAudioInput final : public AudioInput {
public:
    // Written from the tap and read by main, so both vectors are touched only under the mutex.
    // Entries with the same index describe the same buffer.
    struct Figures {
        std::mutex mutex;
        std::vector<double> cpuSeconds;
        std::vector<qsizetype> frames;
    };

    explicit TimedAudioInput(Figures& figures)
        : m_figures(figures) {
        // Passes the inner input's signal on, since listeners connect to this wrapper and never
        // see m_input.
        connect(&m_input, &AudioInput::configurationChanged, this, &AudioInput::configurationChanged);
    }
    [[nodiscard]] QAudioFormat format() const override { return m_input.format(); }
    void installTap(TapHandler handler) override {
        // The lambda captures this, so the wrapper has to outlive the installed tap.
        m_input.installTap([this, handler = std::move(handler)](QByteArrayView samples, const QAudioFormat& format) {
            const double before = threadCpuSeconds();
            handler(samples, format);
            const double spent = threadCpuSeconds() - before;
            // Locked after the second clock reading, so neither the lock nor the growth of the
            // vectors counts as tap time.
            const std::lock_guard lock(m_figures.mutex);
            m_figures.cpuSeconds.push_back(spent);
            // Bytes to frames: 1920 bytes at 2 bytes per frame give 960. The lower bound of 1
            // avoids dividing by zero for a format without a frame size.
            m_figures.frames.push_back(samples.size() / std::max(1, format.bytesPerFrame()));
        });
    }
    void removeTap() override { m_input.removeTap(); }
    [[nodiscard]] std::optional<QString> start() override { return m_input.start(); }
    void stop() override { m_input.stop(); }

private:
    MultimediaAudioInput m_input;
    Figures& m_figures;
};

// Runs the event loop between checks, so signals queued for this thread can arrive and change the
// condition. The condition is tested before the deadline, so one that already holds succeeds even
// with no time left.
template <typename Condition> bool waitFor(Condition condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Nearest rank on a sorted copy; the caller's order is kept. With 10 values, p = 0.9 gives 0.9 * 9
// + 0.5 = 8.6, so index 8, the ninth smallest. values must not be empty.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 and then 1, so at least one round runs and latencies has
    // an entry when it is printed.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    FakeMicrophone microphone;
    if (!microphone.isAvailable()) {
        std::fprintf(stderr, "%s\n", qPrintable(FakeMicrophone::unavailableReason()));
        return 2;
    }

    // Declared before the monitor, and so destroyed after it, because the inputs made by the
    // factory keep a reference to it.
    TimedAudioInput::Figures figures;
    PlaybackController playback;
    VoiceMonitor::Services services;
    services.makeInput = [&figures] {
        return std::make_unique<TimedAudioInput>(figures);
    };
    VoiceMonitor monitor(playback, std::move(services));
    playback.setVoiceMode(PlaybackController::VoiceMode::followSpeech);
    playback.setIsPlaying(true);

    // Zero means no onset seen yet in this round; the handler keeps only the first one.
    double speakingSince = 0;
    QObject::connect(&playback, &PlaybackController::isSpeakingChanged, [&](bool speaking) {
        if (speaking && speakingSince == 0) {
            speakingSince = VoiceMonitor::systemUptime();
        }
    });

    auto task = monitor.start();
    // A finished task alone does not prove success, so the capture state is checked too.
    if (!waitFor([&] { return task.isReady(); }, 5000) || !monitor.isCapturing()) {
        std::fprintf(stderr, "capture did not start: %s\n", qPrintable(playback.microphoneStatus()));
        return 1;
    }

    std::vector<double> latencies;
    for (int round = 0; round < rounds; ++round) {
        // Quiet long enough for the hold to run out, then a tone at −9 dBFS.
        const int quiet = microphone.enqueue(FakeMicrophone::silence(1.6));
        speakingSince = 0;
        const int loud = microphone.enqueue(FakeMicrophone::tone(0.4, 0.5));
        // Waiting for the silence to finish keeps speech left over from before it from ending the
        // wait early.
        if (!waitFor([&] { return microphone.finishedAt(quiet).has_value() && playback.isSpeaking(); }, 5000)) {
            std::fprintf(stderr, "round %d: no speech detected\n", round);
            return 1;
        }
        latencies.push_back(speakingSince - *microphone.startedAt(loud));
        // The next onset is reported only as a change, so isSpeaking should fall back to false
        // first.
        waitFor([&] { return !playback.isSpeaking(); }, 5000);
    }
    monitor.stop();

    std::vector<double> cpu;
    qsizetype frames = 0;
    {
        // Copied under the lock, so the sorting for the percentiles happens outside it.
        const std::lock_guard lock(figures.mutex);
        cpu = figures.cpuSeconds;
        // The buffer in the middle by arrival, not by size.
        frames = figures.frames.empty() ? 0 : figures.frames[figures.frames.size() / 2];
    }
    const QAudioFormat format = MultimediaAudioInput().format();
    std::printf("input: %d Hz, %d channel(s), typical buffer %lld frames (%.1f ms)\n", format.sampleRate(),
                format.channelCount(), static_cast<long long>(frames),
                format.sampleRate() > 0 ? 1000.0 * double(frames) / format.sampleRate() : 0.0);
    std::printf("latency to isSpeaking over %d rounds: min %.1f ms, median %.1f ms, p90 %.1f ms, max %.1f ms\n", rounds,
                1000 * percentile(latencies, 0), 1000 * percentile(latencies, 0.5), 1000 * percentile(latencies, 0.9),
                1000 * percentile(latencies, 1));
    std::printf("tap CPU time per buffer over %zu buffers: median %.2f us, p99 %.2f us, max %.2f us\n", cpu.size(),
                1e6 * percentile(cpu, 0.5), 1e6 * percentile(cpu, 0.99), 1e6 * percentile(cpu, 1));
    return 0;
}
