#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace quillora::test {

// The end of one task: its value, or the exception it ended with.
template <class T> struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;

    [[nodiscard]] bool succeeded() const { return !error; }

    // The exception as E, or nullopt when the task succeeded or failed with something else.
    template <class E> [[nodiscard]] std::optional<E> errorAs() const {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }

    // A readable description of the failure, for test messages.
    [[nodiscard]] std::string errorText() const {
        if (!error) {
            return "no error";
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return std::string(typeid(e).name()) + ": " + e.what();
        } catch (...) {
            return "unknown exception";
        }
    }
};

namespace detail {
template <class T> QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T>* outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
}
} // namespace detail

// Runs a task to its end in a nested event loop. Unlike QCoro::waitFor this also returns when the task
// throws (waitFor never does).
template <class T> Outcome<T> runTask(QCoro::Task<T> task) {
    Outcome<T> outcome;
    QCoro::waitFor(detail::capture(std::move(task), &outcome));
    return outcome;
}

// Starts a task and lets it run on in the event loop while the test goes on; its end lands in outcome and
// sets ended.
template <class T> void startTask(QCoro::Task<T> task, Outcome<T>* outcome, bool* ended) {
    [](QCoro::Task<T> running, Outcome<T>* into, bool* done) -> QCoro::Task<void> {
        co_await detail::capture(std::move(running), into);
        *done = true;
    }(std::move(task), outcome, ended);
}

} // namespace quillora::test
