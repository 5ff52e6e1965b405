#pragma once

#include "Models/InterviewMode.h"
#include "Models/InterviewModels.h"
#include "Models/WSModels.h"
#include "ViewModels/InterviewAudioForwarder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class AudioCaptureService;
class KestroAPIService;
class Permissions;
class SystemAudioViewModel;
class SystemSettings;
class UserDefaults;
class WebSocketService;

// When the engine's delayed jobs run; tests replace the scheduler to run them
// by hand.
struct InterviewTiming
{
    // Runs the job once after the delay, on the context's thread, unless the
    // context is gone by then, never before the delay has passed. A
    // single-shot precise QTimer when empty.
    std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> job)>
        schedule;
};

// The interview engine: runs at most one interview at a time. It asks the
// backend for the interview through a chat sentence, waits for the questions
// or the plan, announces the interview, starts the microphone and then the
// system audio, forwards both streams and the candidate's speech events, and
// pauses, resumes, recovers after a lost connection and finishes.
//
// Lives on the main thread, where every operation is called, every server
// and capture event arrives and every published property changes; every
// assignment of a property notifies, also one that repeats the value. Each
// audio start takes
// a generation: a start that a stop, a pause or a lost connection overtook
// stops what it started and leaves the state alone.
class InterviewViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(InterviewStatuses::InterviewStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString interviewId READ interviewId WRITE setInterviewId NOTIFY interviewIdChanged)
    Q_PROPERTY(QList<InterviewQuestion> questions READ questions NOTIFY questionsChanged)
    Q_PROPERTY(int activeQuestionIndex READ activeQuestionIndex NOTIFY activeQuestionIndexChanged)
    Q_PROPERTY(QList<InterviewPlanTopic> interviewPlan READ interviewPlan NOTIFY interviewPlanChanged)
    Q_PROPERTY(int activePlanTopicIndex READ activePlanTopicIndex WRITE setActivePlanTopicIndex NOTIFY
                   activePlanTopicIndexChanged)
    Q_PROPERTY(bool showStopDialog READ showStopDialog WRITE setShowStopDialog NOTIFY showStopDialogChanged)
    // Null while there is no error.
    Q_PROPERTY(QVariant errorMessage READ errorMessageValue NOTIFY errorMessageChanged)
    Q_PROPERTY(bool audioUnavailable READ audioUnavailable NOTIFY audioUnavailableChanged)
    Q_PROPERTY(
        bool microphoneFallbackActive READ microphoneFallbackActive NOTIFY microphoneFallbackActiveChanged)
    Q_PROPERTY(bool followUpsEnabled READ followUpsEnabled NOTIFY followUpsEnabledChanged)
    Q_PROPERTY(
        bool englishAssessmentEnabled READ englishAssessmentEnabled NOTIFY englishAssessmentEnabledChanged)
    Q_PROPERTY(bool manualMode READ manualMode WRITE setManualMode NOTIFY manualModeChanged)
    Q_PROPERTY(bool manualModeActive READ manualModeActive NOTIFY manualModeActiveChanged)

