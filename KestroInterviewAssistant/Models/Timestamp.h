#pragma once

#include <QtGlobal>

// Every time the program stores or sends is whole milliseconds since
// 1970-01-01 00:00 UTC, cut toward zero, in a signed 64-bit integer.
[[nodiscard]] qint64 currentTimeMillis();
