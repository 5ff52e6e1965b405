#include "Platform/Linux/QtLocalKeyMonitor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QWindow>

class QtLocalKeyMonitor::Handle final : public KeyMonitorHandle
{
public:
    Handle(QtLocalKeyMonitor &owner, int id)
        : m_owner(owner)
        , m_id(id)
    {}
    ~Handle() override { m_owner.remove(m_id); }

private:
    QtLocalKeyMonitor &m_owner;
    int m_id;
};

QtLocalKeyMonitor::QtLocalKeyMonitor(QObject *parent)
    : QObject(parent)
{}

QtLocalKeyMonitor::~QtLocalKeyMonitor()
{
    if (m_filterInstalled && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

std::unique_ptr<KeyMonitorHandle> QtLocalKeyMonitor::addMonitor(KeyEventType type, Handler handler)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr) {
        return nullptr;
    }
    if (!m_filterInstalled) {
        application->installEventFilter(this);
        m_filterInstalled = true;
    }
    const int id = ++m_lastId;
    m_handlers.emplace(id, Entry{type, std::move(handler)});
    return std::make_unique<Handle>(*this, id);
}

void QtLocalKeyMonitor::remove(int id)
{
    m_handlers.erase(id);
    if (m_handlers.empty() && m_filterInstalled) {
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->removeEventFilter(this);
        }
        m_filterInstalled = false;
    }
}

std::optional<KeyEvent> QtLocalKeyMonitor::keyEventFrom(const QKeyEvent &event)
{
    const int key = event.key();
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return std::nullopt;
    default:
        break;
    }

    KeyEvent result;
    switch (key) {
    case Qt::Key_Up:
        result.keyCode = KeyCode::up;
        break;
    case Qt::Key_Down:
        result.keyCode = KeyCode::down;
        break;
    case Qt::Key_Left:
        result.keyCode = KeyCode::left;
        break;
    case Qt::Key_Right:
        result.keyCode = KeyCode::right;
        break;
    case Qt::Key_Space:
        result.keyCode = KeyCode::space;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        result.keyCode = KeyCode::returnKey;
        break;
    case Qt::Key_Escape:
        result.keyCode = KeyCode::escape;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        result.keyCode = KeyCode::tab;
        break;
    case Qt::Key_Backspace:
        result.keyCode = KeyCode::backspace;
        break;
    default:
        break;
    }

    // The modifier mapping of this program on Linux: Ctrl stands for Command
    // (so that "CmdOrCtrl" is the Ctrl key), Alt for Option and Super for
    // Control.
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::ShiftModifier) {
        result.modifiers |= KeyModifier::shift;
    }
    if (modifiers & Qt::ControlModifier) {
        result.modifiers |= KeyModifier::command;
    }
    if (modifiers & Qt::AltModifier) {
        result.modifiers |= KeyModifier::option;
    }
    if (modifiers & Qt::MetaModifier) {
        result.modifiers |= KeyModifier::control;
    }
    if (modifiers & Qt::KeypadModifier) {
        result.modifiers |= KeyModifier::numericPad;
    }

    // Qt's key is the character the key types, without what Ctrl and Alt do
    // to it, with letters in upper case; below the first special key it is a
    // code point.
    if (key >= 0x20 && key < Qt::Key_Escape && key != 0x7f) {
        const char32_t codePoint = static_cast<char32_t>(key);
        result.characters = QString::fromUcs4(&codePoint, 1).toLower();
    }
    result.isRepeat = event.isAutoRepeat();
    return result;
}

bool QtLocalKeyMonitor::textInputHasFocus()
{
    QObject *focus = QGuiApplication::focusObject();
    if (focus == nullptr) {
        return false;
    }
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

bool QtLocalKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // A key event travels on from the window to the items inside it; each
    // press is looked at once, where it enters the window.
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType()) {
        return false;
    }
    std::optional<KeyEvent> keyEvent = keyEventFrom(*static_cast<QKeyEvent *>(event));
    if (!keyEvent) {
        return false;
    }
    const KeyEventType wanted = type == QEvent::KeyPress ? KeyEventType::keyDown : KeyEventType::keyUp;
    if (wanted == KeyEventType::keyDown) {
        keyEvent->textInputHasFocus = textInputHasFocus();
    }

    bool withheld = false;
    const auto handlers = m_handlers;
    for (const auto &[id, entry] : handlers) {
        if (entry.type == wanted && m_handlers.contains(id) &&
            entry.handler(*keyEvent) == KeyEventDisposition::withhold) {
            withheld = true;
        }
    }
    return withheld;
}
