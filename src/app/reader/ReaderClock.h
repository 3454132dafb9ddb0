#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace quillora {

// The reader's 30 Hz frame clock. Each frame carries the time it was taken (seconds on a monotonic
// clock); consumeDelta turns consecutive frames into clamped steps.
class ReaderClock : public QObject {
    Q_OBJECT
public:
    using DateSource = std::function<double()>;

    static constexpr int kIntervalMs = 33; // 1/30 s on a precise timer
    static constexpr double kMaximumStep = 0.1;

    explicit ReaderClock(QObject* parent = nullptr);

    // Tests give their own time so that frames carry chosen dates.
    void setDateSource(DateSource source) { m_now = std::move(source); }

    // Starts the timer unless it runs; a fresh start forgets the previous frame.
    void start();
    void stop();
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }

    // The seconds since the previous frame, clamped to 0…0.1, and remembers this one; 0 for a first frame.
    double consumeDelta(double date);
    // The next frame then steps by 0.
    void clearLastFrame() { m_lastFrame.reset(); }
    [[nodiscard]] std::optional<double> lastFrame() const { return m_lastFrame; }

public slots:
    // Sends one frame now, with the current date (what the timer does on each firing).
    void fire();

signals:
    void frame(double date);

private:
    QTimer m_timer;
    DateSource m_now;
    std::optional<double> m_lastFrame;
};

} // namespace quillora
