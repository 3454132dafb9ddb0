/*
 * Runs timers against a clock that a test moves by hand. Each timer enters itself in a list shared
 * with its ManualTime, and advance() picks the next timer to fire from that list. The shared block
 * is owned by both sides, so a timer can still leave the list after the clock is gone.
 */
#include "ManualTime.h"

#include <algorithm>
#include <optional>

namespace quillora::test {

struct ManualTime::Shared {
    ManualTime* time = nullptr;
    std::vector<Timer*> timers;
};

class ManualTime::Timer final : public SingleShotTimer {
public:
    explicit Timer(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared)) {
        m_shared->timers.push_back(this);
    }
    ~Timer() override { std::erase(m_shared->timers, this); }

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        // A timer that outlives its ManualTime never fires.
        if (!m_shared->time) {
            return;
        }
        m_deadline = m_shared->time->m_now.addMSecs(delay.count());
        m_fire = std::move(fire);
    }
    void stop() override {
        m_deadline.reset();
        m_fire = {};
    }
    [[nodiscard]] bool isActive() const override { return m_deadline.has_value(); }

    [[nodiscard]] const std::optional<QDateTime>& deadline() const { return m_deadline; }
    void fire() {
        // Deadline and callback are cleared before the call, so the callback may start this timer
        // again or destroy it; nothing of the timer is touched afterwards.
        m_deadline.reset();
        const auto fire = std::exchange(m_fire, {});
        if (fire) {
            fire();
        }
    }

private:
    std::shared_ptr<Shared> m_shared;
    std::optional<QDateTime> m_deadline;
    std::function<void()> m_fire;
};

ManualTime::ManualTime(QDateTime start)
    : m_now(std::move(start))
    , m_shared(std::make_shared<Shared>()) {
    m_shared->time = this;
}

ManualTime::~ManualTime() {
    m_shared->time = nullptr;
}

std::function<QDateTime()> ManualTime::clock() const {
    // The function reads this object directly, so it must not be called once the ManualTime is
    // destroyed.
    return [this] {
        return m_now;
    };
}

SingleShotTimer::Factory ManualTime::timerFactory() {
    return [shared = m_shared] {
        return std::make_unique<Timer>(shared);
    };
}

void ManualTime::advance(std::chrono::milliseconds step) {
    const QDateTime target = m_now.addMSecs(step.count());
    // The list is searched afresh after each firing, as a callback may change it. Advancing by 100
    // ms with a timer at 40 whose callback starts one of 30 fires at 40 and at 70. Equal deadlines
    // fire in order of creation.
    for (;;) {
        Timer* due = nullptr;
        for (Timer* timer : m_shared->timers) {
            if (timer->deadline() && *timer->deadline() <= target && (!due || *timer->deadline() < *due->deadline())) {
                due = timer;
            }
        }
        if (!due) {
            break;
        }
        m_now = *due->deadline();
        due->fire();
    }
    m_now = target;
}

int ManualTime::activeTimers() const {
    return static_cast<int>(std::count_if(m_shared->timers.begin(), m_shared->timers.end(),
                                          [](const Timer* timer) { return timer->isActive(); }));
}

} // namespace quillora::test
