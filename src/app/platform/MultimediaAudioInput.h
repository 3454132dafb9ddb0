#pragma once

#include "platform/AudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArrayList>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <memory>

class QMediaDevices;

namespace quillora {

class CaptureWorker;
class TapSlot;

// Captures the default audio input with Qt Multimedia. The QAudioSource lives on a thread of its own
// (the audio thread), which reads the sound server and calls the tap, so a busy main thread cannot
// delay or bunch up the buffers.
//
// A change of the input devices while capturing is a configuration change. Qt 6.4's PulseAudio
// backend updates the device list without emitting QMediaDevices::audioInputsChanged, so the list is
// also compared once a second while capturing; so is the flow of buffers, which stops without any
// signal when the sound server goes away.
class MultimediaAudioInput final : public AudioInput {
    Q_OBJECT
public:
    // Takes the system's default input as it is now, in its preferred format.
    explicit MultimediaAudioInput(QObject* parent = nullptr);
    ~MultimediaAudioInput() override;

    [[nodiscard]] QAudioFormat format() const override { return m_format; }
    void installTap(TapHandler handler) override;
    void removeTap() override;
    [[nodiscard]] std::optional<QString> start() override;
    void stop() override;

    static constexpr int devicePollMilliseconds = 1000;
    // Polls in a row without a single buffer before capture counts as ended.
    static constexpr int stalledPolls = 2;

private:
    // The input devices as a comparable list of ids, the default one first.
    [[nodiscard]] static QByteArrayList deviceSnapshot();
    void checkDevices();

    QMediaDevices* m_devices;
    QAudioDevice m_device;
    QAudioFormat m_format;
    QByteArrayList m_devicesAtCreation;
    QTimer m_devicePoll;
    std::uint64_t m_buffersAtLastPoll = 0;
    int m_quietPolls = 0;
    std::shared_ptr<TapSlot> m_tap;
    QThread m_thread;
    std::unique_ptr<CaptureWorker> m_worker;
};

} // namespace quillora
