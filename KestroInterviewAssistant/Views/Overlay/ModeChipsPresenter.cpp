#include "Views/Overlay/ModeChipsPresenter.h"

#include "ViewModels/InterviewViewModel.h"

ModeChipsPresenter::ModeChipsPresenter(QObject *parent)
    : Presenter(parent)
{}

void ModeChipsPresenter::setInterview(InterviewViewModel *interview)
{
    m_interview = interview;
    watch({follow(interview, &InterviewViewModel::followUpsEnabledChanged,
                  &InterviewViewModel::englishAssessmentEnabledChanged, &InterviewViewModel::questionsChanged,
                  &InterviewViewModel::manualModeChanged)});
}

bool ModeChipsPresenter::transcriptActive() const
{
    return m_interview && !m_interview->followUpsEnabled() && !m_interview->englishAssessmentEnabled();
}

bool ModeChipsPresenter::assessmentActive() const
{
    return m_interview && m_interview->followUpsEnabled() && !m_interview->englishAssessmentEnabled();
}

bool ModeChipsPresenter::englishActive() const
{
    return m_interview && m_interview->englishAssessmentEnabled();
}

bool ModeChipsPresenter::assessmentDisabled() const
{
    return !m_interview || m_interview->questions().isEmpty();
}

bool ModeChipsPresenter::manualOn() const
{
    return m_interview && m_interview->manualMode();
}

QString ModeChipsPresenter::manualToolTip() const
{
    return QStringLiteral(
               "Manual mode: by default the assistant responds as soon as you pause speaking. With manual "
               "mode on, it stays silent until you press space (or click Send) — handy when you want to "
               "pause mid-thought without triggering a response.\n\n") +
           (manualOn() ? QStringLiteral("Currently ON. Click to disable.")
                       : QStringLiteral("Currently OFF. Click to enable."));
}

void ModeChipsPresenter::selectTranscript()
{
    if (m_interview) {
        m_interview->selectMode(InterviewMode::transcript);
    }
}

void ModeChipsPresenter::selectAssessment()
{
    if (m_interview && !assessmentDisabled()) {
        m_interview->selectMode(InterviewMode::assessment);
    }
}

void ModeChipsPresenter::selectEnglish()
{
    if (m_interview) {
        m_interview->selectMode(InterviewMode::english);
    }
}

void ModeChipsPresenter::toggleManual()
{
    if (m_interview && assessmentActive()) {
        m_interview->setManualMode(!m_interview->manualMode());
    }
}
