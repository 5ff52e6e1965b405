#pragma once

#include "Models/SettingsModels.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class SystemAppearance;

// Light or dark for every view: the appearance setting, and for "system" the
// desktop's own preference. One per program, shared by both windows.
class Appearance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    // Whether the desktop shows what lies behind a window's clear parts;
    // without a compositor the overlay's cards are drawn opaque.
    Q_PROPERTY(bool translucentWindows READ translucentWindows CONSTANT)

public:
    // The desktop preference is not owned and may be null (never dark). No
    // default constructor: the views take the instance of create().
    explicit Appearance(SystemAppearance *system, QObject *parent = nullptr);
    ~Appearance() override;

    // The instance the views of every engine use; set by whoever builds the
    // views, before the first view.
    static void setCurrent(Appearance *appearance);
    static Appearance *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    [[nodiscard]] AppTheme theme() const { return m_theme; }
    void setTheme(AppTheme theme);
    [[nodiscard]] bool dark() const { return m_dark; }
    [[nodiscard]] bool translucentWindows() const { return m_translucentWindows; }

Q_SIGNALS:
    void darkChanged();

private:
    void update();

    SystemAppearance *m_system;
    AppTheme m_theme = AppTheme::system;
    bool m_dark = false;
    bool m_translucentWindows = true;
};
