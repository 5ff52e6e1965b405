#include "Services/UserDefaults.h"

#include "Utilities/AppIdentity.h"
#include "Utilities/ConsoleLog.h"
#include "Utilities/PrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>

namespace {

// A settings file the program wrote is UTF-8 text without NUL bytes from which
// at least one key can be read; anything else was damaged or is not ours.
bool looksLikeSettingsText(const QString &filePath, const QSettings &settings)
{
    QFile file(filePath);
    if (!file.exists() || file.size() == 0) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return !utf8.hasError() && !bytes.contains('\0') && !settings.allKeys().isEmpty();
}

// A file found readable by others is the user's alone before it is read.
const QString &restricted(const QString &filePath)
{
    PrivateFiles::restrict(filePath);
    return filePath;
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(restricted(filePath), QSettings::IniFormat))
{
    // QSettings reads what it can of a damaged file and rewrites the file on
    // the next change, so keep a copy of one it could not read before that.
    if (m_settings->status() == QSettings::FormatError || !looksLikeSettingsText(filePath, *m_settings)) {
        const QString copy = filePath + QStringLiteral(".unreadable-") +
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmss"));
        QFile::copy(filePath, copy);
        printLine(QStringLiteral("[Settings] Could not read ") + filePath +
                  QStringLiteral("; kept a copy at ") + copy +
                  QStringLiteral(", unreadable settings take their defaults"));
    }
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults store(AppIdentity::settingsFile());
    return store;
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    return m_settings->value(key);
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || !v.canConvert<QString>()) {
        return std::nullopt;
    }
    return v.toString();
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid()) {
        return std::nullopt;
    }
    return v.toByteArray();
}

double UserDefaults::doubleValue(const QString &key) const
{
    return m_settings->value(key).toDouble();
}

qint64 UserDefaults::integer(const QString &key) const
{
    return m_settings->value(key).toLongLong();
}

bool UserDefaults::boolValue(const QString &key) const
{
    return m_settings->value(key).toBool();
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    sync();
}

void UserDefaults::setData(const QString &key, const QByteArray &data)
{
    set(key, QVariant(data));
}

void UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    sync();
}

void UserDefaults::sync()
{
    // Each write replaces the file with a copy that keeps the mode of the
    // one it replaces: the first write finds an empty one of the user's
    // alone, made here, in folders made the same way.
    const QString path = m_settings->fileName();
    PrivateFiles::makeParentFolders(path);
    PrivateFiles::prepareFile(path);
    m_settings->sync();
}
