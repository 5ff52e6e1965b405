#pragma once

#include "Models/ShortcutModels.h"
#include "Services/ShortcutService.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The shortcuts page: one row per action in a fixed order with its key and
// switch, the highlighted key badge, putting the table back to its defaults,
// and the cursor type.
class ShortcutsPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsViewModel *settings READ settings WRITE setSettings NOTIFY inputsChanged REQUIRED)
    Q_PROPERTY(ShortcutService *shortcuts READ shortcuts WRITE setShortcuts NOTIFY inputsChanged REQUIRED)

    // Each row: action (raw value), title, description, key (the badge's
    // text) and enabled.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY stateChanged)
    // The raw value of the action whose badge was clicked last; empty for
    // none.
    Q_PROPERTY(QString recordingAction READ recordingAction NOTIFY stateChanged)
    // "Default", "Invisible", "Auto".
    Q_PROPERTY(QStringList cursorLabels READ cursorLabels CONSTANT)
    Q_PROPERTY(int cursorIndex READ cursorIndex WRITE setCursorIndex NOTIFY stateChanged)

public:
    explicit ShortcutsPresenter(QObject *parent = nullptr);

    // The cursor types in the order of the picker's segments.
    static constexpr std::array<CursorType, 3> cursorOrder{CursorType::default_, CursorType::invisible,
                                                           CursorType::auto_};

    [[nodiscard]] SettingsViewModel *settings() const { return m_settings; }
    void setSettings(SettingsViewModel *settings);
    [[nodiscard]] ShortcutService *shortcuts() const { return m_shortcuts; }
    void setShortcuts(ShortcutService *shortcuts);

    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QString recordingAction() const;
    [[nodiscard]] QStringList cursorLabels() const;
    [[nodiscard]] int cursorIndex() const;
    void setCursorIndex(int index);

    Q_INVOKABLE void setEnabled(const QString &action, bool enabled);
    // Highlights the row's badge; no key is taken and nothing is stored.
    Q_INVOKABLE void selectBadge(const QString &action);
    Q_INVOKABLE void resetToDefaults();

private:
    void rewatch();

    QPointer<SettingsViewModel> m_settings;
    QPointer<ShortcutService> m_shortcuts;
    std::optional<ShortcutAction> m_recordingAction;
};
