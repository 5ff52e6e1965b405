#pragma once

#include "Platform/ScreenGrabber.h"

// The screens of the Qt GUI application, in its screen order, grabbed through
// QScreen (on X11, the X server's own pixels).
class QtScreenGrabber final : public ScreenGrabber
{
public:
    [[nodiscard]] QCoro::Task<ScreenPictures> grabDisplays() override;
};
