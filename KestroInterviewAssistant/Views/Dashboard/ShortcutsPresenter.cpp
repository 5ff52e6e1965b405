#include "Views/Dashboard/ShortcutsPresenter.h"

#include <QVariantMap>

ShortcutsPresenter::ShortcutsPresenter(QObject *parent)
    : Presenter(parent)
{}

void ShortcutsPresenter::rewatch()
{
    watch({follow(m_settings, &SettingsViewModel::customizableChanged),
           follow(m_shortcuts, &ShortcutService::configChanged)});
}

void ShortcutsPresenter::setSettings(SettingsViewModel *settings)
{
    m_settings = settings;
    rewatch();
}

void ShortcutsPresenter::setShortcuts(ShortcutService *shortcuts)
{
    m_shortcuts = shortcuts;
    rewatch();
}

QVariantList ShortcutsPresenter::rows() const
{
    const ShortcutsConfig config = m_shortcuts ? m_shortcuts->config() : ShortcutsConfig{};
    QVariantList result;
    for (const ShortcutAction action : allCases<ShortcutAction>()) {
        const auto binding = config.bindings.constFind(rawValue(action));
        const bool bound = binding != config.bindings.constEnd();
        result.append(QVariantMap{
            {QStringLiteral("action"), rawValue(action)},
            {QStringLiteral("title"), displayName(action)},
            {QStringLiteral("description"), description(action)},
            {QStringLiteral("key"), bound ? binding->key : QStringLiteral("Not set")},
            // An action without a binding shows as on.
            {QStringLiteral("enabled"), !bound || binding->enabled},
        });
    }
    return result;
}

QString ShortcutsPresenter::recordingAction() const
{
    return m_recordingAction ? rawValue(*m_recordingAction) : QString();
}

QStringList ShortcutsPresenter::cursorLabels() const
{
    return {QStringLiteral("Default"), QStringLiteral("Invisible"), QStringLiteral("Auto")};
}

int ShortcutsPresenter::cursorIndex() const
{
    const CursorType type = m_settings ? m_settings->customizable().cursor.type : CursorType::invisible;
    for (size_t i = 0; i < cursorOrder.size(); ++i) {
        if (cursorOrder[i] == type) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ShortcutsPresenter::setCursorIndex(int index)
{
    if (!m_settings || index < 0 || index >= static_cast<int>(cursorOrder.size())) {
        return;
    }
    CustomizableState customizable = m_settings->customizable();
    customizable.cursor.type = cursorOrder[static_cast<size_t>(index)];
    m_settings->setCustomizable(customizable);
}

void ShortcutsPresenter::setEnabled(const QString &action, bool enabled)
{
    if (const std::optional<ShortcutAction> known = fromRawValue<ShortcutAction>(action);
        known && m_shortcuts) {
        m_shortcuts->updateBinding(*known, std::nullopt, enabled);
    }
}

void ShortcutsPresenter::selectBadge(const QString &action)
{
    if (const std::optional<ShortcutAction> known = fromRawValue<ShortcutAction>(action)) {
        m_recordingAction = known;
        Q_EMIT stateChanged();
    }
}

void ShortcutsPresenter::resetToDefaults()
{
    if (m_shortcuts) {
        m_shortcuts->setConfig(ShortcutsConfig::defaults());
        m_shortcuts->saveConfig();
    }
}
