#pragma once

#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The bar's first control: with the backend on, the interview button whose
// look and action follow the interview status; with it off, a record/stop
// button for the user's own provider.
class AudioControlPresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(InterviewViewModel *interview READ interview WRITE setInterview NOTIFY inputsChanged)
    Q_PROPERTY(CompletionViewModel *completion READ completion WRITE setCompletion NOTIFY inputsChanged)
    Q_PROPERTY(SettingsViewModel *settings READ settings WRITE setSettings NOTIFY inputsChanged)

    Q_PROPERTY(bool recordForm READ recordForm NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY stateChanged)
    Q_PROPERTY(QString label READ label NOTIFY stateChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY stateChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY stateChanged)
    // "accent" or "red".
    Q_PROPERTY(QString tint READ tint NOTIFY stateChanged)

public:
    explicit AudioControlPresenter(QObject *parent = nullptr);

    [[nodiscard]] InterviewViewModel *interview() const { return m_interview; }
    void setInterview(InterviewViewModel *interview);
    [[nodiscard]] CompletionViewModel *completion() const { return m_completion; }
    void setCompletion(CompletionViewModel *completion);
    [[nodiscard]] SettingsViewModel *settings() const { return m_settings; }
    void setSettings(SettingsViewModel *settings);

    [[nodiscard]] bool recordForm() const;
    [[nodiscard]] bool busy() const;
    [[nodiscard]] QString symbol() const;
    [[nodiscard]] QString label() const;
    [[nodiscard]] bool enabled() const;
    [[nodiscard]] QString toolTip() const;
    [[nodiscard]] QString tint() const;

    Q_INVOKABLE void click();

private:
    void rewatch();
    [[nodiscard]] bool idValid() const;
    [[nodiscard]] bool recording() const;

    QPointer<InterviewViewModel> m_interview;
    QPointer<CompletionViewModel> m_completion;
    QPointer<SettingsViewModel> m_settings;
};
