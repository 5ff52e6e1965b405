#pragma once

#include <QString>

#include <exception>

// The text of a caught failure for a log line or an error shown to the user.
// The program's error types all give their description as what().
[[nodiscard]] QString describeError(const std::exception_ptr &failure);
