#include "ViewModels/InterviewViewModel.h"

#include "Models/APIError.h"
#include "Models/AudioModels.h"
#include "Models/Timestamp.h"
#include "Platform/Permissions.h"
#include "Platform/SystemSettings.h"
#include "Services/AudioCaptureService.h"
#include "Services/KestroAPIService.h"
#include "Services/UserDefaults.h"
#include "Services/WebSocketService.h"
#include "Utilities/ErrorText.h"
#include "ViewModels/SystemAudioViewModel.h"

#include <QLoggingCategory>
#include <QTimer>

#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcInterview, "kestro.interview")

namespace {

void logInfo(const QString &line)
{
    qCInfo(lcInterview).noquote() << line;
}

void logWarning(const QString &line)
{
    qCWarning(lcInterview).noquote() << line;
}

const QString noAudioText =
    QStringLiteral("Could not capture system or microphone audio. Check System Settings.");
const QString noAudioOnRetryText = QStringLiteral("Could not capture any audio. Check System Settings.");

} // namespace

InterviewViewModel::InterviewViewModel(WebSocketService &webSocket, KestroAPIService *api,
                                       AudioCaptureService &audioCapture, UserDefaults &defaults,
                                       Permissions &permissions, SystemSettings &systemSettings,
                                       InterviewTiming timing, QObject *parent)
    : QObject(parent)
    , m_webSocket(webSocket)
    , m_api(api)
    , m_audioCapture(audioCapture)
    , m_defaults(defaults)
    , m_permissions(permissions)
    , m_systemSettings(systemSettings)
    , m_timing(std::move(timing))
    , m_forwarder(audioCapture, webSocket, [this] { return manualModeActive(); })
{
    m_manualMode = m_defaults.boolValue(manualModeKey);
    if (!m_timing.schedule) {
        // Precise: a coarse timer may fire up to 5 % early, and the delays
        // here are thresholds in seconds (questions that arrive within the
        // last 100 ms of the grace must still count).
        m_timing.schedule = [](std::chrono::milliseconds delay, QObject *context, std::function<void()> job) {
            QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(job));
        };
    }
    setupSubscriptions();
}

InterviewViewModel::~InterviewViewModel()
{
    // The system-audio view model must not stay silenced by an engine that
    // is gone.
    stopForwardingAudio();
}

// ---- published state -------------------------------------------------------

void InterviewViewModel::setStatus(InterviewStatus status)
{
    m_status = status;
    Q_EMIT statusChanged();
}

void InterviewViewModel::setInterviewId(const QString &interviewId)
{
    m_interviewId = interviewId;
    Q_EMIT interviewIdChanged();
}

void InterviewViewModel::setQuestions(const QList<InterviewQuestion> &questions)
{
    m_questions = questions;
    Q_EMIT questionsChanged();
}

void InterviewViewModel::setActiveQuestionIndex(int index)
{
    m_activeQuestionIndex = index;
    Q_EMIT activeQuestionIndexChanged();
}

void InterviewViewModel::setInterviewPlan(const QList<InterviewPlanTopic> &plan)
{
    m_interviewPlan = plan;
    Q_EMIT interviewPlanChanged();
}

void InterviewViewModel::setActivePlanTopicIndex(int index)
{
    m_activePlanTopicIndex = index;
    Q_EMIT activePlanTopicIndexChanged();
}

void InterviewViewModel::setShowStopDialog(bool show)
{
    m_showStopDialog = show;
    Q_EMIT showStopDialogChanged();
}

QVariant InterviewViewModel::errorMessageValue() const
{
    return m_errorMessage ? QVariant(*m_errorMessage) : QVariant();
}

