#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quillora {

// A wait that calls back once, owned by the object that waits. Starting again replaces the pending call;
// stopping drops it. The account store gets its timers from a factory, so tests can run the 1.5 s wait
// before a sync on a clock of their own instead of waiting for real. Main thread only.
class SingleShotTimer {
public:
    using Factory = std::function<std::unique_ptr<SingleShotTimer>()>;

    virtual ~SingleShotTimer() = default;

    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;

    // Timers on the main run loop (QTimer).
    [[nodiscard]] static Factory systemFactory();
};

} // namespace quillora
