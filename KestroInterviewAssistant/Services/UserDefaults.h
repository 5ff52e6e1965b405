#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// The user-defaults store: one INI file of plain values (text, number,
// boolean) and data items (the JSON of compound settings groups). Writes go to
// the file at once. The typed reads answer like the platform store they stand
// for: an absent key reads as 0, false or nothing.
class UserDefaults
{
public:
    // The store in the given file.
    explicit UserDefaults(const QString &filePath);

    // The program's one store, $XDG_CONFIG_HOME/com.kestro.vettora.conf.
    [[nodiscard]] static UserDefaults &standard();

    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    [[nodiscard]] QString filePath() const;
    [[nodiscard]] bool contains(const QString &key) const;
    [[nodiscard]] QVariant value(const QString &key) const;

    [[nodiscard]] std::optional<QString> string(const QString &key) const;
    [[nodiscard]] std::optional<QByteArray> data(const QString &key) const;
    [[nodiscard]] double doubleValue(const QString &key) const;
    [[nodiscard]] qint64 integer(const QString &key) const;
    [[nodiscard]] bool boolValue(const QString &key) const;

    void set(const QString &key, const QVariant &value);
    void setData(const QString &key, const QByteArray &data);
    void remove(const QString &key);

private:
    // Writes the store to its file, which is the user's alone.
    void sync();

    std::unique_ptr<QSettings> m_settings;
};
