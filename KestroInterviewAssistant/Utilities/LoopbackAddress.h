#pragma once

#include <QString>
#include <QUrl>

// Addresses that never leave this machine: 127.0.0.0/8, ::1 and "localhost".
namespace LoopbackAddress {

[[nodiscard]] bool isLoopbackHost(const QString &host);

// An http or https address with a loopback host and nothing but an optional
// port and path besides.
[[nodiscard]] bool isLoopbackHTTPURL(const QUrl &url);

} // namespace LoopbackAddress