void InterviewViewModel::setErrorMessage(const std::optional<QString> &message)
{
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void InterviewViewModel::setAudioUnavailable(bool unavailable)
{
    m_audioUnavailable = unavailable;
    Q_EMIT audioUnavailableChanged();
}

void InterviewViewModel::setMicrophoneFallbackActive(bool active)
{
    m_microphoneFallbackActive = active;
    Q_EMIT microphoneFallbackActiveChanged();
}

void InterviewViewModel::setFollowUpsEnabled(bool enabled)
{
    m_followUpsEnabled = enabled;
    Q_EMIT followUpsEnabledChanged();
    Q_EMIT manualModeActiveChanged();
}

void InterviewViewModel::setEnglishAssessmentEnabled(bool enabled)
{
    m_englishAssessmentEnabled = enabled;
    Q_EMIT englishAssessmentEnabledChanged();
    Q_EMIT manualModeActiveChanged();
}

void InterviewViewModel::setManualMode(bool manualMode)
{
    m_manualMode = manualMode;
    Q_EMIT manualModeChanged();
    Q_EMIT manualModeActiveChanged();
    m_defaults.set(manualModeKey, m_manualMode);
}

bool InterviewViewModel::manualModeActive() const
{
    return m_manualMode && m_followUpsEnabled && !m_englishAssessmentEnabled;
}

void InterviewViewModel::setChatSubmitHandler(std::function<void(const QString &)> handler)
{
    m_chatSubmitHandler = std::move(handler);
}

void InterviewViewModel::setOnInterviewEnded(std::function<void()> handler)
{
    m_onInterviewEnded = std::move(handler);
}

void InterviewViewModel::setSystemAudioViewModel(SystemAudioViewModel *systemAudio)
{
    m_systemAudioViewModel = systemAudio;
}

// ---- server events ---------------------------------------------------------

void InterviewViewModel::setupSubscriptions()
{
    connect(&m_webSocket, &WebSocketService::interviewQuestions, this, &InterviewViewModel::handleQuestions);
    connect(&m_webSocket, &WebSocketService::interviewPlan, this, &InterviewViewModel::handlePlan);
    connect(&m_webSocket, &WebSocketService::endInterviewAck, this,
            &InterviewViewModel::handleEndInterviewAck);
    connect(&m_webSocket, &WebSocketService::disconnected, this, &InterviewViewModel::handleDisconnected);
    connect(&m_webSocket, &WebSocketService::sessionResumed, this, &InterviewViewModel::handleSessionResumed);
    connect(&m_webSocket, &WebSocketService::sessionFresh, this, &InterviewViewModel::handleSessionFresh);
    connect(&m_webSocket, &WebSocketService::sessionNotFound, this,
            &InterviewViewModel::handleSessionNotFound);
    connect(&m_webSocket, &WebSocketService::requestActiveQuestion, this,
            &InterviewViewModel::sendActiveQuestion);
    connect(&m_webSocket, &WebSocketService::chatComplete, this, &InterviewViewModel::handleChatComplete);
    connect(&m_audioCapture, &AudioCaptureService::soundServerLost, this, [this] {
        handleAudioInterrupted(QStringLiteral("[Interview] Sound server gone — no audio until it is back"));
    });
    connect(&m_audioCapture, &AudioCaptureService::soundServerRestored, this,
            &InterviewViewModel::handleAudioRestored);
    connect(&m_audioCapture, &AudioCaptureService::microphoneMissing, this, [this] {
        handleAudioInterrupted(
            QStringLiteral("[Interview] No microphone left — no audio until one is there"));
    });
    connect(&m_audioCapture, &AudioCaptureService::microphoneRestored, this,
            &InterviewViewModel::handleAudioRestored);
}

void InterviewViewModel::handleAudioInterrupted(const QString &line)
{
    // A start under way looks at the service itself when it ends.
    if (m_status != InterviewStatus::streaming || m_flagsBeforeSoundServerLost) {
        return;
    }
    logWarning(line);
    showAudioInterrupted();
}

void InterviewViewModel::showAudioInterrupted()
{
    m_flagsBeforeSoundServerLost = AudioFlags{m_audioUnavailable, m_microphoneFallbackActive, m_errorMessage};
    setAudioUnavailable(true);
    setMicrophoneFallbackActive(false);
    setErrorMessage(noAudioText);
}

void InterviewViewModel::handleAudioRestored()
{
    // Back only once nothing is missing: the server may be back without a
    // microphone.
    if (!m_flagsBeforeSoundServerLost || m_audioCapture.isInterrupted()) {
        return;
    }
    const AudioFlags before = *std::exchange(m_flagsBeforeSoundServerLost, std::nullopt);
    logInfo(QStringLiteral("[Interview] Audio back — resumed"));
    setAudioUnavailable(before.audioUnavailable);
    setMicrophoneFallbackActive(before.microphoneFallbackActive);
    setErrorMessage(before.errorMessage);
}

void InterviewViewModel::handleQuestions(const QJsonObject &questions)
{
    logInfo(QStringLiteral("[Interview] Received interview questions with topics: %1")
                .arg(questions.keys().join(QStringLiteral(", "))));
    const QList<InterviewQuestion> list = InterviewQuestion::parseList(questions);
    logInfo(QStringLiteral("[Interview] Parsed %1 questions").arg(list.size()));
    setQuestions(list);
    setActiveQuestionIndex(0);
    if (m_status == InterviewStatus::waitingForQuestions) {
        beginAudioCapture();
    }
}

void InterviewViewModel::handlePlan(const QJsonObject &plan)
{
    logInfo(QStringLiteral("[Interview] Received interview plan with topics: %1")
                .arg(plan.keys().join(QStringLiteral(", "))));
    const QList<InterviewPlanTopic> topics = InterviewPlanTopic::parse(plan);
    logInfo(QStringLiteral("[Interview] Parsed %1 plan topics").arg(topics.size()));
    setInterviewPlan(topics);
    setActivePlanTopicIndex(0);
    if (m_status == InterviewStatus::waitingForQuestions) {
        beginAudioCapture();
    }
}

void InterviewViewModel::handleEndInterviewAck()
{
    logInfo(QStringLiteral("[Interview] End interview ack received"));
    stopForwardingAudio();
    stopCaptures();
    setStatus(InterviewStatus::idle);
    setFollowUpsEnabled(false);
    setQuestions({});
    setInterviewPlan({});
    setActivePlanTopicIndex(0);
    setInterviewId(QString());
}

void InterviewViewModel::handleDisconnected()
{
    if (m_status != InterviewStatus::streaming && m_status != InterviewStatus::startingAudio) {
        return;
    }
    logInfo(QStringLiteral("[Interview] Disconnected during interview — pausing"));
    m_pausedByDisconnect = true;
    stopForwardingAudio();
    stopCaptures();
    setStatus(InterviewStatus::paused);
}

void InterviewViewModel::handleSessionResumed(const SessionResumedPayload &payload)
{
    if (m_status != InterviewStatus::paused || !m_pausedByDisconnect) {
        return;
    }
    m_pausedByDisconnect = false;
    if (payload.interviewId) {
        logInfo(QStringLiteral("[Interview] Session resumed with active interview — auto-resuming audio"));
        resumeInterview();
    } else if (!m_interviewId.isEmpty()) {
        logInfo(QStringLiteral(
            "[Interview] Session resumed but server lost interview — re-sending interview_id"));
        restartInterviewOnServer();
    } else {
        logInfo(QStringLiteral("[Interview] Session resumed, no local interview active"));
    }
}

void InterviewViewModel::handleSessionFresh()
{
    if (!m_pausedByDisconnect) {
        return;
    }
    m_pausedByDisconnect = false;
    if (!m_interviewId.isEmpty()) {
        logInfo(QStringLiteral(
            "[Interview] Fresh session after disconnect — re-sending interview_id to restart"));
        restartInterviewOnServer();
    } else {
        logInfo(QStringLiteral("[Interview] Fresh session after disconnect, no local interview active"));
    }
}

void InterviewViewModel::handleSessionNotFound(const QString &reason)
{
    if (!m_pausedByDisconnect) {
        return;
    }
    if (reason.contains(QStringLiteral("failed"))) {
        m_pausedByDisconnect = false;
        stopCaptures();
        setStatus(InterviewStatus::paused);
        logInfo(QStringLiteral("[Interview] Session recovery failed — staying paused"));
    } else {
        logInfo(QStringLiteral("[Interview] Session not found — waiting for recovery re-bind"));
    }
}

void InterviewViewModel::handleChatComplete()
{
    if (m_status != InterviewStatus::waitingForQuestions) {
        return;
    }
    QPointer<InterviewViewModel> self(this);
    const quint64 submission = m_submission;
    m_timing.schedule(chatDoneGrace, this, [self, submission] {
        if (self && self->m_submission == submission &&
            self->m_status == InterviewStatus::waitingForQuestions) {
            self->setInterviewId(QString());
            self->setStatus(InterviewStatus::idle);
        }
    });
}

// ---- start -----------------------------------------------------------------

void InterviewViewModel::startInterviewWithId()
{
    const QString id = m_interviewId.trimmed();
    if (id.isEmpty()) {
        return;
    }
    logInfo(QStringLiteral("[Interview] Start interview with ID: %1").arg(id));
    switch (m_permissions.microphoneAuthorization()) {
    case MicrophoneAuthorization::denied:
    case MicrophoneAuthorization::restricted:
        m_systemSettings.openPrivacyPane(SystemSettings::privacyMicrophone);
        setStatus(InterviewStatus::error);
        setErrorMessage(QStringLiteral("Microphone access required. Open System Settings to allow."));
        return;
    case MicrophoneAuthorization::notDetermined:
        (void)requestMicrophoneThenBegin(this, id);
        return;
    case MicrophoneAuthorization::authorized:
        beginInterviewSubmission(id);
        return;
    }
}

QCoro::Task<> InterviewViewModel::requestMicrophoneThenBegin(QPointer<InterviewViewModel> self, QString id)
{
    bool granted = false;
    try {
        granted = co_await self->m_permissions.requestMicrophoneAccess();
    } catch (...) {
        granted = false;
    }
    if (!self) {
        co_return;
    }
    if (granted) {
        self->beginInterviewSubmission(id);
        co_return;
    }
    self->m_systemSettings.openPrivacyPane(SystemSettings::privacyMicrophone);
    self->setStatus(InterviewStatus::error);
    self->setErrorMessage(QStringLiteral("Microphone access required"));
}

void InterviewViewModel::beginInterviewSubmission(const QString &id)
{
    ++m_submission;
    setInterviewId(id);
    setStatus(InterviewStatus::waitingForQuestions);
    if (m_chatSubmitHandler) {
        m_chatSubmitHandler(chatSentencePrefix + id);
    }
}

quint64 InterviewViewModel::nextGeneration()
{
    return ++m_generation;
}

void InterviewViewModel::beginAudioCapture()
{
    setStatus(InterviewStatus::startingAudio);
    logInfo(QStringLiteral("[Interview] beginAudioCapture for interview %1").arg(m_interviewId));
    (void)runBeginAudioCapture(this, nextGeneration());
}

QCoro::Task<> InterviewViewModel::runBeginAudioCapture(QPointer<InterviewViewModel> self, quint64 generation)
{
    QPointer<WebSocketService> webSocket(&self->m_webSocket);
    std::exception_ptr failure;
    try {
        co_await webSocket->send(WSCommand::interviewId(self->m_interviewId));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->isCurrent(generation)) {
        co_return;
    }
    if (failure) {
        const QString description = describeError(failure);
        logWarning(QStringLiteral("[Interview] Failed to send interview_id: %1").arg(description));
        self->setErrorMessage(QStringLiteral("Could not start interview: ") + description);
        self->setStatus(InterviewStatus::error);
        co_return;
    }
    logInfo(QStringLiteral("[Interview] Sent interview_id: %1").arg(self->m_interviewId));
    co_await startAudioPipeline(self, generation);
}

QCoro::Task<> InterviewViewModel::startAudioPipeline(QPointer<InterviewViewModel> self, quint64 generation)
{
    QPointer<AudioCaptureService> audio(&self->m_audioCapture);
    bool microphoneOk = false;
    bool systemOk = false;

    std::exception_ptr failure;
    try {
        co_await audio->startMicrophoneCapture();
        microphoneOk = true;
        logInfo(QStringLiteral("[Interview] Microphone capture started (interviewer stream 0x00)"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logWarning(QStringLiteral("[Interview] Microphone capture failed: %1").arg(describeError(failure)));
        failure = nullptr;
    }
    if (!self || !audio || !self->isCurrent(generation)) {
        stopOvertakenCaptures(self, audio, microphoneOk, false);
        co_return;
    }

    try {
        co_await audio->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard());
        systemOk = true;
        logInfo(QStringLiteral("[Interview] System audio capture started (candidate stream 0x01)"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logWarning(QStringLiteral("[Interview] System audio capture failed: %1 — mic-only mode")
                       .arg(describeError(failure)));
    }
    if (!self || !audio || !self->isCurrent(generation)) {
        stopOvertakenCaptures(self, audio, microphoneOk, systemOk);
        co_return;
    }

    self->m_flagsBeforeSoundServerLost.reset();
    self->setAudioUnavailable(!(microphoneOk || systemOk));
    self->setMicrophoneFallbackActive(microphoneOk && !systemOk);
    self->setErrorMessage(self->m_audioUnavailable ? std::optional<QString>(noAudioText) : std::nullopt);
    self->setStatus(InterviewStatus::streaming);
    self->startForwardingAudioToWebSocket();
    if (audio->isInterrupted()) {
        self->showAudioInterrupted();
    }
}

void InterviewViewModel::stopOvertakenCaptures(QPointer<InterviewViewModel> self,
                                               QPointer<AudioCaptureService> audio, bool microphoneStarted,
                                               bool systemStarted)
{
    if (!audio) {
        return;
    }
    // A newer start runs or has run: the captures are its own now.
    if (self &&
        (self->m_status == InterviewStatus::startingAudio || self->m_status == InterviewStatus::streaming)) {
        return;
    }
    if (microphoneStarted || systemStarted) {
        logInfo(QStringLiteral("[Interview] Audio start overtaken — stopping the captures it started"));
    }
    if (microphoneStarted) {
        audio->stopMicrophoneCapture();
    }
    if (systemStarted) {
        audio->stopSystemCapture();
    }
}

void InterviewViewModel::stopCaptures()
{
    // Whatever start is still under way is overtaken by this stop.
    nextGeneration();
    m_flagsBeforeSoundServerLost.reset();
    m_audioCapture.stopMicrophoneCapture();
    m_audioCapture.stopSystemCapture();
}

void InterviewViewModel::retrySystemAudioCapture()
{
    if (m_status != InterviewStatus::streaming || !(m_audioUnavailable || m_microphoneFallbackActive)) {
        return;
    }
    // While the sound server is away the captures wait for it: try it now
    // rather than stopping them.
    if (m_audioCapture.isInterrupted()) {
        m_audioCapture.reconnectNow();
        return;
    }
    setStatus(InterviewStatus::startingAudio);
    (void)runRetry(this, nextGeneration());
}

QCoro::Task<> InterviewViewModel::runRetry(QPointer<InterviewViewModel> self, quint64 generation)
{
    QPointer<AudioCaptureService> audio(&self->m_audioCapture);
    audio->stopSystemCapture();
    bool systemFailed = false;
    std::exception_ptr failure;
    try {
        co_await audio->startCapture(AudioCaptureMode::rawStreaming, VadConfig::standard());
        logInfo(QStringLiteral("[Interview] Retry: system audio started"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        systemFailed = true;
        logWarning(
            QStringLiteral("[Interview] Retry: system audio still failed — %1").arg(describeError(failure)));
        failure = nullptr;
    }
    if (!self || !audio || !self->isCurrent(generation)) {
        stopOvertakenCaptures(self, audio, false, !systemFailed);
        co_return;
    }

    bool microphoneOk = true;
    bool microphoneStarted = false;
    if (!audio->isMicCapturing()) {
        try {
            co_await audio->startMicrophoneCapture();
            microphoneStarted = true;
            logInfo(QStringLiteral("[Interview] Retry: mic restarted"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            microphoneOk = false;
            logWarning(QStringLiteral("[Interview] Retry: mic failed — %1").arg(describeError(failure)));
        }
    }
    if (!self || !audio || !self->isCurrent(generation)) {
        stopOvertakenCaptures(self, audio, microphoneStarted, !systemFailed);
        co_return;
    }

    self->m_flagsBeforeSoundServerLost.reset();
    self->setAudioUnavailable(systemFailed && !microphoneOk);
    self->setMicrophoneFallbackActive(systemFailed && microphoneOk);
    self->setErrorMessage(self->m_audioUnavailable ? std::optional<QString>(noAudioOnRetryText)
                                                   : std::nullopt);
    self->setStatus(InterviewStatus::streaming);
    self->startForwardingAudioToWebSocket();
    if (audio->isInterrupted()) {
        self->showAudioInterrupted();
    }
}

// ---- pause, resume, stop ---------------------------------------------------

void InterviewViewModel::pauseInterview()
{
    if (m_status != InterviewStatus::streaming) {
        return;
    }
    stopForwardingAudio();
    stopCaptures();
    setStatus(InterviewStatus::paused);
}

void InterviewViewModel::resumeInterview()
{
    if (m_status != InterviewStatus::paused) {
        return;
    }
    logInfo(QStringLiteral("[Interview] Resuming — restarting audio pipeline"));
    setStatus(InterviewStatus::startingAudio);
    (void)startAudioPipeline(this, nextGeneration());
}

void InterviewViewModel::stopInterview()
{
    setShowStopDialog(false);
    stopForwardingAudio();
    stopCaptures();
    (void)sendDropping(&m_webSocket, WSCommand::endInterview());
    setStatus(InterviewStatus::idle);
    setQuestions({});
    setInterviewPlan({});
    setActivePlanTopicIndex(0);
    setInterviewId(QString());
    setAudioUnavailable(false);
    setMicrophoneFallbackActive(false);
    setFollowUpsEnabled(false);
    setEnglishAssessmentEnabled(false);
    setErrorMessage(std::nullopt);
    setActiveQuestionIndex(0);
    if (m_onInterviewEnded) {
        m_onInterviewEnded();
    }
}

// ---- recovery --------------------------------------------------------------

void InterviewViewModel::restartInterviewOnServer()
{
    if (m_interviewId.isEmpty()) {
        return;
    }
    setStatus(InterviewStatus::startingAudio);
    logInfo(QStringLiteral("[Interview] Restarting interview %1 on server").arg(m_interviewId));
    (void)runRestartOnServer(this, nextGeneration());
}

QCoro::Task<> InterviewViewModel::runRestartOnServer(QPointer<InterviewViewModel> self, quint64 generation)
{
    QPointer<WebSocketService> webSocket(&self->m_webSocket);
    std::exception_ptr failure;
    try {
        co_await webSocket->send(WSCommand::interviewId(self->m_interviewId));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->isCurrent(generation)) {
        co_return;
    }
    if (failure) {
        logWarning(
            QStringLiteral("[Interview] Failed to re-send interview_id: %1").arg(describeError(failure)));
        self->setStatus(InterviewStatus::paused);
        co_return;
    }
    logInfo(QStringLiteral("[Interview] Re-sent interview_id: %1").arg(self->m_interviewId));
    if (self->followUpsEnabled()) {
        co_await sendDropping(webSocket, WSCommand::setFollowUps(true));
    }
    if (self && self->englishAssessmentEnabled()) {
        co_await sendDropping(webSocket, WSCommand::setEnglishAssessment(true));
    }
    if (!self || !self->isCurrent(generation)) {
        co_return;
    }
    co_await startAudioPipeline(self, generation);
}

// ---- forwarding ------------------------------------------------------------

void InterviewViewModel::startForwardingAudioToWebSocket()
{
    stopForwardingAudio();
    if (m_systemAudioViewModel) {
        m_systemAudioViewModel->setInterviewOwnsAudio(true);
    }
    m_forwarder.start();
}

void InterviewViewModel::stopForwardingAudio()
{
    m_forwarder.stop();
    if (m_systemAudioViewModel) {
        m_systemAudioViewModel->setInterviewOwnsAudio(false);
    }
}

QCoro::Task<> InterviewViewModel::sendDropping(QPointer<WebSocketService> webSocket, WSCommand command)
{
    try {
        if (webSocket) {
            co_await webSocket->send(std::move(command));
        }
    } catch (...) {
        // The user need not see these.
    }
}

void InterviewViewModel::triggerManualStop()
{
    (void)sendManualStop();
}

QCoro::Task<> InterviewViewModel::sendManualStop()
{
    if (!manualModeActive()) {
        logInfo(
            QStringLiteral("[Interview] manual: sendManualStop ignored (manual mode inactive — toggle off or "
                           "not in Assessment mode)"));
        co_return;
    }
    if (!m_webSocket.isConnected()) {
        logInfo(QStringLiteral("[Interview] manual: sendManualStop ignored (ws disconnected)"));
        co_return;
    }
    const qint64 at = currentTimeMillis();
    QPointer<WebSocketService> webSocket(&m_webSocket);
    std::exception_ptr failure;
    try {
        co_await webSocket->sendCandidateSpeechStop(at);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logWarning(QStringLiteral("[Interview] manual: sendCandidateSpeechStop failed: %1")
                       .arg(describeError(failure)));
    } else {
        logInfo(QStringLiteral("[Interview] manual: sent candidate_speech_stop at=%1").arg(at));
    }
}

// ---- modes and questions ---------------------------------------------------

void InterviewViewModel::toggleFollowUps()
{
    setFollowUpsEnabled(!m_followUpsEnabled);
    (void)sendDropping(&m_webSocket, WSCommand::setFollowUps(m_followUpsEnabled));
}

void InterviewViewModel::toggleEnglishAssessment()
{
    setEnglishAssessmentEnabled(!m_englishAssessmentEnabled);
    (void)sendDropping(&m_webSocket, WSCommand::setEnglishAssessment(m_englishAssessmentEnabled));
}

void InterviewViewModel::selectMode(InterviewMode mode)
{
    const QList<InterviewModeToggle> toggles =
        modeToggles(mode, m_followUpsEnabled, m_englishAssessmentEnabled);
    for (const InterviewModeToggle toggle : toggles) {
        if (toggle == InterviewModeToggle::followUps) {
            toggleFollowUps();
        } else {
            toggleEnglishAssessment();
        }
    }
}

void InterviewViewModel::nextQuestion()
{
    if (m_activeQuestionIndex < m_questions.size() - 1) {
        setActiveQuestionIndex(m_activeQuestionIndex + 1);
        sendActiveQuestion();
    }
}

void InterviewViewModel::previousQuestion()
{
    if (m_activeQuestionIndex >= 1) {
        setActiveQuestionIndex(m_activeQuestionIndex - 1);
        sendActiveQuestion();
    }
}

void InterviewViewModel::sendActiveQuestion()
{
    if (m_activeQuestionIndex < 0 || m_activeQuestionIndex >= m_questions.size()) {
        return;
    }
    // The text as received: only the display is tidied.
    (void)sendDropping(&m_webSocket,
                       WSCommand::activeQuestion(m_questions.at(m_activeQuestionIndex).question()));
}
