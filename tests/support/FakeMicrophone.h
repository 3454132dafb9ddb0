#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillora::test {

// Feeds the fake microphone of the private sound server that run-test-pulse starts: a FIFO read by
// the server as a source of signed 16-bit mono samples at 16 kHz. A thread writes in real time, 10 ms
// at a time: queued clips first, silence whenever nothing is queued, so the source never starves.
class FakeMicrophone {
public:
    static constexpr int sampleRate = 16000;

    // Opens the FIFO named by QUILLORA_FAKE_MIC_FIFO; isAvailable() is false without one.
    FakeMicrophone();
    ~FakeMicrophone();
    FakeMicrophone(const FakeMicrophone&) = delete;
    FakeMicrophone& operator=(const FakeMicrophone&) = delete;

    [[nodiscard]] bool isAvailable() const { return m_fd >= 0; }
    [[nodiscard]] static QString unavailableReason();

    // Queues a clip; returns its number for startedAt/finishedAt.
    int enqueue(QByteArray samples);
    // Steady-clock seconds (the clock of VoiceMonitor::systemUptime) at which the clip's first bytes
    // went into the FIFO, and at which its last bytes did; none until then.
    [[nodiscard]] std::optional<double> startedAt(int clip) const;
    [[nodiscard]] std::optional<double> finishedAt(int clip) const;

    // Spoken words made with espeak-ng by run-test-pulse (QUILLORA_FAKE_MIC_SPEECH).
    [[nodiscard]] static QByteArray speech();
    [[nodiscard]] static QByteArray silence(double seconds);
    // A 440 Hz sine of the given peak amplitude (0…1).
    [[nodiscard]] static QByteArray tone(double seconds, double amplitude);

private:
    struct Clip {
        QByteArray samples;
        qsizetype written = 0;
        std::optional<double> startedAt;
        std::optional<double> finishedAt;
    };
    void run();

    int m_fd = -1;
    mutable std::mutex m_mutex;
    std::vector<Clip> m_clips;
    std::size_t m_next = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace quillora::test
