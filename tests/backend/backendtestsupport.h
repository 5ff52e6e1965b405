#pragma once

#include <QEventLoop>

#include <QCoroTask>

#include <exception>

// Helpers for the tests of the backend link.
namespace BackendTest {

// Runs the task to its end in a nested event loop and gives its failure, if
// any. (QCoro::waitFor never returns when the task throws after suspending.)
inline std::exception_ptr runToEnd(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    auto watch = [](QCoro::Task<> running, QEventLoop &quitLoop, bool &isDone,
                    std::exception_ptr &error) -> QCoro::Task<> {
        try {
            co_await running;
        } catch (...) {
            error = std::current_exception();
        }
        isDone = true;
        quitLoop.quit();
    };
    const QCoro::Task<> watching = watch(std::move(task), loop, done, failure);
    if (!done) {
        loop.exec();
    }
    return failure;
}

} // namespace BackendTest
