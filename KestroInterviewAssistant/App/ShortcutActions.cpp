#include "App/ShortcutActions.h"

#include "Services/AudioCaptureService.h"
#include "Services/ScreenCaptureService.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SystemAudioViewModel.h"
#include "Windows/FloatingPanel.h"

ShortcutActions::ShortcutActions(Windows &windows, FloatingPanel &panel, InterviewViewModel &interview,
                                 CompletionViewModel &completion, SystemAudioViewModel &systemAudio,
                                 AudioCaptureService &audio, ScreenCaptureService &screenCapture,
                                 QObject *parent)
    : QObject(parent)
    , m_windows(windows)
    , m_panel(panel)
    , m_interview(interview)
    , m_completion(completion)
    , m_systemAudio(systemAudio)
    , m_audio(audio)
    , m_screenCapture(screenCapture)
{}

void ShortcutActions::trigger(ShortcutAction action)
{
    QMetaObject::invokeMethod(
        this, [this, action] { carryOut(action); }, Qt::QueuedConnection);
}

bool ShortcutActions::perform(const QString &rawValue)
{
    const std::optional<ShortcutAction> action = fromRawValue<ShortcutAction>(rawValue);
    if (!action) {
        return false;
    }
    trigger(*action);
    return true;
}

void ShortcutActions::carryOut(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::toggleDashboard:
        m_windows.toggleDashboard();
        break;
    case ShortcutAction::toggleWindow:
        m_windows.toggleFloatingPanel();
        break;
    case ShortcutAction::focusInput:
        m_windows.focusInput();
        break;
    case ShortcutAction::moveWindowUp:
        movePanel(0, -panelStep);
        break;
    case ShortcutAction::moveWindowDown:
        movePanel(0, panelStep);
        break;
    case ShortcutAction::moveWindowLeft:
        movePanel(-panelStep, 0);
        break;
    case ShortcutAction::moveWindowRight:
        movePanel(panelStep, 0);
        break;
    case ShortcutAction::systemAudio:
        if (m_systemAudio.isCapturing()) {
            m_audio.stopMicrophoneCapture();
            m_audio.stopSystemCapture();
        } else {
            m_systemAudio.startCapture();
        }
        break;
    case ShortcutAction::audioRecording:
        m_completion.setIsRecordingAudio(!m_completion.isRecordingAudio());
        break;
    case ShortcutAction::screenshot:
        m_screenCapture.triggerScreenshot();
        break;
    case ShortcutAction::manualSendStop:
        (void)manualStopTask(&m_interview);
        break;
    }
}

QCoro::Task<> ShortcutActions::manualStopTask(QPointer<InterviewViewModel> interview)
{
    if (interview) {
        QCoro::Task<> sending = interview->sendManualStop();
        co_await sending;
    }
}

void ShortcutActions::movePanel(int dx, int dy)
{
    // Not kept on the screen: repeated moves may take the panel off it.
    m_panel.setFrame(m_panel.frame().translated(dx, dy));
}
