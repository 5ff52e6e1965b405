#pragma once

#include "Models/RawValue.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

// Strict JSON decoding shared by the models. A required member that is missing,
// null or of the wrong type, or an enumeration text outside the known ones,
// throws DecodingError; the caller decides what a failed group falls back to.
class DecodingError : public std::runtime_error
{
public:
    explicit DecodingError(const QString &what);
};

namespace Json {

// Parses UTF-8 JSON text whose top level must be an object (or an array for
// parseArray); anything else throws DecodingError.
[[nodiscard]] QJsonObject parseObject(const QByteArray &data);
[[nodiscard]] QJsonArray parseArray(const QByteArray &data);
[[nodiscard]] QByteArray compact(const QJsonObject &object);
[[nodiscard]] QByteArray compact(const QJsonArray &array);

[[nodiscard]] QJsonObject asObject(const QJsonValue &value, const QString &context);
[[nodiscard]] QJsonArray asArray(const QJsonValue &value, const QString &context);

// Required members: missing, null or wrong type throws.
[[nodiscard]] QJsonValue requireValue(const QJsonObject &object, const QString &key);
[[nodiscard]] QString requireString(const QJsonObject &object, const QString &key);
[[nodiscard]] bool requireBool(const QJsonObject &object, const QString &key);
[[nodiscard]] qint64 requireInt64(const QJsonObject &object, const QString &key);
[[nodiscard]] double requireDouble(const QJsonObject &object, const QString &key);
[[nodiscard]] QJsonObject requireObject(const QJsonObject &object, const QString &key);
[[nodiscard]] QJsonArray requireArray(const QJsonObject &object, const QString &key);

// Optional members: missing or null is absent; a present value of the wrong
// type throws.
[[nodiscard]] std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
[[nodiscard]] std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);
[[nodiscard]] std::optional<qint64> optionalInt64(const QJsonObject &object, const QString &key);
[[nodiscard]] std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key);
[[nodiscard]] std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key);

// A JSON number that is a whole number within signed 64 bits; a fraction or an
// out-of-range value throws.
[[nodiscard]] qint64 toInt64(const QJsonValue &value, const QString &context);

template <typename E>
[[nodiscard]] E requireEnum(const QJsonObject &object, const QString &key)
{
    const QString text = requireString(object, key);
    const std::optional<E> value = fromRawValue<E>(text);
    if (!value) {
        throw DecodingError(QStringLiteral("unknown value \"%1\" for \"%2\"").arg(text, key));
    }
    return *value;
}

// Decodes every element of an array with T::fromJson(QJsonObject); one element
// that fails fails the whole list.
template <typename T>
[[nodiscard]] QList<T> decodeList(const QJsonArray &array, const QString &context)
{
    QList<T> result;
    result.reserve(array.size());
    for (const QJsonValue &element : array) {
        result.append(T::fromJson(asObject(element, context)));
    }
    return result;
}

template <typename T>
[[nodiscard]] QJsonArray encodeList(const QList<T> &list)
{
    QJsonArray array;
    for (const T &element : list) {
        array.append(element.toJson());
    }
    return array;
}

} // namespace Json
