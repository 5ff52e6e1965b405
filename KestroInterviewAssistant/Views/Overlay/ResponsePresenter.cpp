#include "Views/Overlay/ResponsePresenter.h"

#include "Platform/SystemSettings.h"
#include "Text/InlineMarkdown.h"
#include "Text/WhiteSpace.h"

#include <algorithm>

namespace {

bool settingUp(InterviewStatus status)
{
    return status == InterviewStatus::waitingForQuestions || status == InterviewStatus::startingAudio ||
           status == InterviewStatus::connecting;
}

} // namespace

ResponsePresenter::ResponsePresenter(QObject *parent)
    : Presenter(parent)
    , m_note(new StreamedBody(this))
    , m_assessment(new AssessmentSectionsModel(this))
    , m_cards(new CardBlocksModel(*m_assessment, this))
{}

void ResponsePresenter::setCompletion(CompletionViewModel *completion)
{
    m_completion = completion;
    resetNote();
    resetAssessment();
    rewatch();
}

void ResponsePresenter::setInterview(InterviewViewModel *interview)
{
    m_interview = interview;
    rewatch();
}

void ResponsePresenter::setSettings(SettingsViewModel *settings)
{
    m_settings = settings;
    rewatch();
}

void ResponsePresenter::setApp(AppActions *app)
{
    m_app = app;
    Q_EMIT inputsChanged();
}

void ResponsePresenter::rewatch()
{
    // The streamed texts go to their models piece by piece, and count as a
    // change only when they begin to hold text or are replaced.
    QList<QMetaObject::Connection> texts;
    if (m_completion) {
        CompletionViewModel *completion = m_completion;
        texts << connect(completion, &CompletionViewModel::responseAppended, this,
                         [this](const QString &piece) {
                             const bool wasEmpty = m_note->isEmpty();
                             m_note->append(piece);
                             if (wasEmpty && !m_note->isEmpty()) {
                                 showCards();
                                 publishState();
                             }
                         })
              << connect(completion, &CompletionViewModel::responseReset, this,
                         [this] {
                             resetNote();
                             showCards();
                             publishState();
                         })
              << connect(completion, &CompletionViewModel::assessmentAppended, this,
                         [this](const QString &piece) {
                             m_assessment->append(piece);
                             if (!m_assessmentHoldsText && holdsText(piece)) {
                                 m_assessmentHoldsText = true;
                                 publishState();
                             }
                         })
              << connect(completion, &CompletionViewModel::assessmentReset, this, [this] {
                     resetAssessment();
                     publishState();
                 });
    }
    watch({texts,
           follow(m_completion, &CompletionViewModel::isLoadingChanged, &CompletionViewModel::errorChanged,
                  &CompletionViewModel::processingStatusTextChanged,
                  &CompletionViewModel::isAssessmentStreamingChanged,
                  &CompletionViewModel::assessmentIsStaleChanged),
           follow(m_interview, &InterviewViewModel::statusChanged, &InterviewViewModel::questionsChanged,
                  &InterviewViewModel::activeQuestionIndexChanged, &InterviewViewModel::interviewPlanChanged,
                  &InterviewViewModel::activePlanTopicIndexChanged, &InterviewViewModel::errorMessageChanged,
                  &InterviewViewModel::audioUnavailableChanged,
                  &InterviewViewModel::microphoneFallbackActiveChanged,
                  &InterviewViewModel::followUpsEnabledChanged,
                  &InterviewViewModel::englishAssessmentEnabledChanged,
                  &InterviewViewModel::manualModeActiveChanged),
           follow(m_settings, &SettingsViewModel::responseSettingsChanged)});
}

void ResponsePresenter::resetNote()
{
    m_note->setText(m_completion ? m_completion->response() : QString());
}

void ResponsePresenter::resetAssessment()
{
    const QString text = m_completion ? m_completion->assessmentText() : QString();
    m_assessment->clear();
    m_assessment->append(text);
    m_assessmentHoldsText = holdsText(text);
    if (m_completion && !m_completion->isAssessmentStreaming()) {
        m_assessment->finish();
    }
}

