#pragma once

#include "Platform/LoginItem.h"

// Launch at login through the XDG autostart folder: registering writes
// $XDG_CONFIG_HOME/autostart/com.kestro.vettora.desktop, unregistering
// removes it.
class XdgAutostart final : public LoginItem
{
public:
    // configFolder: $XDG_CONFIG_HOME; program: the path of the executable.
    XdgAutostart(QString configFolder, QString program);

    void registerItem() override;
    void unregisterItem() override;

    [[nodiscard]] QString desktopFilePath() const;

    // One argument of a desktop entry's Exec key, quoted as the Desktop Entry
    // specification asks and escaped for the file's string syntax.
    [[nodiscard]] static QString execArgument(const QString &argument);

private:
    QString m_configFolder;
    QString m_program;
};
