#include "Windows/AccessibleControls.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace {

// The objects behind the view's "Accessible" attached properties, children of
// the item they describe. A control whose own file declares some (its press
// action) and whose user declares others (its name) can carry one object for
// each; what any of them declares counts.
QObjectList attachedOf(const QObject *item)
{
    QObjectList found;
    for (QObject *child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            found.append(child);
        }
    }
    return found;
}

// The first text one of them declares.
QString declaredText(const QObjectList &attached, const char *property)
{
    for (const QObject *object : attached) {
        if (QString text = object->property(property).toString(); !text.isEmpty()) {
            return text;
        }
    }
    return {};
}

// Whether one of them declares the state.
bool declaredState(const QObjectList &attached, const char *property)
{
    return std::any_of(attached.cbegin(), attached.cend(),
                       [property](const QObject *object) { return object->property(property).toBool(); });
}

// The role a view declares in the control's `accessibleRole` (Qt Quick's
// controls write their own role over `Accessible.role` once assistive
// technology is on), else the one the control gives itself, else a button's.
QAccessible::Role roleOf(const QQuickItem *control, const QObjectList &attached)
{
    if (const QVariant declared = control->property("accessibleRole"); declared.isValid()) {
        return QAccessible::Role(declared.toInt());
    }
    for (const QObject *object : attached) {
        if (const auto role = QAccessible::Role(object->property("role").toInt());
            role != QAccessible::NoRole) {
            return role;
        }
    }
    return QAccessible::Button;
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
        if (!item()) {
            return {};
        }
        const QObjectList attached = attachedOf(item());
        switch (kind) {
        case QAccessible::Name: {
            const QString name = declaredText(attached, "name");
            return name.isEmpty() ? item()->property("text").toString() : name;
        }
        case QAccessible::Description:
            return declaredText(attached, "description");
        default:
            return {};
        }
    }

    [[nodiscard]] QAccessible::Role role() const override
    {
        return item() ? roleOf(item(), attachedOf(item())) : QAccessible::NoRole;
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state;
        QQuickItem *control = item();
        if (!control) {
            state.invalid = true;
            return state;
        }
        const QObjectList attached = attachedOf(control);
        state.pressed = declaredState(attached, "pressed");
        state.defaultButton = declaredState(attached, "defaultButton");
        state.focusable = declaredState(attached, "focusable");
        state.selectable = declaredState(attached, "selectable");
        state.selected = declaredState(attached, "selected");
        // A toggle says itself whether it is on (what a view declares about
        // it is overwritten by the control once assistive technology is on;
        // views declare a chosen segment "selected").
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
        if (!item() || !actionNames().contains(name)) {
            return;
        }
        // The handler is declared on one of them.
        for (QObject *attached : attachedOf(item())) {
            QMetaObject::invokeMethod(attached, name == toggleAction() ? "toggleAction" : "pressAction");
        }
    }

    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    [[nodiscard]] QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }
};

QAccessibleInterface *controlFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->inherits("QQuickAbstractButton") || attachedOf(item).isEmpty()) {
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
