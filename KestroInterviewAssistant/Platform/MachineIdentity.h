#pragma once

#include <QString>

#include <optional>

// A stable text that names this machine to the backend. It must not reveal a
// hardware or system identifier as it is.
class MachineIdentity
{
public:
    virtual ~MachineIdentity() = default;

    // Absent when the machine offers nothing stable to derive it from.
    [[nodiscard]] virtual std::optional<QString> hardwareIdentity() const = 0;
};
