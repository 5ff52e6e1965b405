#pragma once

#include "Services/ShortcutService.h"

#include <QList>
#include <QObject>

// Records every action it is told about, in order.
class RecordingShortcutDelegate final : public QObject, public ShortcutServiceDelegate
{
    Q_OBJECT

public:
    void shortcutTriggered(ShortcutAction action) override
    {
        actions << action;
        Q_EMIT triggered(action);
    }

    QList<ShortcutAction> actions;

Q_SIGNALS:
    void triggered(ShortcutAction action);
};
