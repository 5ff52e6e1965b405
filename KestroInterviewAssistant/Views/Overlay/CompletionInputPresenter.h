#pragma once

#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/OverlayViewModel.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The middle of the bar: the interview identifier field while no interview
// runs, the status line while one does. It checks what the user typed,
// cleans up what they pasted, starts the interview on Return and answers
// the overlay's focus requests.
class CompletionInputPresenter : public Presenter, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(InterviewViewModel *interview READ interview WRITE setInterview NOTIFY inputsChanged)
    Q_PROPERTY(CompletionViewModel *completion READ completion WRITE setCompletion NOTIFY inputsChanged)
    Q_PROPERTY(OverlayViewModel *overlay READ overlay WRITE setOverlay NOTIFY inputsChanged)

    Q_PROPERTY(bool showsField READ showsField NOTIFY stateChanged)
    Q_PROPERTY(bool showError READ showError NOTIFY stateChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY stateChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY stateChanged)
    // "yellow", "green" or "orange": the status dot's colour name.
    Q_PROPERTY(QString statusDotColor READ statusDotColor NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)

public:
    explicit CompletionInputPresenter(QObject *parent = nullptr);

    // A whole version-4 UUID, once trimmed.
    [[nodiscard]] static bool isInterviewId(const QString &text);
    // What the field's text becomes after the paste clean-up; nothing when
    // it stays as it is.
    [[nodiscard]] static std::optional<QString> extractUUID(const QString &text);

    [[nodiscard]] InterviewViewModel *interview() const { return m_interview; }
    void setInterview(InterviewViewModel *interview);
    [[nodiscard]] CompletionViewModel *completion() const { return m_completion; }
    void setCompletion(CompletionViewModel *completion);
    [[nodiscard]] OverlayViewModel *overlay() const { return m_overlay; }
    void setOverlay(OverlayViewModel *overlay);

    [[nodiscard]] bool showsField() const;
    [[nodiscard]] bool showError() const;
    [[nodiscard]] QString toolTip() const;
    [[nodiscard]] bool isProcessing() const;
    [[nodiscard]] QString statusDotColor() const;
    [[nodiscard]] QString statusText() const;

    // Return in the field.
    Q_INVOKABLE void submit();

    void start();
    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    // The field is to take the keyboard focus now.
    void focusRequested();

private:
    void connectInputs();
    void interviewIdChanged();
    void focusRequestChanged();

    QPointer<InterviewViewModel> m_interview;
    QPointer<CompletionViewModel> m_completion;
    QPointer<OverlayViewModel> m_overlay;
    bool m_started = false;
    bool m_focusRequested = false;
};
