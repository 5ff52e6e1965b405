#include "Platform/Linux/XdgAutostart.h"

#include "Utilities/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

XdgAutostart::XdgAutostart(QString configFolder, QString program)
    : m_configFolder(std::move(configFolder))
    , m_program(std::move(program))
{}

QString XdgAutostart::desktopFilePath() const
{
    return m_configFolder + QStringLiteral("/autostart/") + AppIdentity::id() + QStringLiteral(".desktop");
}

QString XdgAutostart::execArgument(const QString &argument)
{
    // Inside double quotes, ", `, $ and \ take a backslash; a literal % is
    // doubled so that it is not read as a field code.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    QString quoted;
    for (const QChar c : argument) {
        if (reserved.contains(c)) {
            needsQuotes = true;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    if (needsQuotes) {
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The value of a key is itself an escaped string: each backslash of the
    // quoted argument is written twice, and line breaks as \n.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return quoted;
}

void XdgAutostart::registerItem()
{
    const QString path = desktopFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw LoginItemError(QStringLiteral("Cannot create the folder of ") + path);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        throw LoginItemError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                             file.errorString());
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Kestro Vettora\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execArgument(m_program));
    file.write(entry.toUtf8());
    if (!file.commit()) {
        throw LoginItemError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                             file.errorString());
    }
}

void XdgAutostart::unregisterItem()
{
    const QString path = desktopFilePath();
    if (QFile::exists(path) && !QFile::remove(path)) {
        throw LoginItemError(QStringLiteral("Cannot remove ") + path);
    }
}
