#include "Models/ChatModels.h"

#include "Models/JsonCoding.h"

#include <QUuid>

namespace {

QString prefixedID(QLatin1StringView prefix)
{
    // Id128 is the UUID as 32 lower-case hex digits without braces or dashes.
    return prefix + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

QString Conversation::newID()
{
    return prefixedID(QLatin1StringView("conv_"));
}

QString ChatMessage::newID()
{
    return prefixedID(QLatin1StringView("msg_"));
}

AttachedFile AttachedFile::fromJson(const QJsonObject &object)
{
    return {
        Json::requireString(object, QStringLiteral("id")),
        Json::requireString(object, QStringLiteral("name")),
        Json::requireString(object, QStringLiteral("type")),
        Json::requireString(object, QStringLiteral("base64")),
        Json::requireInt64(object, QStringLiteral("size")),
    };
}

QJsonObject AttachedFile::toJson() const
{
    return {
        {QStringLiteral("id"), id},         {QStringLiteral("name"), name}, {QStringLiteral("type"), type},
        {QStringLiteral("base64"), base64}, {QStringLiteral("size"), size},
    };
}

QString encodeAttachedFiles(const QList<AttachedFile> &files)
{
    return QString::fromUtf8(Json::compact(Json::encodeList(files)));
}

QList<AttachedFile> decodeAttachedFiles(const QString &text)
{
    return Json::decodeList<AttachedFile>(Json::parseArray(text.toUtf8()), QStringLiteral("attachedFiles"));
}
