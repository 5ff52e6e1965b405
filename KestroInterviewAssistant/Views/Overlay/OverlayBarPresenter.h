#pragma once

#include "Models/InterviewModels.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "Views/Shared/AppActions.h"

#include "Views/Shared/Presenter.h"
#include <QList>

#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What the overlay bar shows below itself and when the panel grows or
// shrinks. The area follows from the models at once; the change reactions
// that resize the panel compare with the values of the last event-loop turn,
// run once per turn (so that several writes in one turn count as one change)
// and never for the values present when the bar is first shown.
class OverlayBarPresenter : public Presenter, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(CompletionViewModel *completion READ completion WRITE setCompletion NOTIFY inputsChanged)
    Q_PROPERTY(InterviewViewModel *interview READ interview WRITE setInterview NOTIFY inputsChanged)
    Q_PROPERTY(OverlayViewModel *overlay READ overlay WRITE setOverlay NOTIFY inputsChanged)
    Q_PROPERTY(AppActions *app READ app WRITE setApp NOTIFY inputsChanged)

    Q_PROPERTY(Area area READ area NOTIFY stateChanged)
    // The area for the views: "dialog", "response", "onboarding" or "".
    Q_PROPERTY(QString areaName READ areaName NOTIFY stateChanged)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY stateChanged)
    Q_PROPERTY(bool interviewActive READ interviewActive NOTIFY stateChanged)
    Q_PROPERTY(bool stopDialogShown READ stopDialogShown NOTIFY stateChanged)
    Q_PROPERTY(bool showCloseConfirm READ showCloseConfirm NOTIFY stateChanged)
    Q_PROPERTY(QString responseToggleSymbol READ responseToggleSymbol NOTIFY stateChanged)
    Q_PROPERTY(QString responseToggleToolTip READ responseToggleToolTip NOTIFY stateChanged)

public:
    enum class Area {
        none,
        dialog,
        response,
        onboarding,
    };
    Q_ENUM(Area)

    explicit OverlayBarPresenter(QObject *parent = nullptr);

    [[nodiscard]] CompletionViewModel *completion() const { return m_completion; }
    void setCompletion(CompletionViewModel *completion);
    [[nodiscard]] InterviewViewModel *interview() const { return m_interview; }
    void setInterview(InterviewViewModel *interview);
    [[nodiscard]] OverlayViewModel *overlay() const { return m_overlay; }
    void setOverlay(OverlayViewModel *overlay);
    [[nodiscard]] AppActions *app() const { return m_app; }
    void setApp(AppActions *app);

    [[nodiscard]] Area area() const;
    [[nodiscard]] QString areaName() const;
    [[nodiscard]] bool hasContent() const;
    [[nodiscard]] bool interviewActive() const;
    [[nodiscard]] bool showingDialog() const;
    [[nodiscard]] bool stopDialogShown() const;
    [[nodiscard]] bool responseAreaVisible() const { return hasContent() && !m_manuallyDismissed; }
    [[nodiscard]] bool onboardingStripVisible() const;
    [[nodiscard]] bool showCloseConfirm() const { return m_showCloseConfirm; }
    [[nodiscard]] QString responseToggleSymbol() const;
    [[nodiscard]] QString responseToggleToolTip() const;

    // The bar is on screen: from now on changes get their reactions.
    void start();

    Q_INVOKABLE void toggleResponseArea();
    Q_INVOKABLE void askToQuit();
    Q_INVOKABLE void cancelQuit();
    Q_INVOKABLE void confirmQuit();
    Q_INVOKABLE void cancelStop();
    Q_INVOKABLE void pauseInterview();
    Q_INVOKABLE void finishInterview();

    void classBegin() override {}
    void componentComplete() override { start(); }

protected:
    void modelChanged() override { changed(); }

private:
    void rewatch();
    void changed();
    // The values the reactions watch.
    struct Observed
    {
        bool responseAreaVisible = false;
        bool showingDialog = false;
        QList<InterviewQuestion> questions;
        QList<InterviewPlanTopic> interviewPlan;
        // How often each text grew or was replaced.
        quint64 responseRevision = 0;
        quint64 assessmentRevision = 0;
        std::optional<QString> processingStatusText;
    };

    void react();
    [[nodiscard]] Observed observe() const;

    QPointer<CompletionViewModel> m_completion;
    QPointer<InterviewViewModel> m_interview;
    QPointer<OverlayViewModel> m_overlay;
    QPointer<AppActions> m_app;
    bool m_manuallyDismissed = false;
    bool m_showCloseConfirm = false;
    bool m_started = false;
    bool m_reactionPending = false;
    Observed m_previous;
    quint64 m_responseRevision = 0;
    quint64 m_assessmentRevision = 0;
};
