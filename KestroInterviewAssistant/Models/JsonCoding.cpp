#include "Models/JsonCoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

DecodingError::DecodingError(const QString &what)
    : std::runtime_error(what.toStdString())
{}

namespace Json {

namespace {

QJsonDocument parse(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(QStringLiteral("invalid JSON: %1").arg(error.errorString()));
    }
    return document;
}

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

[[noreturn]] void typeMismatch(const QString &key, const QString &expected, const QJsonValue &value)
{
    throw DecodingError(QStringLiteral("\"%1\": expected %2, found %3").arg(key, expected, typeName(value)));
}

// The value of a member that may be absent; nullopt for missing or null.
std::optional<QJsonValue> present(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace

QJsonObject parseObject(const QByteArray &data)
{
    const QJsonDocument document = parse(data);
    if (!document.isObject()) {
        throw DecodingError(QStringLiteral("top level is not a JSON object"));
    }
    return document.object();
}

QJsonArray parseArray(const QByteArray &data)
{
    const QJsonDocument document = parse(data);
    if (!document.isArray()) {
        throw DecodingError(QStringLiteral("top level is not a JSON array"));
    }
    return document.array();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QJsonObject asObject(const QJsonValue &value, const QString &context)
{
    if (!value.isObject()) {
        typeMismatch(context, QStringLiteral("object"), value);
    }
    return value.toObject();
}

QJsonArray asArray(const QJsonValue &value, const QString &context)
{
    if (!value.isArray()) {
        typeMismatch(context, QStringLiteral("array"), value);
    }
    return value.toArray();
}

QJsonValue requireValue(const QJsonObject &object, const QString &key)
{
    std::optional<QJsonValue> value = present(object, key);
    if (!value) {
        throw DecodingError(QStringLiteral("missing \"%1\"").arg(key));
    }
    return *value;
}

QString requireString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requireValue(object, key);
    if (!value.isString()) {
        typeMismatch(key, QStringLiteral("string"), value);
    }
    return value.toString();
}

bool requireBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requireValue(object, key);
    if (!value.isBool()) {
        typeMismatch(key, QStringLiteral("boolean"), value);
    }
    return value.toBool();
}

qint64 requireInt64(const QJsonObject &object, const QString &key)
{
    return toInt64(requireValue(object, key), key);
}

double requireDouble(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requireValue(object, key);
    if (!value.isDouble()) {
        typeMismatch(key, QStringLiteral("number"), value);
    }
    return value.toDouble();
}

QJsonObject requireObject(const QJsonObject &object, const QString &key)
{
    return asObject(requireValue(object, key), key);
}

QJsonArray requireArray(const QJsonObject &object, const QString &key)
{
    return asArray(requireValue(object, key), key);
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->isString()) {
        typeMismatch(key, QStringLiteral("string"), *value);
    }
    return value->toString();
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->isBool()) {
        typeMismatch(key, QStringLiteral("boolean"), *value);
    }
    return value->toBool();
}

std::optional<qint64> optionalInt64(const QJsonObject &object, const QString &key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    return toInt64(*value, key);
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    return asObject(*value, key);
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    return asArray(*value, key);
}

qint64 toInt64(const QJsonValue &value, const QString &context)
{
    if (!value.isDouble()) {
        typeMismatch(context, QStringLiteral("integer"), value);
    }
    // toInteger() answers its default for a fraction or a value outside the
    // signed 64-bit range; two different defaults tell that case apart.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b) {
        throw DecodingError(QStringLiteral("\"%1\": not a whole 64-bit number").arg(context));
    }
    return a;
}

} // namespace Json
