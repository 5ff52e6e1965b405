#pragma once

#include <functional>

// Whether the desktop asks programs for a dark appearance.
class SystemAppearance
{
public:
    SystemAppearance() = default;
    virtual ~SystemAppearance() = default;
    SystemAppearance(const SystemAppearance &) = delete;
    SystemAppearance &operator=(const SystemAppearance &) = delete;

    [[nodiscard]] virtual bool prefersDark() const = 0;
    // Called on the main thread whenever the answer may have changed.
    std::function<void()> onChanged;
};
