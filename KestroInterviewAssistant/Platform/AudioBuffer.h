#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <stdexcept>

// The sample layout of a delivered block.
struct AudioFormat
{
    quint32 sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;

    friend bool operator==(const AudioFormat &, const AudioFormat &) = default;
};

// One block of interleaved samples as a capture source delivered it. The
// bytes belong to the source and are valid only during the handler call.
struct AudioBuffer
{
    std::optional<AudioFormat> format;
    const char *data = nullptr;
    qsizetype byteLength = 0;
    // When its last sample reached the program (CLOCK_MONOTONIC, ns), as the
    // source knows it; 0 for now.
    qint64 arrival = 0;
};

// A failure of the platform's audio system, passed to callers unchanged.
class AudioPlatformError : public std::runtime_error
{
public:
    AudioPlatformError(QString domain, int code, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_domain(std::move(domain))
        , m_code(code)
    {}

    [[nodiscard]] QString domain() const { return m_domain; }
    [[nodiscard]] int code() const { return m_code; }
    [[nodiscard]] QString localizedDescription() const { return QString::fromUtf8(what()); }

private:
    QString m_domain;
    int m_code;
};
