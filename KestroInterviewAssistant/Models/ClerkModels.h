#pragma once

#include "Models/JsonCoding.h"
#include "Models/RawValue.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

// The JSON bodies of the identity service's Frontend API. They are only ever
// decoded: every decoder is strict, and a malformed nested record fails the
// whole answer even where nothing reads it afterwards. fromJsonData() decodes
// a whole answer body, whose top level must be an object.

enum class ClerkSignInStatus {
    needsIdentifier,
    needsFirstFactor,
    needsSecondFactor,
    complete,
    abandoned,
};

template <>
struct RawValues<ClerkSignInStatus>
{
    static constexpr std::array table{
        std::pair{ClerkSignInStatus::needsIdentifier, "needs_identifier"},
        std::pair{ClerkSignInStatus::needsFirstFactor, "needs_first_factor"},
        std::pair{ClerkSignInStatus::needsSecondFactor, "needs_second_factor"},
        std::pair{ClerkSignInStatus::complete, "complete"},
        std::pair{ClerkSignInStatus::abandoned, "abandoned"},
    };
};

[[nodiscard]] inline size_t qHash(ClerkSignInStatus status, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(status), seed);
}

struct ClerkSupportedFirstFactor
{
    QString strategy;
    std::optional<QString> emailAddressId;

    [[nodiscard]] static ClerkSupportedFirstFactor fromJson(const QJsonObject &object);
    friend bool operator==(const ClerkSupportedFirstFactor &, const ClerkSupportedFirstFactor &) = default;
};

struct ClerkSignIn
{
    QString id;
    ClerkSignInStatus status = ClerkSignInStatus::needsIdentifier;
    // Absent and empty differ: a missing key stays absent.
    std::optional<QList<ClerkSupportedFirstFactor>> supportedFirstFactors;
    std::optional<QString> createdSessionId;
    std::optional<QString> identifier;

    [[nodiscard]] static ClerkSignIn fromJson(const QJsonObject &object);
    friend bool operator==(const ClerkSignIn &, const ClerkSignIn &) = default;
};

struct ClerkSession
{
    QString id;
    // Any text; the session status is not the sign-in status.
    QString status;
    std::optional<QString> userId;
    std::optional<qint64> lastActiveAt;

    [[nodiscard]] static ClerkSession fromJson(const QJsonObject &object);
    friend bool operator==(const ClerkSession &, const ClerkSession &) = default;
};

struct ClerkClientResource
{
    std::optional<QString> id;
    std::optional<ClerkSignIn> signIn;
    std::optional<QList<ClerkSession>> sessions;
    std::optional<QString> lastActiveSessionId;

    [[nodiscard]] static ClerkClientResource fromJson(const QJsonObject &object);
    friend bool operator==(const ClerkClientResource &, const ClerkClientResource &) = default;
};

// The answer of sign-in creation and code verification wraps the record
// together with the client resource.
template <typename T>
struct ClerkEnvelope
{
    T response;
    std::optional<ClerkClientResource> client;

    [[nodiscard]] static ClerkEnvelope fromJson(const QJsonObject &object)
    {
        ClerkEnvelope envelope{T::fromJson(Json::requireObject(object, QStringLiteral("response"))),
                               std::nullopt};
        if (const std::optional<QJsonObject> client =
                Json::optionalObject(object, QStringLiteral("client"))) {
            envelope.client = ClerkClientResource::fromJson(*client);
        }
        return envelope;
    }

    [[nodiscard]] static ClerkEnvelope fromJsonData(const QByteArray &data)
    {
        return fromJson(Json::parseObject(data));
    }

    friend bool operator==(const ClerkEnvelope &, const ClerkEnvelope &) = default;
};

struct ClerkTokenResponse
{
    QString jwt;
    std::optional<QString> object;

    [[nodiscard]] static ClerkTokenResponse fromJson(const QJsonObject &object);
    [[nodiscard]] static ClerkTokenResponse fromJsonData(const QByteArray &data);
    friend bool operator==(const ClerkTokenResponse &, const ClerkTokenResponse &) = default;
};

// The error body of a non-2xx answer. The client throws it as it is, so that
// callers can look at the codes of its items.
struct ClerkAPIError : std::exception
{
    struct Item
    {
        QString code;
        QString message;
        std::optional<QString> longMessage;

        [[nodiscard]] static Item fromJson(const QJsonObject &object);
        friend bool operator==(const Item &, const Item &) = default;
    };

    ClerkAPIError() = default;
    explicit ClerkAPIError(QList<Item> errors);

    // May be empty.
    QList<Item> errors;

    // A fixed text: the error has no text of its own; whoever shows it picks
    // the message of an item.
    [[nodiscard]] const char *what() const noexcept override;

    [[nodiscard]] static ClerkAPIError fromJson(const QJsonObject &object);
    [[nodiscard]] static ClerkAPIError fromJsonData(const QByteArray &data);
    friend bool operator==(const ClerkAPIError &a, const ClerkAPIError &b) { return a.errors == b.errors; }
};