public:
    static constexpr std::chrono::milliseconds chatDoneGrace{2000};
    static inline const QString chatSentencePrefix = QStringLiteral("I want to start interview with id ");
    static inline const QString manualModeKey = QStringLiteral("manual_mode_enabled");

    // None of the collaborators is owned; the API service may be null (the
    // engine makes no HTTP request itself). Reads "manual_mode_enabled" once.
    InterviewViewModel(WebSocketService &webSocket, KestroAPIService *api, AudioCaptureService &audioCapture,
                       UserDefaults &defaults, Permissions &permissions, SystemSettings &systemSettings,
                       InterviewTiming timing = {}, QObject *parent = nullptr);
    ~InterviewViewModel() override;

    [[nodiscard]] InterviewStatus status() const { return m_status; }
    [[nodiscard]] QString interviewId() const { return m_interviewId; }
    void setInterviewId(const QString &interviewId);
    [[nodiscard]] QList<InterviewQuestion> questions() const { return m_questions; }
    [[nodiscard]] int activeQuestionIndex() const { return m_activeQuestionIndex; }
    [[nodiscard]] QList<InterviewPlanTopic> interviewPlan() const { return m_interviewPlan; }
    [[nodiscard]] int activePlanTopicIndex() const { return m_activePlanTopicIndex; }
    void setActivePlanTopicIndex(int index);
    [[nodiscard]] bool showStopDialog() const { return m_showStopDialog; }
    void setShowStopDialog(bool show);
    [[nodiscard]] std::optional<QString> errorMessage() const { return m_errorMessage; }
    [[nodiscard]] QVariant errorMessageValue() const;
    [[nodiscard]] bool audioUnavailable() const { return m_audioUnavailable; }
    [[nodiscard]] bool microphoneFallbackActive() const { return m_microphoneFallbackActive; }
    [[nodiscard]] bool followUpsEnabled() const { return m_followUpsEnabled; }
    [[nodiscard]] bool englishAssessmentEnabled() const { return m_englishAssessmentEnabled; }
    [[nodiscard]] bool manualMode() const { return m_manualMode; }
    // Publishes the flag, then saves it under "manual_mode_enabled".
    void setManualMode(bool manualMode);
    // Manual mode takes effect in Assessment mode only.
    [[nodiscard]] bool manualModeActive() const;
    // Whether the pause in force came from a lost connection.
    [[nodiscard]] bool pausedByDisconnect() const { return m_pausedByDisconnect; }

    // Set by the application delegate: sends a chat line through the
    // completion view model. Without it a start sends nothing.
    void setChatSubmitHandler(std::function<void(const QString &)> handler);
    // Set by the application delegate: run at the end of stopInterview().
    void setOnInterviewEnded(std::function<void()> handler);
    // Not owned; its interviewOwnsAudio is raised while audio is forwarded.
    void setSystemAudioViewModel(SystemAudioViewModel *systemAudio);

    // Starts the interview named by the trimmed interviewId; nothing when it
    // is empty. Checks the microphone permission first.
    Q_INVOKABLE void startInterviewWithId();
    Q_INVOKABLE void pauseInterview();
    Q_INVOKABLE void resumeInterview();
    // Stops the audio, sends "end_interview" without waiting, resets the
    // interview at once and runs the interview-ended callback.
    Q_INVOKABLE void stopInterview();
    Q_INVOKABLE void retrySystemAudioCapture();
    Q_INVOKABLE void toggleFollowUps();
    Q_INVOKABLE void toggleEnglishAssessment();
    // The overlay's mode selector: the toggles of modeToggles(), in order.
    Q_INVOKABLE void selectMode(InterviewMode mode);
    Q_INVOKABLE void nextQuestion();
    Q_INVOKABLE void previousQuestion();
    // The user's trigger in manual mode: "candidate_speech_stop" now, when
    // manual mode is in effect and the socket is connected. Never fails.
    [[nodiscard]] QCoro::Task<> sendManualStop();
    // The same from a view: starts it and returns at once.
    Q_INVOKABLE void triggerManualStop();

Q_SIGNALS:
    void statusChanged();
    void interviewIdChanged();
    void questionsChanged();
    void activeQuestionIndexChanged();
    void interviewPlanChanged();
    void activePlanTopicIndexChanged();
    void showStopDialogChanged();
    void errorMessageChanged();
    void audioUnavailableChanged();
    void microphoneFallbackActiveChanged();
    void followUpsEnabledChanged();
    void englishAssessmentEnabledChanged();
    void manualModeChanged();
    void manualModeActiveChanged();

