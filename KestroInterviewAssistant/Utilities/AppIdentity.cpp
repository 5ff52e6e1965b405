#include "Utilities/AppIdentity.h"

#include <QStandardPaths>

namespace AppIdentity {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + id();
}

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') + id();
}

QString settingsFile()
{
    return configFolder() + QLatin1Char('/') + id() + QStringLiteral(".conf");
}

} // namespace AppIdentity
