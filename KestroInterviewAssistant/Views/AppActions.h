#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the views ask of the program as a whole: the application delegate
// answers each request.
class AppActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    // The program's version for the dashboard; an en dash when unknown.
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

public:
    explicit AppActions(QString appVersion, QObject *parent = nullptr);

    [[nodiscard]] QString appVersion() const { return m_appVersion; }

    Q_INVOKABLE void showDashboard() { Q_EMIT showDashboardRequested(); }
    Q_INVOKABLE void quit() { Q_EMIT quitRequested(); }

Q_SIGNALS:
    void showDashboardRequested();
    void quitRequested();

private:
    QString m_appVersion;
};
