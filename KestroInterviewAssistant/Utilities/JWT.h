#pragma once

#include "Models/CodedError.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <exception>

// Reads the expiry ("exp" claim) of a JSON Web Token. Nothing is verified:
// header, signature and every other claim are ignored. The session-token
// cache only uses it to decide whether a token must be fetched anew.
namespace JWT {

// In the order the reading steps can fail.
enum class ErrorCode {
    malformed,      // not exactly three non-empty dot-separated pieces
    invalidPayload, // the second piece is not Base64URL of a JSON object
    missingExp,     // the payload has no numeric "exp"
};

class Error : public CodedError<ErrorCode>
{
public:
    using CodedError::CodedError;
    // A fixed text: the error has no text of its own.
    [[nodiscard]] const char *what() const noexcept override;
};

[[nodiscard]] inline size_t qHash(Error::Code code, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(code), seed);
}

// The expiry as a UTC time, "exp" seconds after 1970-01-01 00:00 UTC rounded
// to the millisecond (a fraction is kept to that precision). Throws Error.
[[nodiscard]] QDateTime expiry(const QString &token);

// The milliseconds from now until the expiry, negative once it has passed.
// An expiry at either end of the range (an absurd "exp" is clamped there)
// would overflow a plain difference and turn a long-expired token fresh: the
// result stops at the ends of the 64-bit range instead.
[[nodiscard]] qint64 millisecondsLeft(const QDateTime &expiry, const QDateTime &now);

} // namespace JWT
