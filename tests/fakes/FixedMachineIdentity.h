#pragma once

#include "Platform/MachineIdentity.h"

// A machine identity that reads whatever the test set, or nothing.
class FixedMachineIdentity final : public MachineIdentity
{
public:
    explicit FixedMachineIdentity(std::optional<QString> identity)
        : m_identity(std::move(identity))
    {}

    [[nodiscard]] std::optional<QString> hardwareIdentity() const override { return m_identity; }

private:
    std::optional<QString> m_identity;
};