void ResponsePresenter::modelChanged()
{
    // A line that waited to see whether it is a header shows once the
    // assessment is complete.
    if (m_completion && !m_completion->isAssessmentStreaming()) {
        m_assessment->finish();
    }
    showCards();
    publishState();
}

void ResponsePresenter::showCards()
{
    m_cards->setNote(showsNote() ? m_note : nullptr);
}

bool ResponsePresenter::microphoneFallback() const
{
    return m_interview && m_interview->microphoneFallbackActive();
}

QString ResponsePresenter::audioWarning() const
{
    if (!m_interview || !m_interview->audioUnavailable()) {
        return {};
    }
    return m_interview->errorMessage().value_or(QString());
}

bool ResponsePresenter::questionMode() const
{
    return m_interview && (m_interview->followUpsEnabled() || m_interview->englishAssessmentEnabled());
}

bool ResponsePresenter::planMode() const
{
    return m_interview && !questionMode() && !m_interview->interviewPlan().isEmpty();
}

QString ResponsePresenter::infoSection() const
{
    if (!m_interview) {
        return {};
    }
    if (questionMode()) {
        return m_interview->questions().isEmpty() ? QString() : QStringLiteral("questions");
    }
    if (!m_interview->interviewPlan().isEmpty()) {
        return QStringLiteral("plan");
    }
    return isInterviewActive(m_interview->status()) ? QStringLiteral("placeholder") : QString();
}

bool ResponsePresenter::sendButtonVisible() const
{
    return m_interview && m_interview->manualModeActive();
}

bool ResponsePresenter::hasCurrentQuestion() const
{
    return m_interview && m_interview->activeQuestionIndex() >= 0 &&
           m_interview->activeQuestionIndex() < m_interview->questions().size();
}

QString ResponsePresenter::questionTopic() const
{
    return hasCurrentQuestion() ? InterviewQuestion::cleanDisplayText(
                                      m_interview->questions().at(m_interview->activeQuestionIndex()).topic())
                                : QString();
}

QString ResponsePresenter::questionHtml() const
{
    if (!hasCurrentQuestion()) {
        return {};
    }
    return InlineMarkdown::toHtml(InterviewQuestion::cleanDisplayText(
        m_interview->questions().at(m_interview->activeQuestionIndex()).question()));
}

QString ResponsePresenter::questionJustification() const
{
    return hasCurrentQuestion()
               ? InterviewQuestion::cleanDisplayText(
                     m_interview->questions().at(m_interview->activeQuestionIndex()).justification())
               : QString();
}

QString ResponsePresenter::questionCounter() const
{
    if (!m_interview) {
        return {};
    }
    return QStringLiteral("Question %1 of %2")
        .arg(m_interview->activeQuestionIndex() + 1)
        .arg(m_interview->questions().size());
}

bool ResponsePresenter::previousQuestionDisabled() const
{
    return !m_interview || m_interview->activeQuestionIndex() == 0;
}

bool ResponsePresenter::nextQuestionDisabled() const
{
    return !m_interview || m_interview->activeQuestionIndex() >= m_interview->questions().size() - 1;
}

int ResponsePresenter::clampedTopicIndex() const
{
    if (!m_interview) {
        return 0;
    }
    const int last = std::max(int(m_interview->interviewPlan().size()) - 1, 0);
    return std::min(m_interview->activePlanTopicIndex(), last);
}

bool ResponsePresenter::hasCurrentTopic() const
{
    return m_interview && clampedTopicIndex() < m_interview->interviewPlan().size();
}

QString ResponsePresenter::planTopic() const
{
    return hasCurrentTopic() ? m_interview->interviewPlan().at(clampedTopicIndex()).displayTopic()
                             : QString();
}

QString ResponsePresenter::planCounter() const
{
    if (!m_interview) {
        return {};
    }
    return QStringLiteral("Topic %1 of %2")
        .arg(clampedTopicIndex() + 1)
        .arg(m_interview->interviewPlan().size());
}

bool ResponsePresenter::planHasNavigation() const
{
    return m_interview && m_interview->interviewPlan().size() >= 2;
}

bool ResponsePresenter::previousTopicDisabled() const
{
    return clampedTopicIndex() == 0;
}

