#include "Windows/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// The object behind the view's "Accessible" attached properties: a child of
// the item it describes.
QObject *attachedOf(const QObject *item)
{
    for (QObject *child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            return child;
        }
    }
    return nullptr;
}

class ControlAccessible final : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit ControlAccessible(QQuickItem *item)
        : QAccessibleObject(item)
    {}

    [[nodiscard]] QWindow *window() const override { return item() ? item()->window() : nullptr; }

    // The nearest item above that is itself accessible, or the window: the
    // same parent the items around it name.
    [[nodiscard]] QAccessibleInterface *parent() const override
    {
        QQuickItem *control = item();
        if (!control) {
            return nullptr;
        }
        QQuickWindow *window = control->window();
        for (QQuickItem *above = control->parentItem(); above; above = above->parentItem()) {
            if (window && above == window->contentItem()) {
                break;
            }
            if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(above)) {
                return found;
            }
        }
        return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }

    // A control is one thing to read: its label and symbol are its name.
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        const QObject *attached = item() ? attachedOf(item()) : nullptr;
        switch (kind) {
        case QAccessible::Name: {
            const QString name = attached ? attached->property("name").toString() : QString();
            return name.isEmpty() && item() ? item()->property("text").toString() : name;
        }
        case QAccessible::Description:
            return attached ? attached->property("description").toString() : QString();
        default:
            return {};
        }
    }

    // A check box is one whatever it looks like; other controls have the
    // role their view gives them, a button's when it gives none.
    [[nodiscard]] QAccessible::Role role() const override
    {
        QQuickItem *control = item();
        if (!control) {
            return QAccessible::NoRole;
        }
        if (control->inherits("QQuickCheckBox")) {
            return QAccessible::CheckBox;
        }
        const QObject *attached = attachedOf(control);
        const auto declared =
            attached ? QAccessible::Role(attached->property("role").toInt()) : QAccessible::NoRole;
        return declared == QAccessible::NoRole ? QAccessible::Button : declared;
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state;
        QQuickItem *control = item();
        if (!control) {
            state.invalid = true;
            return state;
        }
        if (const QObject *attached = attachedOf(control)) {
            state.checkable = attached->property("checkable").toBool();
            state.checked = attached->property("checked").toBool();
            state.checkStateMixed = attached->property("checkStateMixed").toBool();
            state.pressed = attached->property("pressed").toBool();
            state.defaultButton = attached->property("defaultButton").toBool();
            state.focusable = attached->property("focusable").toBool();
            state.selectable = attached->property("selectable").toBool();
            state.selected = attached->property("selected").toBool();
        }
        // A check box says itself whether it is on (a button's declared
        // "checked" is overwritten by the button when assistive technology
        // is on from the start; views declare a chosen segment "selected").
        if (control->property("checkable").toBool()) {
            state.checkable = true;
            state.checked = control->property("checked").toBool();
            state.checkStateMixed = control->property("checkState").toInt() == Qt::PartiallyChecked;
        }
        // A press on a disabled control does nothing: say so.
        if (!control->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        if (!control->window() || !control->window()->isVisible() || !control->isVisible() ||
            qFuzzyIsNull(control->opacity())) {
            state.invisible = true;
        }
        state.focused = control->hasActiveFocus();
        return state;
    }

    [[nodiscard]] QRect rect() const override
    {
        const QQuickItem *control = item();
        if (!control || !control->window()) {
            return {};
        }
        const QPointF topLeft = control->mapToGlobal(QPointF(0, 0));
        return QRect(topLeft.toPoint(), QSize(qRound(control->width()), qRound(control->height())));
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface) {
            return static_cast<QAccessibleActionInterface *>(this);
        }
        return QAccessibleObject::interface_cast(type);
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        if (state().disabled) {
            return {};
        }
        QStringList names{pressAction()};
        if (state().checkable) {
            names << toggleAction();
        }
        return names;
    }

    // The view's own handler does what a click does; nothing while the
    // control is disabled.
    void doAction(const QString &name) override
    {
        QObject *attached = item() ? attachedOf(item()) : nullptr;
        if (!attached || !actionNames().contains(name)) {
            return;
        }
        QMetaObject::invokeMethod(attached, name == toggleAction() ? "toggleAction" : "pressAction");
    }

    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    [[nodiscard]] QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }
};

QAccessibleInterface *controlFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->inherits("QQuickAbstractButton") || !attachedOf(item)) {
        return nullptr;
    }
    return new ControlAccessible(item);
}

} // namespace

namespace AccessibleControls {

void install()
{
    // Asked before Qt Quick's own, which is installed earlier.
    QAccessible::removeFactory(controlFactory);
    QAccessible::installFactory(controlFactory);
}

} // namespace AccessibleControls
