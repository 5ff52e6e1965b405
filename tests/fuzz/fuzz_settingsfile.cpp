// The settings file: whatever the file holds, the store opens, a value set
// reads back (also in a store opened anew), and a copy kept of a file it could
// not read is that file byte for byte.
#include "Services/UserDefaults.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

FUZZ_SETUP

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    Fuzz::Input input(data, size);
    const QByteArray stored = input.piece();
    const QByteArray file = input.rest();
    const QString path = dir.filePath(QStringLiteral("kestro.conf"));
    {
        QFile out(path);
        FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(out.write(file) == file.size());
    }

    const QString theme = QStringLiteral("light");
    {
        UserDefaults defaults(path);
        // The typed reads the program makes of every kind of value.
        (void)defaults.string(QStringLiteral("theme"));
        (void)defaults.data(QStringLiteral("customizable"));
        (void)defaults.doubleValue(QStringLiteral("transparency"));
        (void)defaults.integer(QStringLiteral("selected_system_prompt_id"));
        (void)defaults.boolValue(QStringLiteral("kestro_api_enabled"));

        defaults.set(QStringLiteral("theme"), theme);
        defaults.setData(QStringLiteral("customizable"), stored);
        FUZZ_CHECK(defaults.string(QStringLiteral("theme")) == theme);
        FUZZ_CHECK(defaults.data(QStringLiteral("customizable")) == stored);
    }

    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("kestro.conf.unreadable-*")});
    for (const QString &name : copies) {
        QFile copy(dir.filePath(name));
        FUZZ_CHECK(copy.open(QIODevice::ReadOnly));
        FUZZ_CHECK(copy.readAll() == file);
        copy.close();
        copy.remove();
    }

    {
        UserDefaults again(path);
        FUZZ_CHECK(again.string(QStringLiteral("theme")) == theme);
        FUZZ_CHECK(again.data(QStringLiteral("customizable")) == stored);
    }
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("kestro.conf.unreadable-*")})) {
        QFile::remove(dir.filePath(name));
    }
    QFile::remove(path);
    return 0;
}
