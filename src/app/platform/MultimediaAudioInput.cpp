/*
 * Captures the default input on a thread of its own and passes each buffer to the installed tap
 * handler. start() moves a CaptureWorker to that thread and runs its start() there; the audio
 * source then writes into a TapDevice, which forwards to the TapSlot shared by both threads.
 * Meanwhile a timer on the main side compares the device list and the slot's buffer count with
 * earlier values and emits configurationChanged when either shows that capture has changed or
 * dried up. stop() reverses this in strict order: poll, source, thread, worker.
 */
#include "platform/MultimediaAudioInput.h"

#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quillora {

// The tap handler, guarded so that removing it waits for a call in progress.
class TapSlot {
public:
    // An empty handler clears the slot. Once this returns, the previous handler is neither running
    // nor called again. A handler must not call this itself, because the mutex is not recursive.
    void set(AudioInput::TapHandler handler) {
        const std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }
    void deliver(QByteArrayView samples, const QAudioFormat& format) {
        // Counted before the lock and even without a handler, so the stall check measures the
        // source's flow and not the handler's speed. Relaxed order is enough because the count
        // guards no other data.
        m_buffers.fetch_add(1, std::memory_order_relaxed);
        const std::lock_guard lock(m_mutex);
        if (m_handler) {
            m_handler(samples, format);
        }
    }
    // Buffers delivered so far, read from the main thread.
    [[nodiscard]] std::uint64_t buffers() const { return m_buffers.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> m_buffers{0};
    std::mutex m_mutex;
    AudioInput::TapHandler m_handler;
};

namespace {

// Where the audio source writes each buffer it reads: hands it to the tap and keeps nothing.
class TapDevice final : public QIODevice {
public:
    TapDevice(std::shared_ptr<TapSlot> tap, QAudioFormat format, QObject* parent)
        : QIODevice(parent)
        , m_tap(std::move(tap))
        , m_format(format) {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        m_tap->deliver(QByteArrayView(data, length), m_format);
        // The whole buffer counts as consumed even when no handler took it, so the source has no
        // remainder to offer again.
        return length;
    }

private:
    std::shared_ptr<TapSlot> m_tap;
    QAudioFormat m_format;
};

QString describe(QAudio::Error error) {
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("The audio input could not be opened");
    case QAudio::IOError:
        return QStringLiteral("The audio input could not be read");
    case QAudio::UnderrunError:
        return QStringLiteral("The audio input fell behind");
    case QAudio::FatalError:
        return QStringLiteral("The sound server could not be used");
    case QAudio::NoError:
        break;
    }
    // Reached for NoError: start() also asks for a description when the source is stopped without
    // having set an error.
    return QStringLiteral("The audio input stopped at once");
}

} // namespace

// Owns the audio source on the audio thread; created and destroyed there through blocking calls.
class CaptureWorker : public QObject {
    Q_OBJECT
public:
    CaptureWorker(QAudioDevice device, QAudioFormat format, std::shared_ptr<TapSlot> tap)
        : m_device(std::move(device))
        , m_format(format)
        , m_tap(std::move(tap)) {}

    // Has to run on the audio thread, since the source and sink belong to the thread that creates
    // them. Returns a description on failure and nothing on success.
    std::optional<QString> start() {
        m_source = new QAudioSource(m_device, m_format, this);
        m_sink = new TapDevice(m_tap, m_format, this);
        m_sink->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        m_source->start(m_sink);
        if (m_source->state() == QAudio::StoppedState || m_source->error() != QAudio::NoError) {
            const QString description = describe(m_source->error());
            release();
            return description;
        }
        // Connected only after the check above, so a failed start is reported by the return value
        // alone and not by ended() as well.
        connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            // Capture ended without being asked to: the sound server or the device went away.
            if (state == QAudio::StoppedState && !m_stopping) {
                emit ended();
            }
        });
        return std::nullopt;
    }

    void stop() {
        // Set before the source stops, because stopping it can emit stateChanged, which would
        // otherwise be taken for a lost device.
        m_stopping = true;
        if (m_source) {
            m_source->stop();
        }
        release();
    }

signals:
    void ended();

