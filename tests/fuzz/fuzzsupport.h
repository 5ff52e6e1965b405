#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// What every fuzz target shares: a core application for the Qt parts that
// want one, silence for the program's own log lines (they would drown
// libFuzzer's report), the check that stops the run, and a reader that takes
// numbers and pieces off the front of an input.
namespace Fuzz {

inline void setUp(int *argc, char ***argv)
{
    static int appArgc = 1;
    static char *appArgv[] = {(*argc > 0 ? (*argv)[0] : const_cast<char *>("fuzz")), nullptr};
    static QCoreApplication app(appArgc, appArgv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // The "[DB] " and "[Settings] " lines go to standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
}

[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {}

    [[nodiscard]] bool atEnd() const { return m_size == 0; }
    [[nodiscard]] size_t remaining() const { return m_size; }

    [[nodiscard]] uint8_t byte()
    {
        if (m_size == 0) {
            return 0;
        }
        const uint8_t value = *m_data;
        ++m_data;
        --m_size;
        return value;
    }

    template <typename T>
    [[nodiscard]] T number()
    {
        T value{};
        const size_t n = std::min(sizeof(T), m_size);
        std::memcpy(&value, m_data, n);
        m_data += n;
        m_size -= n;
        return value;
    }

    // Up to n bytes.
    [[nodiscard]] QByteArray take(size_t n)
    {
        n = std::min(n, m_size);
        QByteArray bytes(reinterpret_cast<const char *>(m_data), static_cast<qsizetype>(n));
        m_data += n;
        m_size -= n;
        return bytes;
    }

    // A piece whose length is the next byte.
    [[nodiscard]] QByteArray piece() { return take(byte()); }

    [[nodiscard]] QByteArray rest() { return take(m_size); }

private:
    const uint8_t *m_data;
    size_t m_size;
};

} // namespace Fuzz

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            Fuzz::fail(#condition, __FILE__, __LINE__);                                                      \
        }                                                                                                    \
    } while (false)

#define FUZZ_SETUP                                                                                           \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                                             \
    {                                                                                                        \
        Fuzz::setUp(argc, argv);                                                                             \
        return 0;                                                                                            \
    }
