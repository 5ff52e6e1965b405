#include "Services/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

BundleInfo BundleInfo::main()
{
    return fromFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Info.json")));
}

BundleInfo BundleInfo::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return {};
    }
    return BundleInfo(document.object());
}

std::optional<QString> BundleInfo::string(const QString &key) const
{
    const QJsonValue found = value(key);
    if (!found.isString()) {
        return std::nullopt;
    }
    return found.toString();
}