bool ResponsePresenter::nextTopicDisabled() const
{
    return !m_interview || clampedTopicIndex() >= m_interview->interviewPlan().size() - 1;
}

QVariant ResponsePresenter::errorText() const
{
    return m_completion ? m_completion->errorValue() : QVariant();
}

bool ResponsePresenter::showsNote() const
{
    return m_completion && m_interview && !m_note->isEmpty() && m_interview->questions().isEmpty();
}

bool ResponsePresenter::showsAssessment() const
{
    return m_completion && m_assessmentHoldsText;
}

bool ResponsePresenter::hasAssistantContent() const
{
    return showsNote() || showsAssessment();
}

bool ResponsePresenter::isAssistantWorking() const
{
    if (hasAssistantContent() || !m_completion) {
        return false;
    }
    return m_completion->isLoading() || m_completion->processingStatusText().has_value() ||
           (m_interview && settingUp(m_interview->status()));
}

QString ResponsePresenter::mainBlock() const
{
    if (planMode()) {
        return QStringLiteral("plan");
    }
    if (isAssistantWorking()) {
        return QStringLiteral("working");
    }
    if (hasAssistantContent()) {
        return QStringLiteral("content");
    }
    return QStringLiteral("empty");
}

QString ResponsePresenter::planQuestionsText() const
{
    if (!planMode()) {
        return {};
    }
    const QStringList questions = m_interview->interviewPlan().at(clampedTopicIndex()).questions();
    QStringList lines;
    for (qsizetype i = 0; i < questions.size(); ++i) {
        lines.append(QStringLiteral("%1. %2").arg(i + 1).arg(questions.at(i)));
    }
    return lines.join(QStringLiteral("\n\n"));
}

QString ResponsePresenter::workingText() const
{
    if (m_interview && settingUp(m_interview->status())) {
        return QStringLiteral("Connecting...");
    }
    if (m_completion) {
        if (const std::optional<QString> processing = m_completion->processingStatusText()) {
            return *processing;
        }
    }
    return QStringLiteral("Processing...");
}

bool ResponsePresenter::assessmentStale() const
{
    return m_completion && m_completion->assessmentIsStale();
}

bool ResponsePresenter::streamingIndicatorVisible() const
{
    return m_completion && m_completion->isAssessmentStreaming() && mainBlock() == QLatin1String("content");
}

QString ResponsePresenter::emptyTitle() const
{
    return m_interview && !m_interview->questions().isEmpty() ? QStringLiteral("Assessment will appear here")
                                                              : QStringLiteral("Waiting for interview");
}

QString ResponsePresenter::emptySubtitle() const
{
    return m_interview && !m_interview->questions().isEmpty()
               ? QStringLiteral("Notes update after the candidate answers.")
               : QStringLiteral("Start the interview to load questions.");
}

bool ResponsePresenter::autoScroll() const
{
    return m_settings && m_settings->responseSettings().autoScroll;
}

void ResponsePresenter::previousQuestion()
{
    if (m_interview) {
        m_interview->previousQuestion();
    }
}

void ResponsePresenter::nextQuestion()
{
    if (m_interview) {
        m_interview->nextQuestion();
    }
}

void ResponsePresenter::previousTopic()
{
    if (m_interview) {
        m_interview->setActivePlanTopicIndex(std::max(clampedTopicIndex() - 1, 0));
    }
}

void ResponsePresenter::nextTopic()
{
    if (m_interview) {
        const int last = int(m_interview->interviewPlan().size()) - 1;
        m_interview->setActivePlanTopicIndex(std::min(clampedTopicIndex() + 1, std::max(last, 0)));
    }
}

void ResponsePresenter::retryAudio()
{
    if (m_interview) {
        m_interview->retrySystemAudioCapture();
    }
}

void ResponsePresenter::openScreenRecordingSettings()
{
    if (m_app) {
        m_app->openPrivacyPane(SystemSettings::privacyScreenCapture);
    }
}

void ResponsePresenter::sendManualTrigger()
{
    if (m_interview) {
        m_interview->triggerManualStop();
    }
}
