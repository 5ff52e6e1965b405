#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Helpers shared by the tests.
namespace TestSupport {

// The tests/ folder of the source tree (fixtures live there).
inline QString sourceDir()
{
    return qEnvironmentVariable("KESTRO_TEST_SOURCE_DIR");
}

// What lies in the folder, deep (hidden entries too), as sorted relative paths.
inline QStringList contentOf(const QString &folder)
{
    QStringList found;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        found << entries.next().mid(folder.size() + 1);
    }
    found.sort();
    return found;
}

} // namespace TestSupport

// Collects what the process writes to standard output while it lives, for
// tests of the "[DB] " and "[Settings] " lines; the output is passed on when
// the capture ends.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        restore();
        const QByteArray captured = m_text.toUtf8();
        std::fwrite(captured.constData(), 1, static_cast<size_t>(captured.size()), stdout);
        std::fflush(stdout);
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written so far.
    [[nodiscard]] QString text()
    {
        std::fflush(stdout);
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        m_text = QString::fromUtf8(reader.readAll());
        return m_text;
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            (void)text();
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    QTemporaryFile m_file;
    QString m_text;
    int m_saved = -1;
};
