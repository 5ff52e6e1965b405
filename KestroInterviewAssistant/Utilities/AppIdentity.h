#pragma once

#include <QString>

// The application identifier names the data folder, the settings file, the
// keychain schema and service, the .desktop files and the single-instance
// socket.
namespace AppIdentity {

inline constexpr char identifier[] = "com.kestro.vettora";

[[nodiscard]] inline QString id()
{
    return QString::fromLatin1(identifier);
}

// $XDG_DATA_HOME/com.kestro.vettora (not created here).
[[nodiscard]] QString dataFolder();

// $XDG_CONFIG_HOME/com.kestro.vettora.conf
[[nodiscard]] QString settingsFile();

// $XDG_CONFIG_HOME
[[nodiscard]] QString configFolder();

// $XDG_CACHE_HOME/com.kestro.vettora (not created here).
[[nodiscard]] QString cacheFolder();

} // namespace AppIdentity
