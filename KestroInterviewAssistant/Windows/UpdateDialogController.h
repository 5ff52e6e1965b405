#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

class QQmlEngine;
class QQuickItem;
class UpdateUserDriver;

// The window of the updater's dialog. Closing it answers the dialog the way
// its Later button does.
class UpdateDialogWindow : public QQuickWindow
{
    Q_OBJECT

public:
    explicit UpdateDialogWindow(UpdateUserDriver &driver);
    ~UpdateDialogWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    UpdateUserDriver &m_driver;
};

// Shows the updater's dialog while its driver wants it shown. The window is
// made the first time it is needed, in the engine of the other windows, and
// takes the size its content asks for.
class UpdateDialogController : public QObject
{
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Software Update");

    UpdateDialogController(QQmlEngine &engine, UpdateUserDriver &driver, QObject *parent = nullptr);
    ~UpdateDialogController() override;

    // Null until the dialog was first shown.
    [[nodiscard]] UpdateDialogWindow *window() const { return m_window.get(); }

private:
    void follow();
    void present();

    QQmlEngine &m_engine;
    UpdateUserDriver &m_driver;
    std::unique_ptr<UpdateDialogWindow> m_window;
    QPointer<QQuickItem> m_content;
};
