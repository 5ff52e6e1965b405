#pragma once

#include "ViewModels/InterviewViewModel.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The mode selector (Transcript, Assessment, English) and the manual toggle
// of a running interview.
class ModeChipsPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(InterviewViewModel *interview READ interview WRITE setInterview NOTIFY inputsChanged)

    Q_PROPERTY(bool transcriptActive READ transcriptActive NOTIFY stateChanged)
    Q_PROPERTY(bool assessmentActive READ assessmentActive NOTIFY stateChanged)
    Q_PROPERTY(bool englishActive READ englishActive NOTIFY stateChanged)
    // Assessment needs the interview's questions.
    Q_PROPERTY(bool assessmentDisabled READ assessmentDisabled NOTIFY stateChanged)
    // The manual toggle shows (and takes clicks) in Assessment mode only.
    Q_PROPERTY(bool manualVisible READ assessmentActive NOTIFY stateChanged)
    Q_PROPERTY(bool manualOn READ manualOn NOTIFY stateChanged)
    Q_PROPERTY(QString manualToolTip READ manualToolTip NOTIFY stateChanged)

public:
    explicit ModeChipsPresenter(QObject *parent = nullptr);

    [[nodiscard]] InterviewViewModel *interview() const { return m_interview; }
    void setInterview(InterviewViewModel *interview);

    [[nodiscard]] bool transcriptActive() const;
    [[nodiscard]] bool assessmentActive() const;
    [[nodiscard]] bool englishActive() const;
    [[nodiscard]] bool assessmentDisabled() const;
    [[nodiscard]] bool manualOn() const;
    [[nodiscard]] QString manualToolTip() const;

    Q_INVOKABLE void selectTranscript();
    Q_INVOKABLE void selectAssessment();
    Q_INVOKABLE void selectEnglish();
    Q_INVOKABLE void toggleManual();

private:
    QPointer<InterviewViewModel> m_interview;
};
