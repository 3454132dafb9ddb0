/*
 * Runs the one-shot wait on a QTimer: start() stores the callback and arms the timer, and the
 * timeout moves the callback out and calls it.
 */
#include "sync/SingleShotTimer.h"

#include <QTimer>

#include <utility>

namespace quillora {

namespace {

class SystemTimer final : public SingleShotTimer {
public:
    SystemTimer() {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        // Capturing this is sound because m_timer is a member: the connection ends with the
        // object.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Taken out first: the call may start the timer again.
            const auto fire = std::exchange(m_fire, {});
            if (fire) {
                fire();
            }
        });
    }

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        // Starting a running QTimer restarts its full delay, so the earlier callback and its
        // deadline go together.
        m_fire = std::move(fire);
        m_timer.start(delay);
    }

    void stop() override {
        m_timer.stop();
        m_fire = {};
    }

    [[nodiscard]] bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

SingleShotTimer::Factory SingleShotTimer::systemFactory() {
    return [] {
        return std::make_unique<SystemTimer>();
    };
}

} // namespace quillora
