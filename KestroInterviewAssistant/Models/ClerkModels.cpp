#include "Models/ClerkModels.h"

namespace {

template <typename T>
std::optional<QList<T>> optionalList(const QJsonObject &object, const QString &key)
{
    const std::optional<QJsonArray> array = Json::optionalArray(object, key);
    if (!array) {
        return std::nullopt;
    }
    return Json::decodeList<T>(*array, key);
}

} // namespace

ClerkSupportedFirstFactor ClerkSupportedFirstFactor::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("strategy")),
        Json::optionalString(object, QStringLiteral("email_address_id")),
    };
}

ClerkSignIn ClerkSignIn::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("id")),
        Json::requireEnum<ClerkSignInStatus>(object, QStringLiteral("status")),
        optionalList<ClerkSupportedFirstFactor>(object, QStringLiteral("supported_first_factors")),
        Json::optionalString(object, QStringLiteral("created_session_id")),
        Json::optionalString(object, QStringLiteral("identifier")),
    };
}

ClerkSession ClerkSession::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("id")),
        Json::requireString(object, QStringLiteral("status")),
        Json::optionalString(object, QStringLiteral("user_id")),
        Json::optionalInt64(object, QStringLiteral("last_active_at")),
    };
}

ClerkClientResource ClerkClientResource::fromJson(const QJsonObject &object)
{
    std::optional<ClerkSignIn> signIn;
    if (const std::optional<QJsonObject> value = Json::optionalObject(object, QStringLiteral("sign_in"))) {
        signIn = ClerkSignIn::fromJson(*value);
    }
    return {
        Json::optionalString(object, QStringLiteral("id")),
        std::move(signIn),
        optionalList<ClerkSession>(object, QStringLiteral("sessions")),
        Json::optionalString(object, QStringLiteral("last_active_session_id")),
    };
}

ClerkTokenResponse ClerkTokenResponse::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("jwt")),
        Json::optionalString(object, QStringLiteral("object")),
    };
}

ClerkTokenResponse ClerkTokenResponse::fromJsonData(const QByteArray &data)
{
    return fromJson(Json::parseObject(data));
}

ClerkAPIError::Item ClerkAPIError::Item::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("code")),
        Json::requireString(object, QStringLiteral("message")),
        Json::optionalString(object, QStringLiteral("long_message")),
    };
}

ClerkAPIError::ClerkAPIError(QList<Item> errors)
    : errors(std::move(errors))
{}

const char *ClerkAPIError::what() const noexcept
{
    return "identity service error";
}

ClerkAPIError ClerkAPIError::fromJson(const QJsonObject &object)
{
    const QString key = QStringLiteral("errors");
    return ClerkAPIError(Json::decodeList<Item>(Json::requireArray(object, key), key));
}

ClerkAPIError ClerkAPIError::fromJsonData(const QByteArray &data)
{
    return fromJson(Json::parseObject(data));
}
