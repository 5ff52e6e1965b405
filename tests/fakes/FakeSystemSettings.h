#pragma once

#include "Platform/SystemSettings.h"

#include <QStringList>

// Records the privacy pages the program opens.
class FakeSystemSettings final : public SystemSettings
{
public:
    void openPrivacyPane(const QString &anchor) override { opened.append(anchor); }

    QStringList opened;
};
