#pragma once

#include "standins/InterviewScript.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class FakeBackend;

Q_DECLARE_LOGGING_CATEGORY(lcStandIns)

// How fast the stand-in backend talks; tests make it quick.
struct StandInTiming
{
    // Before each processing stage and before the questions.
    std::chrono::milliseconds stageDelay{450};
    // Between two chunks of a streamed text.
    std::chrono::milliseconds chunkIntervalMin{30};
    std::chrono::milliseconds chunkIntervalMax{60};
    // From the start of an interview to its first assessment.
    std::chrono::milliseconds firstAssessment{4000};
    // Between an assessment and the next one that no speech event asked for.
    std::chrono::milliseconds assessmentIntervalMin{20000};
    std::chrono::milliseconds assessmentIntervalMax{30000};
    // Audio that stops for this long after it flowed means the interviewer
    // paused: no assessment comes until it flows again.
    std::chrono::milliseconds audioSilence{6000};
    // From the start to the request for the question on screen.
    std::chrono::milliseconds activeQuestionRequest{1500};
};

// The interview side of the stand-in backend. The FakeBackend registers the
// machine session, confirms it on each WebSocket and resumes it after a
// reconnect; this answers the rest the way the real backend does: the chat
// sentence that starts an interview with processing stages, a streamed
// guidance, the interview's questions or plan and the end of the answer;
// then, while the interview runs, assessments in small chunks after every
// end of the candidate's speech and on a timer, follow-up questions in
// Assessment mode, assessments of the candidate's English in English mode,
// and short guidance between answers.
//
// What it streams for a session waits while the session has no open
// WebSocket and goes on where it stopped once the session is confirmed on a
// new one. Session identifiers (the machine identity) never reach the log.
class ScriptedBackend : public QObject
{
    Q_OBJECT

public:
    explicit ScriptedBackend(FakeBackend &backend, StandInTiming timing = {}, QObject *parent = nullptr);
    ~ScriptedBackend() override;

    // The choice of texts repeats for a seed (tests); random otherwise.
    void setSeed(quint32 seed) { m_random.seed(seed); }

private:
    struct Step
    {
        enum class Kind {
            send,
            // An assessment round has gone out entirely.
            roundEnd,
        };
        Kind kind = Kind::send;
        std::chrono::milliseconds delay{0};
        QJsonObject message;
    };

    struct Session
    {
        int number = 0;
        QString id;
        // The WebSocket the session is confirmed on; 0 while it has none.
        int connection = 0;
        std::optional<StandIn::Interview> interview;
        bool followUps = false;
        bool english = false;
        QString activeQuestion;
        int topicCursor = 0;
        int questionCursor = 0;
        int rounds = 0;
        bool roundQueued = false;
        bool triggerPending = false;
        // A chunk of this stream went out and its end did not yet.
        bool chatOpen = false;
        bool assessmentOpen = false;
        bool framesSeen = false;
        bool holding = false;
        QElapsedTimer sinceFrame;
        quint64 microphoneFrames = 0;
        quint64 systemFrames = 0;
        QList<Step> queue;
        QTimer sendTimer;
        QTimer assessmentTimer;
    };

    Session &sessionFor(const QString &id);
    // The session the connection announced, or null before it did.
    Session *sessionOf(int connection);

    void onConfirmation(int connection);
    void onText(int connection, const QJsonObject &message);
    void onBinary(int connection, const QByteArray &frame);
    void onClosed(int connection);

    void handleChat(Session &session, const QString &text);
    void handleInterviewId(Session &session, int connection, const QString &id);
    void handleFollowUps(Session &session, bool enabled);
    void handleEnd(Session &session);
    void trigger(Session &session, const QString &reason);
    void queueRound(Session &session, const QString &reason);
    void queueFollowUps(Session &session, const StandIn::TopicScript &topic);
    void finishRound(Session &session);
    void onAssessmentTimer(Session &session);
    void armAssessmentTimer(Session &session, std::chrono::milliseconds delay);
    [[nodiscard]] std::chrono::milliseconds nextInterval();
    [[nodiscard]] std::chrono::milliseconds chunkDelay();
    // The topic an assessment is about: the one of the question on screen
    // when the stand-in knows it, else where the interview stands.
    [[nodiscard]] int topicFor(const Session &session) const;
    [[nodiscard]] QString plannedQuestion(const Session &session) const;
    void advanceCursor(Session &session);

    void queueStage(Session &session, const QString &stage, std::chrono::milliseconds delay);
    void queueStream(Session &session, const QString &type, const QString &text);
    void enqueue(Session &session, std::chrono::milliseconds delay, QJsonObject message);
    void enqueueRoundEnd(Session &session);
    // Drops what is still queued; a stream that is half out gets its end,
    // so that the client's next stream starts afresh.
    void dropQueue(Session &session);
    void pump(Session &session);
    void sendNext(Session &session);
    void sendNow(Session &session, const QJsonObject &message);
    void noteSent(Session &session, const QString &type);

    FakeBackend &m_backend;
    StandInTiming m_timing;
    QRandomGenerator m_random;
    std::map<QString, std::unique_ptr<Session>> m_sessions;
};
