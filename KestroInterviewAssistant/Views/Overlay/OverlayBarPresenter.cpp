#include "Views/Overlay/OverlayBarPresenter.h"

#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "Views/Shared/AppActions.h"

#include <QTimer>

OverlayBarPresenter::OverlayBarPresenter(QObject *parent)
    : Presenter(parent)
{}

void OverlayBarPresenter::setCompletion(CompletionViewModel *completion)
{
    m_completion = completion;
    rewatch();
}

void OverlayBarPresenter::setInterview(InterviewViewModel *interview)
{
    m_interview = interview;
    rewatch();
}

void OverlayBarPresenter::setOverlay(OverlayViewModel *overlay)
{
    m_overlay = overlay;
    rewatch();
}

void OverlayBarPresenter::setApp(AppActions *app)
{
    m_app = app;
    rewatch();
}

void OverlayBarPresenter::rewatch()
{
    // The streamed texts count as new content as they grow: each growth or
    // replacement (one change signal each) is counted, and the text itself
    // never copied.
    QList<QMetaObject::Connection> texts;
    if (m_completion) {
        CompletionViewModel *completion = m_completion;
        const auto grown = [this](quint64 &revision) {
            ++revision;
            changed();
        };
        texts << connect(completion, &CompletionViewModel::responseChanged, this,
                         [this, grown] { grown(m_responseRevision); })
              << connect(completion, &CompletionViewModel::assessmentTextChanged, this,
                         [this, grown] { grown(m_assessmentRevision); });
    }
    watch(
        {texts,
         follow(m_completion, &CompletionViewModel::isResponsePopoverOpenChanged,
                &CompletionViewModel::processingStatusTextChanged),
         follow(m_interview, &InterviewViewModel::questionsChanged, &InterviewViewModel::interviewPlanChanged,
                &InterviewViewModel::showStopDialogChanged, &InterviewViewModel::statusChanged),
         follow(m_app, &AppActions::hasSeenOnboardingVideoChanged)});
}

bool OverlayBarPresenter::hasContent() const
{
    if (!m_completion || !m_interview) {
        return false;
    }
    return m_completion->isResponsePopoverOpen() || !m_interview->questions().isEmpty() ||
           !m_interview->interviewPlan().isEmpty() || !m_completion->response().isEmpty() ||
           !m_completion->assessmentText().isEmpty() || m_completion->processingStatusText().has_value();
}

bool OverlayBarPresenter::interviewActive() const
{
    return m_interview && isInterviewActive(m_interview->status());
}

bool OverlayBarPresenter::stopDialogShown() const
{
    return m_interview && m_interview->showStopDialog();
}

bool OverlayBarPresenter::showingDialog() const
{
    return stopDialogShown() || m_showCloseConfirm;
}

bool OverlayBarPresenter::onboardingStripVisible() const
{
    const bool seen = !m_app || m_app->hasSeenOnboardingVideo();
    return !seen && !showingDialog() && (!hasContent() || m_manuallyDismissed);
}

OverlayBarPresenter::Area OverlayBarPresenter::area() const
{
    if (showingDialog()) {
        return Area::dialog;
    }
    if (responseAreaVisible()) {
        return Area::response;
    }
    if (onboardingStripVisible()) {
        return Area::onboarding;
    }
    return Area::none;
}

QString OverlayBarPresenter::areaName() const
{
    switch (area()) {
    case Area::dialog:
        return QStringLiteral("dialog");
    case Area::response:
        return QStringLiteral("response");
    case Area::onboarding:
        return QStringLiteral("onboarding");
    case Area::none:
        break;
    }
    return {};
}

QString OverlayBarPresenter::responseToggleSymbol() const
{
    return m_manuallyDismissed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up");
}

QString OverlayBarPresenter::responseToggleToolTip() const
{
    return m_manuallyDismissed ? QStringLiteral("Show panel") : QStringLiteral("Hide panel");
}

void OverlayBarPresenter::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    m_previous = observe();
}

void OverlayBarPresenter::changed()
{
    publishState();
    if (m_started && !m_reactionPending) {
        m_reactionPending = true;
        QMetaObject::invokeMethod(this, &OverlayBarPresenter::react, Qt::QueuedConnection);
    }
}

OverlayBarPresenter::Observed OverlayBarPresenter::observe() const
{
    Observed now;
    now.responseAreaVisible = responseAreaVisible();
    now.showingDialog = showingDialog();
    if (m_interview) {
        now.questions = m_interview->questions();
        now.interviewPlan = m_interview->interviewPlan();
    }
    if (m_completion) {
        now.responseRevision = m_responseRevision;
        now.assessmentRevision = m_assessmentRevision;
        now.processingStatusText = m_completion->processingStatusText();
    }
    return now;
}

void OverlayBarPresenter::react()
{
    m_reactionPending = false;
    Observed now = observe();

    // New content brings back an area that the user hid.
    const bool reopen =
        now.questions != m_previous.questions || now.interviewPlan != m_previous.interviewPlan ||
        (now.responseRevision != m_previous.responseRevision && m_completion &&
         !m_completion->response().isEmpty()) ||
        (now.assessmentRevision != m_previous.assessmentRevision && m_completion &&
         !m_completion->assessmentText().isEmpty()) ||
        (now.processingStatusText != m_previous.processingStatusText && now.processingStatusText.has_value());
    if (reopen && m_manuallyDismissed) {
        m_manuallyDismissed = false;
        Q_EMIT stateChanged();
        now.responseAreaVisible = responseAreaVisible();
    }

    if (now.responseAreaVisible != m_previous.responseAreaVisible && !now.showingDialog && m_overlay) {
        if (now.responseAreaVisible) {
            m_overlay->expandPanel();
        } else {
            m_overlay->collapsePanel();
        }
    }
    if (now.showingDialog != m_previous.showingDialog && now.showingDialog && m_overlay) {
        m_overlay->expandPanel();
    }
    m_previous = std::move(now);
}

void OverlayBarPresenter::toggleResponseArea()
{
    m_manuallyDismissed = !m_manuallyDismissed;
    changed();
}

void OverlayBarPresenter::askToQuit()
{
    m_showCloseConfirm = true;
    changed();
}

void OverlayBarPresenter::cancelQuit()
{
    m_showCloseConfirm = false;
    changed();
}

void OverlayBarPresenter::confirmQuit()
{
    if (m_app) {
        m_app->quit();
    }
}

void OverlayBarPresenter::cancelStop()
{
    if (m_interview) {
        m_interview->setShowStopDialog(false);
    }
}

void OverlayBarPresenter::pauseInterview()
{
    if (m_interview) {
        m_interview->pauseInterview();
        m_interview->setShowStopDialog(false);
    }
}

void OverlayBarPresenter::finishInterview()
{
    if (m_interview) {
        m_interview->stopInterview();
        m_interview->setShowStopDialog(false);
    }
}
