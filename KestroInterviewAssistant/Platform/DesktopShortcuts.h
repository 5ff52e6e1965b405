#pragma once

#include <QList>
#include <QString>

#include <functional>

// One global shortcut handed to the desktop to bind.
struct DesktopShortcut
{
    // The action's raw value, such as "toggle_window".
    QString id;
    // What the desktop shows the user for it.
    QString description;
    // The stored accelerator, such as "CmdOrCtrl+Shift+D"; the desktop
    // layer writes it in its own syntax.
    QString key;

    friend bool operator==(const DesktopShortcut &, const DesktopShortcut &) = default;
};

// Global shortcuts that the desktop itself delivers, whichever program has
// the focus: where no program may watch the keys of others (a Wayland
// compositor), the one way to get them. The desktop may bind another key
// than the one asked for, or none; it tells the user, not the program.
class DesktopShortcuts
{
public:
    using ActivationHandler = std::function<void(const QString &id)>;

    virtual ~DesktopShortcuts() = default;

    // Replaces whatever was bound before with these shortcuts. Binding may
    // finish later; a list equal to the one last asked for changes nothing.
    virtual void bind(const QList<DesktopShortcut> &shortcuts) = 0;
    // Lets go of every bound shortcut.
    virtual void release() = 0;
    // Called with the id of each bound shortcut the user presses.
    virtual void setActivationHandler(ActivationHandler handler) = 0;
};
