#include "Views/Overlay/AudioControlPresenter.h"

#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Overlay/CompletionInputPresenter.h"

namespace {

bool settingUp(InterviewStatus status)
{
    return status == InterviewStatus::waitingForQuestions || status == InterviewStatus::startingAudio ||
           status == InterviewStatus::connecting;
}

} // namespace

AudioControlPresenter::AudioControlPresenter(QObject *parent)
    : Presenter(parent)
{}

void AudioControlPresenter::rewatch()
{
    watch({follow(m_interview, &InterviewViewModel::statusChanged, &InterviewViewModel::interviewIdChanged,
                  &InterviewViewModel::errorMessageChanged),
           follow(m_completion, &CompletionViewModel::isRecordingAudioChanged),
           follow(m_settings, &SettingsViewModel::kestroApiEnabledChanged)});
}

void AudioControlPresenter::setInterview(InterviewViewModel *interview)
{
    m_interview = interview;
    rewatch();
}

void AudioControlPresenter::setCompletion(CompletionViewModel *completion)
{
    m_completion = completion;
    rewatch();
}

void AudioControlPresenter::setSettings(SettingsViewModel *settings)
{
    m_settings = settings;
    rewatch();
}

bool AudioControlPresenter::recordForm() const
{
    return m_settings && !m_settings->kestroApiEnabled();
}

bool AudioControlPresenter::recording() const
{
    return m_completion && m_completion->isRecordingAudio();
}

bool AudioControlPresenter::idValid() const
{
    return m_interview && CompletionInputPresenter::isInterviewId(m_interview->interviewId());
}

bool AudioControlPresenter::busy() const
{
    return !recordForm() && m_interview && settingUp(m_interview->status());
}

QString AudioControlPresenter::symbol() const
{
    if (recordForm()) {
        return recording() ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill");
    }
    switch (m_interview ? m_interview->status() : InterviewStatus::idle) {
    case InterviewStatus::error:
        return QStringLiteral("arrow.clockwise");
    case InterviewStatus::streaming:
        return QStringLiteral("pause.fill");
    case InterviewStatus::idle:
    case InterviewStatus::paused:
        return QStringLiteral("play.fill");
    case InterviewStatus::waitingForQuestions:
    case InterviewStatus::startingAudio:
    case InterviewStatus::connecting:
        break;
    }
    return {};
}

QString AudioControlPresenter::label() const
{
    if (recordForm()) {
        return recording() ? QStringLiteral("Stop") : QStringLiteral("Record");
    }
    switch (m_interview ? m_interview->status() : InterviewStatus::idle) {
    case InterviewStatus::idle:
        return QStringLiteral("Start");
    case InterviewStatus::waitingForQuestions:
    case InterviewStatus::startingAudio:
    case InterviewStatus::connecting:
        return QStringLiteral("Starting...");
    case InterviewStatus::streaming:
        return QStringLiteral("Pause");
    case InterviewStatus::paused:
        return QStringLiteral("Resume");
    case InterviewStatus::error:
        return QStringLiteral("Retry");
    }
    return {};
}

bool AudioControlPresenter::enabled() const
{
    if (recordForm()) {
        return true;
    }
    switch (m_interview ? m_interview->status() : InterviewStatus::idle) {
    case InterviewStatus::idle:
    case InterviewStatus::error:
        return idValid();
    case InterviewStatus::streaming:
    case InterviewStatus::paused:
        return true;
    case InterviewStatus::waitingForQuestions:
    case InterviewStatus::startingAudio:
    case InterviewStatus::connecting:
        break;
    }
    return false;
}

QString AudioControlPresenter::toolTip() const
{
    if (recordForm()) {
        return recording() ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording");
    }
    switch (m_interview ? m_interview->status() : InterviewStatus::idle) {
    case InterviewStatus::idle:
        return idValid() ? QStringLiteral("Start interview")
                         : QStringLiteral("Enter a valid Interview ID first");
    case InterviewStatus::waitingForQuestions:
    case InterviewStatus::startingAudio:
    case InterviewStatus::connecting:
        return QStringLiteral("Connecting...");
    case InterviewStatus::streaming:
        return QStringLiteral("Pause or finish interview");
    case InterviewStatus::paused:
        return QStringLiteral("Resume interview");
    case InterviewStatus::error:
        return m_interview->errorMessage().value_or(QStringLiteral("Retry"));
    }
    return {};
}

QString AudioControlPresenter::tint() const
{
    return recordForm() && recording() ? QStringLiteral("red") : QStringLiteral("accent");
}

void AudioControlPresenter::click()
{
    if (recordForm()) {
        if (m_completion) {
            m_completion->setIsRecordingAudio(!m_completion->isRecordingAudio());
        }
        return;
    }
    if (!m_interview) {
        return;
    }
    switch (m_interview->status()) {
    case InterviewStatus::idle:
    case InterviewStatus::error:
        m_interview->startInterviewWithId();
        break;
    case InterviewStatus::streaming:
        m_interview->setShowStopDialog(true);
        break;
    case InterviewStatus::paused:
        m_interview->resumeInterview();
        break;
    case InterviewStatus::waitingForQuestions:
    case InterviewStatus::startingAudio:
    case InterviewStatus::connecting:
        break;
    }
}
