#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillora {

// One piece of work whose end several coroutines await: the work runs once, started at construction, and
// every awaiter of result() gets a copy of its value or its exception. Copies share the same work; the work
// runs to its end even when every copy is gone. Main thread only.
template <class T> class SharedTask {
public:
    explicit SharedTask(QCoro::Task<T> work)
        : m_state(std::make_shared<State>()) {
        drive(m_state, std::move(work));
    }

    [[nodiscard]] bool isFinished() const { return m_state->finished; }

    // The work's value, or its exception rethrown.
    [[nodiscard]] QCoro::Task<T> result() const {
        const auto state = m_state;
        co_await Finished{state.get()};
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        if constexpr (!std::is_void_v<T>) {
            // A copy: every awaiter gets its own.
            co_return T(*state->value);
        }
    }

    // True when both name the same work.
    [[nodiscard]] bool isSameWork(const SharedTask& other) const { return m_state == other.m_state; }

private:
    struct State {
        bool finished = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    // Holds a plain pointer: g++ 12 may destroy a temporary awaiter of a co_await twice, so it must own
    // nothing; the awaiting frame keeps the state alive.
    struct Finished {
        State* state;
        [[nodiscard]] bool await_ready() const noexcept { return state->finished; }
        void await_suspend(std::coroutine_handle<> waiter) const { state->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    // Detached: QCoro frees the frame when it ends with no one awaiting it.
    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> work) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(work);
                state->value = true;
            } else {
                T value = co_await std::move(work);
                state->value.emplace(std::move(value));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        // Resumed in the order they began to wait; a waiter may start new work meanwhile.
        const auto waiters = std::exchange(state->waiters, {});
        for (const auto waiter : waiters) {
            waiter.resume();
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace quillora
