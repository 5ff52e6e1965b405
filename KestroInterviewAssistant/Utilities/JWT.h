#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <exception>

// Reads the expiry ("exp" claim) of a JSON Web Token. Nothing is verified:
// header, signature and every other claim are ignored. The session-token
// cache only uses it to decide whether a token must be fetched anew.
namespace JWT {

class Error : public std::exception
{
public:
    // In the order the reading steps can fail.
    enum class Code {
        malformed,      // not exactly three non-empty dot-separated pieces
        invalidPayload, // the second piece is not Base64URL of a JSON object
        missingExp,     // the payload has no numeric "exp"
    };

    explicit Error(Code code) noexcept
        : m_code(code)
    {}

    [[nodiscard]] Code code() const noexcept { return m_code; }
    // A fixed text: the error has no text of its own.
    [[nodiscard]] const char *what() const noexcept override;

    friend bool operator==(const Error &a, const Error &b) noexcept { return a.m_code == b.m_code; }

private:
    Code m_code;
};

[[nodiscard]] inline size_t qHash(Error::Code code, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(code), seed);
}

// The expiry as a UTC time, "exp" seconds after 1970-01-01 00:00 UTC rounded
// to the millisecond (a fraction is kept to that precision). Throws Error.
[[nodiscard]] QDateTime expiry(const QString &token);

} // namespace JWT
