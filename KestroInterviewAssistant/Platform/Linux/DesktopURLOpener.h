#pragma once

#include "Platform/URLOpener.h"

// The desktop's default browser, through xdg-open.
class DesktopURLOpener final : public URLOpener
{
public:
    void open(const QUrl &url) override;
};
