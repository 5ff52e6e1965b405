#pragma once

#include "Models/ShortcutModels.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

class AudioCaptureService;
class CompletionViewModel;
class FloatingPanel;
class InterviewViewModel;
class ScreenCaptureService;
class SystemAudioViewModel;

// What each global shortcut does. An action is carried out after the key
// event that caused it has been handled, never inside the call.
class ShortcutActions : public QObject
{
    Q_OBJECT

public:
    // The panel and window control of the program, which the application
    // delegate carries out.
    class Windows
    {
    public:
        virtual ~Windows() = default;
        virtual void toggleFloatingPanel() = 0;
        virtual void toggleDashboard() = 0;
        virtual void focusInput() = 0;
    };

    // How far one move shortcut takes the panel, in points.
    static constexpr int panelStep = 12;

    // None of the objects is owned; each outlives this one.
    ShortcutActions(Windows &windows, FloatingPanel &panel, InterviewViewModel &interview,
                    CompletionViewModel &completion, SystemAudioViewModel &systemAudio,
                    AudioCaptureService &audio, ScreenCaptureService &screenCapture,
                    QObject *parent = nullptr);

    void trigger(ShortcutAction action);
    // Carries out the action whose stored raw value this is ("toggle_window",
    // …) as a press of its shortcut, whether or not the shortcut is switched
    // on: a later start of the program asked for it. False, and nothing
    // done, when the value names no action.
    bool perform(const QString &rawValue);

private:
    void carryOut(ShortcutAction action);
    void movePanel(int dx, int dy);
    [[nodiscard]] static QCoro::Task<> manualStopTask(QPointer<InterviewViewModel> interview);

    Windows &m_windows;
    FloatingPanel &m_panel;
    InterviewViewModel &m_interview;
    CompletionViewModel &m_completion;
    SystemAudioViewModel &m_systemAudio;
    AudioCaptureService &m_audio;
    ScreenCaptureService &m_screenCapture;
};
