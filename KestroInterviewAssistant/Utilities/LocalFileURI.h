#pragma once

#include <QString>

#include <optional>

namespace LocalFileURI {

// The absolute path on this machine that a "file:" URI names, or nothing for
// any other URI: another scheme, another host (only none or "localhost" is
// this machine), a relative or empty path, or a path with a NUL in it.
[[nodiscard]] std::optional<QString> path(const QString &uri);

} // namespace LocalFileURI
