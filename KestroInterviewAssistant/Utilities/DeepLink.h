#pragma once

#include <QString>

#include <optional>

// "kestro://interview/<id>" links. Scheme and host are compared exactly, as
// written (a URL parser would lower-case them); the identifier is the last
// component of the path, percent-decoded, and must be neither empty nor
// "interview". Query and fragment play no part.
namespace DeepLink {

inline constexpr char scheme[] = "kestro";
inline constexpr char interviewHost[] = "interview";

[[nodiscard]] std::optional<QString> interviewId(const QString &link);

} // namespace DeepLink
