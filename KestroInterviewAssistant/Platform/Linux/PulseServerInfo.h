#pragma once

#include <QString>

#include <optional>

// What the sound server itself says, asked over a short-lived connection.
namespace PulseServerInfo {

// The name of the server's default source (the input it records from when
// nobody names one), or none when no server answers.
[[nodiscard]] std::optional<QString> defaultSourceName();

} // namespace PulseServerInfo
