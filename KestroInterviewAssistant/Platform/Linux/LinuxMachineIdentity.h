#pragma once

#include "Platform/MachineIdentity.h"

#include <QString>

// The machine identity on Linux: an HMAC-SHA256 of the system's machine id
// (/etc/machine-id) keyed for this program, in lower-case hexadecimal, so the
// backend never sees the id that other programs share.
class LinuxMachineIdentity final : public MachineIdentity
{
public:
    explicit LinuxMachineIdentity(QString machineIdPath = QStringLiteral("/etc/machine-id"));

    // Absent when the file cannot be read or holds nothing but white space.
    [[nodiscard]] std::optional<QString> hardwareIdentity() const override;

private:
    QString m_machineIdPath;
};
