#pragma once

#include "Models/CodedError.h"
#include "Models/RawValue.h"

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <exception>

class BundleInfo;

// Where the identity service's Frontend API is and which kind of key reaches
// it. Everything is derived from the publishable key, which the build puts
// into Info.json; the program never carries a key of its own.
class ClerkConfig
{
public:
    enum class ErrorCode {
        missingPrefix,
        invalidBase64,
        missingTrailingDollar,
        invalidHost,
        missingBundleKey,
    };

    class Error : public CodedError<ErrorCode>
    {
    public:
        using CodedError::CodedError;
        // The case name; the launch failure message shows it.
        [[nodiscard]] const char *what() const noexcept override;
    };

    // Parses the key; throws Error.
    explicit ClerkConfig(const QString &publishableKey);

    // The key under "CLERK_PUBLISHABLE_KEY"; absent, not a text or empty
    // throws missingBundleKey.
    [[nodiscard]] static ClerkConfig fromBundle(const BundleInfo &bundle);

    [[nodiscard]] const QString &publishableKey() const { return m_publishableKey; }
    [[nodiscard]] const QUrl &frontendAPIURL() const { return m_frontendAPIURL; }
    [[nodiscard]] bool isDevelopment() const { return m_isDevelopment; }

    friend bool operator==(const ClerkConfig &, const ClerkConfig &) = default;

private:
    QString m_publishableKey;
    QUrl m_frontendAPIURL;
    bool m_isDevelopment = false;
};

template <>
struct RawValues<ClerkConfig::Error::Code>
{
    static constexpr std::array table{
        std::pair{ClerkConfig::Error::Code::missingPrefix, "missingPrefix"},
        std::pair{ClerkConfig::Error::Code::invalidBase64, "invalidBase64"},
        std::pair{ClerkConfig::Error::Code::missingTrailingDollar, "missingTrailingDollar"},
        std::pair{ClerkConfig::Error::Code::invalidHost, "invalidHost"},
        std::pair{ClerkConfig::Error::Code::missingBundleKey, "missingBundleKey"},
    };
};

[[nodiscard]] inline size_t qHash(ClerkConfig::Error::Code code, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(code), seed);
}
