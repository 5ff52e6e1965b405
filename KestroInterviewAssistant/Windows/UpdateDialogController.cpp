#include "Windows/UpdateDialogController.h"

#include "Services/UpdateUserDriver.h"
#include "Windows/QmlContent.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>
#include <QtMath>

UpdateDialogWindow::UpdateDialogWindow(UpdateUserDriver &driver)
    : m_driver(driver)
{}

UpdateDialogWindow::~UpdateDialogWindow()
{
    QmlContent::detachAll(*this);
}

void UpdateDialogWindow::closeEvent(QCloseEvent *event)
{
    // The driver decides: it hides the window through its controller.
    event->ignore();
    m_driver.dismiss();
}

UpdateDialogController::UpdateDialogController(QQmlEngine &engine, UpdateUserDriver &driver, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_driver(driver)
{
    connect(&m_driver, &UpdateUserDriver::changed, this, &UpdateDialogController::follow);
    connect(&m_driver, &UpdateUserDriver::presented, this, &UpdateDialogController::present);
    follow();
}

UpdateDialogController::~UpdateDialogController()
{
    QObject::disconnect(&m_driver, nullptr, this, nullptr);
}

void UpdateDialogController::follow()
{
    if (!m_driver.shown()) {
        if (m_window) {
            m_window->hide();
        }
        return;
    }
    present();
}

void UpdateDialogController::present()
{
    if (!m_window) {
        m_window = std::make_unique<UpdateDialogWindow>(m_driver);
        m_window->setTitle(title);
        m_window->setFlags(Qt::Dialog);
        m_content = QmlContent::attach(
            m_engine, *m_window, QStringLiteral("Views/Dashboard/UpdateDialogView.qml"),
            {{QStringLiteral("driver"), QVariant::fromValue(static_cast<QObject *>(&m_driver))}});
        const auto fit = [this] {
            if (m_content) {
                const QSize size(qCeil(m_content->implicitWidth()), qCeil(m_content->implicitHeight()));
                m_window->setMinimumSize(size);
                m_window->setMaximumSize(size);
                m_window->resize(size);
            }
        };
        connect(m_content, &QQuickItem::implicitWidthChanged, this, fit);
        connect(m_content, &QQuickItem::implicitHeightChanged, this, fit);
        fit();
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            m_window->setPosition(available.x() + (available.width() - m_window->width()) / 2,
                                  available.y() + (available.height() - m_window->height()) / 3);
        }
    }
    if (!m_driver.shown()) {
        return;
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}
