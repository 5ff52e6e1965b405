#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

// The exception held by error as E, or nullopt when there is none or it is
// something else.
template <typename E>
[[nodiscard]] std::optional<E> exceptionAs(const std::exception_ptr &error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

// Runs a coroutine to its end in a nested event loop and keeps its result or
// the exception it threw (QCoro::waitFor alone would never return on one).
template <typename T>
struct TaskOutcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;

    [[nodiscard]] bool ok() const { return value.has_value(); }

    // The thrown exception as E, or nullopt when it was something else.
    template <typename E>
    [[nodiscard]] std::optional<E> errorAs() const
    {
        return exceptionAs<E>(error);
    }
};

namespace TaskRunnerDetail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, TaskOutcome<T> *outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = std::monostate{};
        } else {
            outcome->value = co_await task;
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
}
} // namespace TaskRunnerDetail

template <typename T>
TaskOutcome<T> runTask(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    QCoro::waitFor(TaskRunnerDetail::capture(std::move(task), &outcome));
    return outcome;
}

// Runs the task to its end and gives its value, rethrowing what it threw.
template <typename T>
T runTaskOrThrow(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome = runTask(std::move(task));
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}
