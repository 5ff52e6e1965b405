#include "Views/Overlay/CompletionInputPresenter.h"

#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"

#include <QRegularExpression>

namespace {

const QString uuidPattern =
    QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-4[0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}");

const QRegularExpression &wholeUUID()
{
    // A whole match: a bare "$" would also match before a final line break.
    static const QRegularExpression expression(QRegularExpression::anchoredPattern(uuidPattern));
    return expression;
}

const QRegularExpression &anyUUID()
{
    static const QRegularExpression expression(uuidPattern);
    return expression;
}

} // namespace

CompletionInputPresenter::CompletionInputPresenter(QObject *parent)
    : Presenter(parent)
{}

bool CompletionInputPresenter::isInterviewId(const QString &text)
{
    return wholeUUID().match(text.trimmed()).hasMatch();
}

std::optional<QString> CompletionInputPresenter::extractUUID(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (wholeUUID().match(trimmed).hasMatch()) {
        if (trimmed == text) {
            return std::nullopt;
        }
        return trimmed;
    }
    const QRegularExpressionMatch found = anyUUID().match(trimmed);
    if (!found.hasMatch()) {
        return std::nullopt;
    }
    return found.captured(0);
}

void CompletionInputPresenter::setInterview(InterviewViewModel *interview)
{
    m_interview = interview;
    connectInputs();
}

void CompletionInputPresenter::setCompletion(CompletionViewModel *completion)
{
    m_completion = completion;
    connectInputs();
}

void CompletionInputPresenter::setOverlay(OverlayViewModel *overlay)
{
    m_overlay = overlay;
    connectInputs();
}

void CompletionInputPresenter::connectInputs()
{
    QList<QMetaObject::Connection> reactions;
    if (m_interview) {
        reactions << connect(m_interview, &InterviewViewModel::interviewIdChanged, this,
                             &CompletionInputPresenter::interviewIdChanged);
    }
    if (m_overlay) {
        m_focusRequested = m_overlay->shouldFocusInput();
        reactions << connect(m_overlay, &OverlayViewModel::shouldFocusInputChanged, this,
                             &CompletionInputPresenter::focusRequestChanged);
    }
    watch({reactions,
           follow(m_interview, &InterviewViewModel::statusChanged, &InterviewViewModel::interviewIdChanged,
                  &InterviewViewModel::audioUnavailableChanged),
           follow(m_completion, &CompletionViewModel::processingStatusTextChanged,
                  &CompletionViewModel::isLoadingChanged)});
}

bool CompletionInputPresenter::showsField() const
{
    return !m_interview || !isInterviewActive(m_interview->status());
}

bool CompletionInputPresenter::showError() const
{
    const QString trimmed = m_interview ? m_interview->interviewId().trimmed() : QString();
    return !trimmed.isEmpty() && !isInterviewId(trimmed);
}

QString CompletionInputPresenter::toolTip() const
{
    return showError() ? QStringLiteral("Enter a valid interview ID")
                       : QStringLiteral("Paste the interview ID to start");
}

bool CompletionInputPresenter::isProcessing() const
{
    return m_completion && (m_completion->processingStatusText().has_value() || m_completion->isLoading());
}

QString CompletionInputPresenter::statusDotColor() const
{
    switch (m_interview ? m_interview->status() : InterviewStatus::idle) {
    case InterviewStatus::streaming:
        // Not live while nothing is captured (the panel's warning says why).
        return m_interview->audioUnavailable() ? QStringLiteral("orange") : QStringLiteral("green");
    case InterviewStatus::paused:
        return QStringLiteral("orange");
    case InterviewStatus::waitingForQuestions:
    case InterviewStatus::startingAudio:
    case InterviewStatus::connecting:
        return QStringLiteral("yellow");
    case InterviewStatus::idle:
    case InterviewStatus::error:
        break;
    }
    return {};
}

QString CompletionInputPresenter::statusText() const
{
    if (m_completion) {
        if (const std::optional<QString> processing = m_completion->processingStatusText()) {
            return *processing;
        }
    }
    switch (m_interview ? m_interview->status() : InterviewStatus::idle) {
    case InterviewStatus::streaming:
        return m_interview->audioUnavailable() ? QStringLiteral("No audio") : QStringLiteral("Live");
    case InterviewStatus::paused:
        return QStringLiteral("Paused");
    case InterviewStatus::waitingForQuestions:
    case InterviewStatus::startingAudio:
    case InterviewStatus::connecting:
        return QStringLiteral("Connecting...");
    case InterviewStatus::idle:
    case InterviewStatus::error:
        break;
    }
    return {};
}

void CompletionInputPresenter::submit()
{
    if (!m_interview || !isInterviewId(m_interview->interviewId())) {
        return;
    }
    if (m_interview->status() == InterviewStatus::idle) {
        m_interview->startInterviewWithId();
    }
}

void CompletionInputPresenter::start()
{
    m_started = true;
}

void CompletionInputPresenter::interviewIdChanged()
{
    if (!m_started || !showsField() || !m_interview) {
        return;
    }
    if (const std::optional<QString> cleaned = extractUUID(m_interview->interviewId())) {
        m_interview->setInterviewId(*cleaned);
    }
}

void CompletionInputPresenter::focusRequestChanged()
{
    const bool requested = m_overlay && m_overlay->shouldFocusInput();
    const bool changedToTrue = requested && !m_focusRequested;
    m_focusRequested = requested;
    if (!changedToTrue || !m_started) {
        return;
    }
    // The status line has no field to focus: the request is dropped, and the
    // flag goes back to false either way so that the next one is seen.
    if (showsField()) {
        Q_EMIT focusRequested();
    }
    m_overlay->setShouldFocusInput(false);
}
