#include "Models/ProviderModels.h"

#include "Models/JsonCoding.h"

namespace {

// The key is not part of the coded form; a stored object may still carry
// one, which only counts when it is a string.
std::optional<QString> storedApiKey(const QJsonObject &object)
{
    const QJsonValue value = object.value(QStringLiteral("apiKey"));
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

AIModel AIModel::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("id")),
        Json::requireString(object, QStringLiteral("name")),
        Json::requireString(object, QStringLiteral("model")),
    };
}

QJsonObject AIModel::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("model"), model},
    };
}

CustomAIProvider CustomAIProvider::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("id")),
        Json::requireString(object, QStringLiteral("name")),
        Json::requireString(object, QStringLiteral("baseUrl")),
        Json::requireString(object, QStringLiteral("chatEndpoint")),
        Json::requireString(object, QStringLiteral("authType")),
        Json::requireString(object, QStringLiteral("defaultModel")),
        Json::requireString(object, QStringLiteral("responseContentPath")),
        Json::requireBool(object, QStringLiteral("supportsStreaming")),
        Json::requireBool(object, QStringLiteral("supportsImages")),
        Json::requireBool(object, QStringLiteral("isCustom")),
        Json::requireString(object, QStringLiteral("curl")),
        Json::decodeList<AIModel>(Json::requireArray(object, QStringLiteral("models")),
                                  QStringLiteral("models")),
    };
}

QJsonObject CustomAIProvider::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("baseUrl"), baseUrl},
        {QStringLiteral("chatEndpoint"), chatEndpoint},
        {QStringLiteral("authType"), authType},
        {QStringLiteral("defaultModel"), defaultModel},
        {QStringLiteral("responseContentPath"), responseContentPath},
        {QStringLiteral("supportsStreaming"), supportsStreaming},
        {QStringLiteral("supportsImages"), supportsImages},
        {QStringLiteral("isCustom"), isCustom},
        {QStringLiteral("curl"), curl},
        {QStringLiteral("models"), Json::encodeList(models)},
    };
}

CustomSTTProvider CustomSTTProvider::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("id")),
        Json::requireString(object, QStringLiteral("name")),
        Json::requireString(object, QStringLiteral("baseUrl")),
        Json::requireString(object, QStringLiteral("endpoint")),
        Json::requireString(object, QStringLiteral("authType")),
        storedApiKey(object).value_or(QString()),
        Json::requireString(object, QStringLiteral("responseTranscriptionPath")),
        Json::requireString(object, QStringLiteral("formDataAudioField")),
        Json::requireString(object, QStringLiteral("formDataFormat")),
        Json::requireBool(object, QStringLiteral("isCustom")),
        Json::requireString(object, QStringLiteral("curl")),
    };
}

QJsonObject CustomSTTProvider::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("baseUrl"), baseUrl},
        {QStringLiteral("endpoint"), endpoint},
        {QStringLiteral("authType"), authType},
        {QStringLiteral("responseTranscriptionPath"), responseTranscriptionPath},
        {QStringLiteral("formDataAudioField"), formDataAudioField},
        {QStringLiteral("formDataFormat"), formDataFormat},
        {QStringLiteral("isCustom"), isCustom},
        {QStringLiteral("curl"), curl},
    };
}

SelectedProvider SelectedProvider::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("id")),
        Json::requireString(object, QStringLiteral("name")),
        Json::requireBool(object, QStringLiteral("isConfigured")),
        storedApiKey(object),
    };
}

SelectedProvider SelectedProvider::fromJsonData(const QByteArray &data)
{
    return fromJson(Json::parseObject(data));
}

QJsonObject SelectedProvider::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("isConfigured"), isConfigured},
    };
}

QByteArray SelectedProvider::toJsonData() const
{
    return Json::compact(toJson());
}

QList<CustomAIProvider> decodeCustomAIProviders(const QJsonArray &array)
{
    return Json::decodeList<CustomAIProvider>(array, QStringLiteral("custom_ai_providers"));
}

QList<CustomAIProvider> customAIProvidersFromJsonData(const QByteArray &data)
{
    return decodeCustomAIProviders(Json::parseArray(data));
}

QByteArray customAIProvidersToJsonData(const QList<CustomAIProvider> &providers)
{
    return Json::compact(Json::encodeList(providers));
}

QList<CustomSTTProvider> decodeCustomSTTProviders(const QJsonArray &array)
{
    return Json::decodeList<CustomSTTProvider>(array, QStringLiteral("custom_stt_providers"));
}

QList<CustomSTTProvider> customSTTProvidersFromJsonData(const QByteArray &data)
{
    return decodeCustomSTTProviders(Json::parseArray(data));
}

QByteArray customSTTProvidersToJsonData(const QList<CustomSTTProvider> &providers)
{
    return Json::compact(Json::encodeList(providers));
}
