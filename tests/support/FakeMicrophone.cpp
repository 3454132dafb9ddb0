/*
 * Turns queued clips into a steady stream of samples on a FIFO. The constructor opens the FIFO and
 * starts the writer thread only if that worked, so without one enqueue() still stores clips but
 * their times stay empty. Callers append clips and read times by index, while run() advances
 * through the same list; one mutex guards both sides. The static functions build or load sample
 * data to queue.
 */
#include "FakeMicrophone.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace quillora::test {

namespace {

constexpr int kChunkFrames = FakeMicrophone::sampleRate / 100; // 10 ms
// Two bytes per sample: 160 frames make 320 bytes.
constexpr qsizetype kChunkBytes = kChunkFrames * 2;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

FakeMicrophone::FakeMicrophone() {
    const QByteArray path = qgetenv("QUILLORA_FAKE_MIC_FIFO");
    if (path.isEmpty()) {
        return;
    }
    // The sound server holds the FIFO open for reading, so this does not block.
    m_fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (m_fd >= 0) {
        m_thread = std::thread([this] { run(); });
    }
}

FakeMicrophone::~FakeMicrophone() {
    // The thread is joined before the descriptor is closed, so run() never writes to a closed one.
    // Clips not yet written are dropped.
    m_stopping = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

QString FakeMicrophone::unavailableReason() {
    return QStringLiteral("no fake microphone: run this test through tests/support/run-test pulse");
}

int FakeMicrophone::enqueue(QByteArray samples) {
    const std::lock_guard lock(m_mutex);
    Clip clip;
    clip.samples = std::move(samples);
    m_clips.push_back(std::move(clip));
    // Clips are never removed, so this index stays valid for the object's lifetime.
    return int(m_clips.size()) - 1;
}

std::optional<double> FakeMicrophone::startedAt(int clip) const {
    const std::lock_guard lock(m_mutex);
    // A number that enqueue() did not return makes at() throw std::out_of_range.
    return m_clips.at(std::size_t(clip)).startedAt;
}

std::optional<double> FakeMicrophone::finishedAt(int clip) const {
    const std::lock_guard lock(m_mutex);
    return m_clips.at(std::size_t(clip)).finishedAt;
}

void FakeMicrophone::run() {
    using namespace std::chrono;
    // When the sound server goes away, a write fails with EPIPE instead of killing the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const QByteArray quiet(kChunkBytes, '\0');
    auto deadline = steady_clock::now();
    while (!m_stopping) {
        QByteArray chunk;
        {
            const std::lock_guard lock(m_mutex);
            // One chunk can span clips, so they follow each other without a gap. An empty clip
            // starts and finishes in the same pass.
            while (chunk.size() < kChunkBytes && m_next < m_clips.size()) {
                Clip& clip = m_clips[m_next];
                if (!clip.startedAt) {
                    clip.startedAt = now();
                }
                // A 500-byte clip gives 320 bytes to one chunk and 180 to the next, leaving 140
                // for the next clip or silence.
                const qsizetype take = std::min(kChunkBytes - chunk.size(), clip.samples.size() - clip.written);
                chunk.append(clip.samples.constData() + clip.written, take);
                clip.written += take;
                if (clip.written == clip.samples.size()) {
                    clip.finishedAt = now();
                    ++m_next;
                }
            }
        }
        chunk.append(quiet.left(kChunkBytes - chunk.size()));
        if (::write(m_fd, chunk.constData(), std::size_t(chunk.size())) < 0) {
            return;
        }
        // Advancing a fixed deadline, rather than sleeping 10 ms after each write, keeps delays
        // from adding up.
        deadline += milliseconds(10);
        std::this_thread::sleep_until(deadline);
    }
}

QByteArray FakeMicrophone::speech() {
    QFile file(QString::fromLocal8Bit(qgetenv("QUILLORA_FAKE_MIC_SPEECH")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray FakeMicrophone::silence(double seconds) {
    // Rounding to whole frames before doubling keeps the byte count even, so no sample is split.
    return QByteArray(qsizetype(std::lround(seconds * sampleRate)) * 2, '\0');
}

QByteArray FakeMicrophone::tone(double seconds, double amplitude) {
    const auto frames = qsizetype(std::lround(seconds * sampleRate));
    QByteArray bytes(frames * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<std::int16_t*>(bytes.data());
    for (qsizetype i = 0; i < frames; ++i) {
        samples[i] =
            std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * 440 * i / sampleRate)));
    }
    return bytes;
}

} // namespace quillora::test
