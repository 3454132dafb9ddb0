#pragma once

#include "sync/SingleShotTimer.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quillora::test {

// A clock and timers that move only when the test says so. advance() fires every due timer in the order of
// its deadline, with the clock set to that deadline while it fires. Main thread only.
class ManualTime {
public:
    explicit ManualTime(QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC));
    ~ManualTime();
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

    [[nodiscard]] QDateTime now() const { return m_now; }
    [[nodiscard]] std::function<QDateTime()> clock() const;
    [[nodiscard]] SingleShotTimer::Factory timerFactory();

    void advance(std::chrono::milliseconds step);
    // Timers started and not yet fired or stopped.
    [[nodiscard]] int activeTimers() const;

private:
    class Timer;
    struct Shared;

    QDateTime m_now;
    std::shared_ptr<Shared> m_shared;
};

} // namespace quillora::test
