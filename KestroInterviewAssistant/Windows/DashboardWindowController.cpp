#include "Windows/DashboardWindowController.h"

#include "Platform/WindowHints.h"
#include "Services/AudioCaptureService.h"
#include "Services/BackendAddress.h"
#include "Services/ClerkAuthService.h"
#include "Services/ShortcutService.h"
#include "Services/UpdaterService.h"
#include "Services/UserDefaults.h"
#include "Services/WebSocketService.h"
#include "ViewModels/DashboardViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Windows/QmlContent.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

namespace {

QVariant object(QObject &value)
{
    return QVariant::fromValue(&value);
}

} // namespace

DashboardWindow::~DashboardWindow()
{
    QmlContent::detachAll(*this);
}

void DashboardWindow::setSharingType(SharingType type)
{
    m_sharingType = type;
    WindowHints::setExcludedFromCapture(this, type == SharingType::none);
}

void DashboardWindow::closeEvent(QCloseEvent *event)
{
    // Closing only hides: the window, its pages and their state stay.
    event->ignore();
    hide();
}

DashboardWindowController::DashboardWindowController(const DashboardInputs &inputs, QQmlEngine &engine,
                                                     UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_window(std::make_unique<DashboardWindow>())
{
    m_window->setTitle(QStringLiteral("Kestro Vettora"));
    m_window->setMinimumSize(QSize(minimumWidth, minimumHeight));
    m_window->resize(defaultWidth, defaultHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        m_window->setPosition(available.x() + (available.width() - defaultWidth) / 2,
                              available.y() + (available.height() - defaultHeight) / 2);
    }
    restoreFrame();

    QmlContent::attach(engine, *m_window, QStringLiteral("Views/Auth/AuthGateView.qml"),
                       {
                           {QStringLiteral("auth"), object(inputs.auth)},
                           {QStringLiteral("settings"), object(inputs.settings)},
                           {QStringLiteral("webSocket"), object(inputs.webSocket)},
                           {QStringLiteral("dashboardVM"), object(inputs.dashboard)},
                           {QStringLiteral("backendAddress"), object(inputs.backendAddress)},
                           {QStringLiteral("audio"), object(inputs.audio)},
                           {QStringLiteral("shortcuts"), object(inputs.shortcuts)},
                           {QStringLiteral("updater"), object(inputs.updater)},
                           {QStringLiteral("app"), object(inputs.app)},
                       });

    m_frameSaveTimer.setSingleShot(true);
    m_frameSaveTimer.setInterval(300);
    connect(&m_frameSaveTimer, &QTimer::timeout, this, &DashboardWindowController::saveFrame);
    for (auto signal :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
        connect(m_window.get(), signal, this, &DashboardWindowController::scheduleFrameSave);
    }
    connect(m_window.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            saveFrame();
        }
    });
}

DashboardWindowController::~DashboardWindowController()
{
    // The window reports its own end; nothing here may answer that any more.
    QObject::disconnect(m_window.get(), nullptr, this, nullptr);
    if (m_frameSaveTimer.isActive()) {
        saveFrame();
    }
}

void DashboardWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    if (QQuickItem *content = m_window->contentItem()) {
        content->forceActiveFocus();
    }
}

QString DashboardWindowController::frameText(const QRect &frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> DashboardWindowController::parseFrame(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) {
        return std::nullopt;
    }
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    if (values[2] < minimumWidth || values[3] < minimumHeight || values[2] > 100000 || values[3] > 100000) {
        return std::nullopt;
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

void DashboardWindowController::restoreFrame()
{
    const std::optional<QString> text = m_defaults.string(frameAutosaveName);
    const std::optional<QRect> frame = text ? parseFrame(*text) : std::nullopt;
    if (!frame) {
        return;
    }
    // A frame left on a screen that is gone would put the window out of
    // reach: only one that still meets a screen is taken.
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(*frame)) {
            m_window->setGeometry(*frame);
            return;
        }
    }
}

void DashboardWindowController::scheduleFrameSave()
{
    if (m_window->isVisible()) {
        m_frameSaveTimer.start();
    }
}

void DashboardWindowController::saveFrame()
{
    m_frameSaveTimer.stop();
    m_defaults.set(frameAutosaveName, frameText(m_window->geometry()));
}
