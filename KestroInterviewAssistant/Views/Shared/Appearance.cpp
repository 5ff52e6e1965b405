#include "Views/Shared/Appearance.h"

#include "Platform/SystemAppearance.h"
#include "Platform/WindowHints.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace {
Appearance *s_current = nullptr;
} // namespace

Appearance::Appearance(SystemAppearance *system, QObject *parent)
    : QObject(parent)
    , m_system(system)
    , m_translucentWindows(WindowHints::hasCompositor())
{
    if (m_system) {
        m_system->onChanged = [this] { update(); };
    }
    update();
}

Appearance::~Appearance()
{
    if (m_system) {
        m_system->onChanged = {};
    }
    if (s_current == this) {
        s_current = nullptr;
    }
}

void Appearance::setCurrent(Appearance *appearance)
{
    s_current = appearance;
}

Appearance *Appearance::create(QQmlEngine *, QJSEngine *)
{
    Q_ASSERT_X(s_current, "Appearance", "set the current appearance before the first view is built");
    QJSEngine::setObjectOwnership(s_current, QJSEngine::CppOwnership);
    return s_current;
}

void Appearance::setTheme(AppTheme theme)
{
    m_theme = theme;
    update();
}

void Appearance::update()
{
    bool dark = false;
    switch (m_theme) {
    case AppTheme::light:
        dark = false;
        break;
    case AppTheme::dark:
        dark = true;
        break;
    case AppTheme::system:
        dark = m_system && m_system->prefersDark();
        break;
    }
    if (dark != m_dark) {
        m_dark = dark;
        Q_EMIT darkChanged();
    }
}
