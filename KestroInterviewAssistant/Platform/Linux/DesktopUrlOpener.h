#pragma once

#include "Platform/UrlOpener.h"

// The desktop's default browser, through xdg-open.
class DesktopUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl &url) override;
};
