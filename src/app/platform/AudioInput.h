#pragma once

#include <QAudioFormat>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillora {

// One capture engine over one input device: the voice monitor creates one per start attempt.
// Everything but the tap runs on the main thread.
class AudioInput : public QObject {
    Q_OBJECT
public:
    // Called on the audio thread with each buffer the input delivers, in the input's format.
    using TapHandler = std::function<void(QByteArrayView samples, const QAudioFormat& format)>;

    using QObject::QObject;

    // The format capture will deliver; no channels or no rate means the input is unusable.
    [[nodiscard]] virtual QAudioFormat format() const = 0;
    virtual void installTap(TapHandler handler) = 0;
    // Once this returns, the handler is not running and is never called again.
    virtual void removeTap() = 0;
    // Starts capture; on failure, a description of what went wrong.
    [[nodiscard]] virtual std::optional<QString> start() = 0;
    virtual void stop() = 0;

signals:
    // The input devices changed, or capture ended without being asked to.
    void configurationChanged();
};

} // namespace quillora