private:
    void release() {
        // The source goes first because it holds a pointer to the sink it writes to.
        delete m_source;
        m_source = nullptr;
        delete m_sink;
        m_sink = nullptr;
    }

    QAudioDevice m_device;
    QAudioFormat m_format;
    std::shared_ptr<TapSlot> m_tap;
    QAudioSource* m_source = nullptr;
    TapDevice* m_sink = nullptr;
    bool m_stopping = false;
};

MultimediaAudioInput::MultimediaAudioInput(QObject* parent)
    : AudioInput(parent)
    , m_devices(new QMediaDevices(this))
    , m_device(QMediaDevices::defaultAudioInput())
    , m_devicesAtCreation(deviceSnapshot())
    , m_tap(std::make_shared<TapSlot>()) {
    if (!m_device.isNull()) {
        m_format = m_device.preferredFormat();
    }
    m_thread.setObjectName(QStringLiteral("microphone"));
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, &AudioInput::configurationChanged);
    m_devicePoll.setInterval(devicePollMilliseconds);
    connect(&m_devicePoll, &QTimer::timeout, this, &MultimediaAudioInput::checkDevices);
}

// The default id comes first and again in its place in the list, so a new default shows even when
// the devices stay the same: inputs A and B give A, A, B with A as default and B, A, B with B.
QByteArrayList MultimediaAudioInput::deviceSnapshot() {
    QByteArrayList ids{QMediaDevices::defaultAudioInput().id()};
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        ids.append(device.id());
    }
    return ids;
}

void MultimediaAudioInput::checkDevices() {
    // An input delivers buffers all the time, silence included. When the sound server goes away,
    // Qt 6.4 may keep the source "active" while it reads nothing: that is a change too.
    const std::uint64_t buffers = m_tap->buffers();
    // With counts of 40, 40 and 40 after a poll that saw fewer, the quiet polls go 0, 1, 2, and
    // the third poll reports the stall.
    m_quietPolls = buffers == m_buffersAtLastPoll ? m_quietPolls + 1 : 0;
    m_buffersAtLastPoll = buffers;
    if (deviceSnapshot() != m_devicesAtCreation || m_quietPolls >= stalledPolls) {
        // Stopped before the signal, so one change is reported once; a later start() sets the poll
        // going again.
        m_devicePoll.stop();
        emit configurationChanged();
    }
}

MultimediaAudioInput::~MultimediaAudioInput() {
    removeTap();
    stop();
}

void MultimediaAudioInput::installTap(TapHandler handler) {
    m_tap->set(std::move(handler));
}

void MultimediaAudioInput::removeTap() {
    m_tap->set(nullptr);
}

std::optional<QString> MultimediaAudioInput::start() {
    if (m_worker) {
        return std::nullopt;
    }
    if (m_device.isNull()) {
        return QStringLiteral("No audio input is connected");
    }
    m_worker = std::make_unique<CaptureWorker>(m_device, m_format, m_tap);
    m_worker->moveToThread(&m_thread);
    connect(m_worker.get(), &CaptureWorker::ended, this, &AudioInput::configurationChanged, Qt::QueuedConnection);
    m_thread.start();
    std::optional<QString> failure;
    // The blocking call lets the lambda write to the local failure by reference. It needs the
    // thread's event loop, hence thread start first.
    QMetaObject::invokeMethod(
        m_worker.get(), [this, &failure] { failure = m_worker->start(); }, Qt::BlockingQueuedConnection);
    if (failure) {
        stop();
    } else {
        // The slot's count carries on across restarts, so the first poll compares with the count
        // as it stands now.
        m_buffersAtLastPoll = m_tap->buffers();
        m_quietPolls = 0;
        m_devicePoll.start();
    }
    return failure;
}

void MultimediaAudioInput::stop() {
    m_devicePoll.stop();
    if (!m_worker) {
        return;
    }
    QMetaObject::invokeMethod(
        m_worker.get(), [this] { m_worker->stop(); }, Qt::BlockingQueuedConnection);
    // The worker is deleted from this thread only after the audio thread has finished; its source
    // and sink were already released over there.
    m_thread.quit();
    m_thread.wait();
    m_worker.reset();
}

} // namespace quillora

#include "MultimediaAudioInput.moc"
