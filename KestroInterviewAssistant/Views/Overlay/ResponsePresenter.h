#pragma once

#include "Text/AssessmentSectionsModel.h"
#include "Text/CardBlocksModel.h"
#include "Text/StreamedBody.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "ViewModels/SettingsViewModel.h"
#include "Views/Shared/AppActions.h"
#include "Views/Shared/Presenter.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The response area below the bar: the audio banners, the interview card
// (the follow-up question, the plan topic or the transcript placeholder),
// and the scrolling content (an error, the plan's questions, the working
// state, the note and the assessment cards, or the empty state). The note
// and the assessment stream into models of their own, which take each new
// piece where it lands.
class ResponsePresenter : public Presenter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CompletionViewModel *completion READ completion WRITE setCompletion NOTIFY inputsChanged)
    Q_PROPERTY(InterviewViewModel *interview READ interview WRITE setInterview NOTIFY inputsChanged)
    Q_PROPERTY(SettingsViewModel *settings READ settings WRITE setSettings NOTIFY inputsChanged)
    Q_PROPERTY(AppActions *app READ app WRITE setApp NOTIFY inputsChanged)

    // Banners.
    Q_PROPERTY(bool microphoneFallback READ microphoneFallback NOTIFY stateChanged)
    // The text of the audio warning; empty while there is none.
    Q_PROPERTY(QString audioWarning READ audioWarning NOTIFY stateChanged)
    // "questions", "plan", "placeholder" or "".
    Q_PROPERTY(QString infoSection READ infoSection NOTIFY stateChanged)
    Q_PROPERTY(bool sendButtonVisible READ sendButtonVisible NOTIFY stateChanged)

    // The follow-up question card.
    Q_PROPERTY(bool hasCurrentQuestion READ hasCurrentQuestion NOTIFY stateChanged)
    Q_PROPERTY(QString questionTopic READ questionTopic NOTIFY stateChanged)
    Q_PROPERTY(QString questionHtml READ questionHtml NOTIFY stateChanged)
    Q_PROPERTY(QString questionJustification READ questionJustification NOTIFY stateChanged)
    Q_PROPERTY(QString questionCounter READ questionCounter NOTIFY stateChanged)
    Q_PROPERTY(bool previousQuestionDisabled READ previousQuestionDisabled NOTIFY stateChanged)
    Q_PROPERTY(bool nextQuestionDisabled READ nextQuestionDisabled NOTIFY stateChanged)

    // The plan card.
    Q_PROPERTY(bool hasCurrentTopic READ hasCurrentTopic NOTIFY stateChanged)
    Q_PROPERTY(QString planTopic READ planTopic NOTIFY stateChanged)
    Q_PROPERTY(QString planCounter READ planCounter NOTIFY stateChanged)
    Q_PROPERTY(bool planHasNavigation READ planHasNavigation NOTIFY stateChanged)
    Q_PROPERTY(bool previousTopicDisabled READ previousTopicDisabled NOTIFY stateChanged)
    Q_PROPERTY(bool nextTopicDisabled READ nextTopicDisabled NOTIFY stateChanged)

    // The content.
    Q_PROPERTY(QVariant errorText READ errorText NOTIFY stateChanged)
    // "plan", "working", "content" or "empty".
    Q_PROPERTY(QString mainBlock READ mainBlock NOTIFY stateChanged)
    // The numbered questions of the plan topic; empty when it has none.
    Q_PROPERTY(QString planQuestionsText READ planQuestionsText NOTIFY stateChanged)
    Q_PROPERTY(QString workingText READ workingText NOTIFY stateChanged)
    Q_PROPERTY(bool showsNote READ showsNote NOTIFY stateChanged)
    Q_PROPERTY(bool showsAssessment READ showsAssessment NOTIFY stateChanged)
    Q_PROPERTY(AssessmentSectionsModel *assessment READ assessment CONSTANT)
    // The note's card (while it shows) and the assessment's cards, as their
    // blocks in one list.
    Q_PROPERTY(CardBlocksModel *cardBlocks READ cardBlocks CONSTANT)
    Q_PROPERTY(bool assessmentStale READ assessmentStale NOTIFY stateChanged)
    Q_PROPERTY(bool streamingIndicatorVisible READ streamingIndicatorVisible NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
    Q_PROPERTY(QString emptySubtitle READ emptySubtitle NOTIFY stateChanged)
    Q_PROPERTY(bool autoScroll READ autoScroll NOTIFY stateChanged)

public:
    explicit ResponsePresenter(QObject *parent = nullptr);

    [[nodiscard]] CompletionViewModel *completion() const { return m_completion; }
    void setCompletion(CompletionViewModel *completion);
    [[nodiscard]] InterviewViewModel *interview() const { return m_interview; }
    void setInterview(InterviewViewModel *interview);
    [[nodiscard]] SettingsViewModel *settings() const { return m_settings; }
    void setSettings(SettingsViewModel *settings);
    [[nodiscard]] AppActions *app() const { return m_app; }
    void setApp(AppActions *app);

    [[nodiscard]] bool microphoneFallback() const;
    [[nodiscard]] QString audioWarning() const;
    [[nodiscard]] QString infoSection() const;
    [[nodiscard]] bool sendButtonVisible() const;

    [[nodiscard]] bool hasCurrentQuestion() const;
    [[nodiscard]] QString questionTopic() const;
    [[nodiscard]] QString questionHtml() const;
    [[nodiscard]] QString questionJustification() const;
    [[nodiscard]] QString questionCounter() const;
    [[nodiscard]] bool previousQuestionDisabled() const;
    [[nodiscard]] bool nextQuestionDisabled() const;

    [[nodiscard]] bool hasCurrentTopic() const;
    [[nodiscard]] QString planTopic() const;
    [[nodiscard]] QString planCounter() const;
    [[nodiscard]] bool planHasNavigation() const;
    [[nodiscard]] bool previousTopicDisabled() const;
    [[nodiscard]] bool nextTopicDisabled() const;

    [[nodiscard]] QVariant errorText() const;
    [[nodiscard]] QString mainBlock() const;
    [[nodiscard]] QString planQuestionsText() const;
    [[nodiscard]] QString workingText() const;
    [[nodiscard]] bool showsNote() const;
    [[nodiscard]] StreamedBody *note() const { return m_note; }
    [[nodiscard]] bool showsAssessment() const;
    [[nodiscard]] AssessmentSectionsModel *assessment() const { return m_assessment; }
    [[nodiscard]] CardBlocksModel *cardBlocks() const { return m_cards; }
    [[nodiscard]] bool assessmentStale() const;
    [[nodiscard]] bool streamingIndicatorVisible() const;
    [[nodiscard]] QString emptyTitle() const;
    [[nodiscard]] QString emptySubtitle() const;
    [[nodiscard]] bool autoScroll() const;

    Q_INVOKABLE void previousQuestion();
    Q_INVOKABLE void nextQuestion();
    Q_INVOKABLE void previousTopic();
    Q_INVOKABLE void nextTopic();
    Q_INVOKABLE void retryAudio();
    Q_INVOKABLE void openScreenRecordingSettings();
    Q_INVOKABLE void sendManualTrigger();

protected:
    void modelChanged() override;

private:
    void rewatch();
    void resetNote();
    void resetAssessment();
    // The note's card among the streamed cards while it shows.
    void showCards();
    [[nodiscard]] bool questionMode() const;
    [[nodiscard]] bool planMode() const;
    [[nodiscard]] int clampedTopicIndex() const;
    [[nodiscard]] bool hasAssistantContent() const;
    [[nodiscard]] bool isAssistantWorking() const;

    QPointer<CompletionViewModel> m_completion;
    QPointer<InterviewViewModel> m_interview;
    QPointer<SettingsViewModel> m_settings;
    QPointer<AppActions> m_app;
    StreamedBody *m_note;
    AssessmentSectionsModel *m_assessment;
    CardBlocksModel *m_cards;
    // Whether the assessment holds more than white space; the note does
    // once its body is not empty.
    bool m_assessmentHoldsText = false;
};
