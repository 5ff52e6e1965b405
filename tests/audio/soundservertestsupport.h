#pragma once

#include "Platform/Linux/PulseServerInfo.h"
#include "Utilities/WAVEncoder.h"
#include "fakes/WavReader.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

// The private sound server's devices (scripts/sound-server) as a test
// changes them: microphones plugged in and unplugged (remap sources of the
// microphone's feed sink, loaded and unloaded) and the default source. What
// a test changed is put back when the object goes, also after a failure.
class SoundServerDevices
{
public:
    SoundServerDevices() = default;
    ~SoundServerDevices()
    {
        for (const QString &name : std::as_const(m_loaded)) {
            unplug(name);
        }
        for (const auto &[name, arguments] : std::as_const(m_unloaded)) {
            load(arguments);
            waitForSource(name, true);
        }
        if (!m_unloaded.isEmpty()) {
            (void)pactl({QStringLiteral("set-default-source"), qEnvironmentVariable("KESTRO_PULSE_QUIET")});
        }
    }
    SoundServerDevices(const SoundServerDevices &) = delete;
    SoundServerDevices &operator=(const SoundServerDevices &) = delete;

    // pactl's output, in the C locale, or none when it failed.
    static std::optional<QString> pactl(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    static bool hasSource(const QString &name)
    {
        const std::optional<QString> sources =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
        if (!sources) {
            return false;
        }
        for (const QString &line : sources->split(u'\n')) {
            if (line.section(u'\t', 1, 1) == name) {
                return true;
            }
        }
        return false;
    }

    static QString defaultSource()
    {
        return pactl({QStringLiteral("get-default-source")}).value_or(QString());
    }

    // A USB-like microphone of that name, recording what is played into the
    // microphone's feed sink; true once the server lists it.
    bool plugIn(const QString &name)
    {
        const QString arguments =
            QStringLiteral("source_name=%1 master=%2.monitor source_properties=device.description=%1")
                .arg(name, qEnvironmentVariable("KESTRO_PULSE_MIC_FEED"));
        if (!load(arguments)) {
            return false;
        }
        if (!m_loaded.contains(name)) {
            m_loaded.append(name);
        }
        return waitForSource(name, true);
    }

    // Unloads the module that made the source; true once the server no
    // longer lists it. A source of scripts/sound-server is loaded again
    // when this object goes.
    bool unplug(const QString &name)
    {
        const std::optional<QString> modules =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        if (!modules) {
            return false;
        }
        for (const QString &line : modules->split(u'\n')) {
            const QString arguments = line.section(u'\t', 2, 2).trimmed();
            if (line.section(u'\t', 1, 1) != QLatin1String("module-remap-source") ||
                !arguments.split(u' ').contains(QStringLiteral("source_name=") + name)) {
                continue;
            }
            if (!pactl({QStringLiteral("unload-module"), line.section(u'\t', 0, 0)})) {
                return false;
            }
            if (m_loaded.contains(name)) {
                m_loaded.removeAll(name);
            } else {
                m_unloaded.append({name, arguments});
            }
            return waitForSource(name, false);
        }
        return false;
    }

private:
    // PipeWire refuses a module whose master is not there yet ("Not
    // supported"): tried again for a few seconds.
    static bool load(const QString &arguments)
    {
        QStringList command{QStringLiteral("load-module"), QStringLiteral("module-remap-source")};
        command.append(arguments.split(u' ', Qt::SkipEmptyParts));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            if (pactl(command)) {
                return true;
            }
            QTest::qWait(100);
        }
        return false;
    }

    static bool waitForSource(const QString &name, bool listed)
    {
        return QTest::qWaitFor([&name, listed] { return hasSource(name) == listed; }, 10000);
    }

    QStringList m_loaded;
    QList<std::pair<QString, QString>> m_unloaded;
};

// What reached a source, recorded beside the program by parec with room to
// spare: a player starved on a loaded machine loses part of a tone before
// the source has it, and then the program must deliver what the source had.
// Recorded in the source's own channels and mixed down here as the program
// does (PipeWire's own down-mix is 3 dB louder than PulseAudio's).
class SourceWitness
{
public:
    static constexpr quint32 rate = 48000;

    explicit SourceWitness(const QString &source)
    {
        const std::optional<PulseServerInfo::Source> info = PulseServerInfo::source(source);
        m_channels = info ? std::max(info->channels, 1) : 1;
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("--latency-msec=200"), QStringLiteral("-d"), source,
                       QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=%1").arg(m_channels),
                       QStringLiteral("--format=float32le"), QStringLiteral("--raw")});
    }
    ~SourceWitness()
    {
        m_parec.kill();
        m_parec.waitForFinished(10000);
    }
    SourceWitness(const SourceWitness &) = delete;
    SourceWitness &operator=(const SourceWitness &) = delete;

    // What came so far, in mono chunks of 80 ms.
    [[nodiscard]] const WavReader::ChunkLog &recorded()
    {
        m_bytes += m_parec.readAllStandardOutput();
        const size_t frames = rate * 80 / 1000;
        const auto chunkBytes = qsizetype(frames * size_t(m_channels) * sizeof(float));
        std::vector<float> interleaved(frames * size_t(m_channels));
        std::vector<float> mono(frames);
        while (m_bytes.size() >= chunkBytes) {
            std::memcpy(interleaved.data(), m_bytes.constData(), size_t(chunkBytes));
            for (size_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (int c = 0; c < m_channels; ++c) {
                    sum += interleaved[i * size_t(m_channels) + size_t(c)];
                }
                mono[i] = sum / float(m_channels);
            }
            m_log.add(WAVEncoder::encode(mono, rate, 1));
            m_bytes.remove(0, chunkBytes);
        }
        return m_log;
    }

private:
    int m_channels = 1;
    QProcess m_parec;
    QByteArray m_bytes;
    WavReader::ChunkLog m_log;
};