private:
    void setupSubscriptions();

    // Server events.
    void handleQuestions(const QJsonObject &questions);
    void handlePlan(const QJsonObject &plan);
    void handleEndInterviewAck();
    void handleDisconnected();
    void handleSessionResumed(const SessionResumedPayload &payload);
    void handleSessionFresh();
    void handleSessionNotFound(const QString &reason);
    void handleChatComplete();
    // The sound server went away during the interview, or the microphone
    // has no input left to record (logged as `line`); and the audio came
    // back.
    void handleAudioInterrupted(const QString &line);
    void showAudioInterrupted();
    void handleAudioRestored();

    // Start and audio pipeline.
    void beginInterviewSubmission(const QString &id);
    void beginAudioCapture();
    void restartInterviewOnServer();
    // A new generation: every audio start still running is overtaken.
    quint64 nextGeneration();
    [[nodiscard]] bool isCurrent(quint64 generation) const { return generation == m_generation; }
    [[nodiscard]] static QCoro::Task<> requestMicrophoneThenBegin(QPointer<InterviewViewModel> self,
                                                                  QString id);
    [[nodiscard]] static QCoro::Task<> runBeginAudioCapture(QPointer<InterviewViewModel> self,
                                                            quint64 generation);
    [[nodiscard]] static QCoro::Task<> runRestartOnServer(QPointer<InterviewViewModel> self,
                                                          quint64 generation);
    [[nodiscard]] static QCoro::Task<> startAudioPipeline(QPointer<InterviewViewModel> self,
                                                          quint64 generation);
    [[nodiscard]] static QCoro::Task<> runRetry(QPointer<InterviewViewModel> self, quint64 generation);
    // An overtaken start stops the captures it started, unless a newer start
    // owns the audio by now.
    static void stopOvertakenCaptures(QPointer<InterviewViewModel> self, QPointer<AudioCaptureService> audio,
                                      bool microphoneStarted, bool systemStarted);
    void stopCaptures();

    // Forwarding, while the interview owns the audio.
    void startForwardingAudioToWebSocket();
    void stopForwardingAudio();
    // Fire and forget: a failure is dropped.
    [[nodiscard]] static QCoro::Task<> sendDropping(QPointer<WebSocketService> webSocket, WSCommand command);

    void sendActiveQuestion();

    void setStatus(InterviewStatus status);
    void setQuestions(const QList<InterviewQuestion> &questions);
    void setActiveQuestionIndex(int index);
    void setInterviewPlan(const QList<InterviewPlanTopic> &plan);
    void setErrorMessage(const std::optional<QString> &message);
    void setAudioUnavailable(bool unavailable);
    void setMicrophoneFallbackActive(bool active);
    void setFollowUpsEnabled(bool enabled);
    void setEnglishAssessmentEnabled(bool enabled);

    InterviewStatus m_status = InterviewStatus::idle;
    QString m_interviewId;
    QList<InterviewQuestion> m_questions;
    int m_activeQuestionIndex = 0;
    QList<InterviewPlanTopic> m_interviewPlan;
    int m_activePlanTopicIndex = 0;
    bool m_showStopDialog = false;
    std::optional<QString> m_errorMessage;
    bool m_audioUnavailable = false;
    bool m_microphoneFallbackActive = false;
    bool m_followUpsEnabled = false;
    bool m_englishAssessmentEnabled = false;
    bool m_manualMode = false;

    WebSocketService &m_webSocket;
    QPointer<KestroAPIService> m_api;
    AudioCaptureService &m_audioCapture;
    UserDefaults &m_defaults;
    Permissions &m_permissions;
    SystemSettings &m_systemSettings;
    InterviewTiming m_timing;

    std::function<void(const QString &)> m_chatSubmitHandler;
    std::function<void()> m_onInterviewEnded;
    QPointer<SystemAudioViewModel> m_systemAudioViewModel;

    InterviewAudioForwarder m_forwarder;
    bool m_pausedByDisconnect = false;
    // The audio flags from before the sound server went away (or the
    // microphone), while it is away; they return with it.
    struct AudioFlags
    {
        bool audioUnavailable = false;
        bool microphoneFallbackActive = false;
        std::optional<QString> errorMessage;
    };
    std::optional<AudioFlags> m_flagsBeforeSoundServerLost;
    quint64 m_generation = 0;
    // Each start submission; the grace after "chat_done" abandons only the
    // submission it was scheduled for.
    quint64 m_submission = 0;
};
