#include "standins/ScriptedBackend.h"

#include "standins/FakeBackend.h"

#include <QJsonArray>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcStandIns, "kestro.standins")

using namespace std::chrono_literals;

namespace {

const QString startSentence = QStringLiteral("I want to start interview with id ");

QJsonObject typed(const QString &type)
{
    return QJsonObject{{QStringLiteral("type"), type}};
}

QJsonObject typed(const QString &type, const QString &member, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("type"), type}, {member, value}};
}

QString shortened(const QString &text, qsizetype length = 60)
{
    const QString line = text.simplified();
    return line.size() <= length ? line : line.left(length - 3) + QStringLiteral("...");
}

// The sample rate of the WAV file behind the stream byte; 0 when the frame
// is too short to carry a header.
quint32 frameSampleRate(const QByteArray &frame)
{
    return frame.size() >= 1 + 44 ? qFromLittleEndian<quint32>(frame.constData() + 1 + 24) : 0;
}

} // namespace

ScriptedBackend::ScriptedBackend(FakeBackend &backend, StandInTiming timing, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_timing(timing)
    , m_random(QRandomGenerator::global()->generate())
{
    connect(&m_backend, &FakeBackend::confirmationSent, this, &ScriptedBackend::onConfirmation);
    connect(&m_backend, &FakeBackend::textReceived, this, &ScriptedBackend::onText);
    connect(&m_backend, &FakeBackend::binaryReceived, this, &ScriptedBackend::onBinary);
    connect(&m_backend, &FakeBackend::connectionClosed, this, &ScriptedBackend::onClosed);
}

ScriptedBackend::~ScriptedBackend() = default;

ScriptedBackend::Session &ScriptedBackend::sessionFor(const QString &id)
{
    std::unique_ptr<Session> &slot = m_sessions[id];
    if (!slot) {
        slot = std::make_unique<Session>();
        Session *session = slot.get();
        session->number = static_cast<int>(m_sessions.size());
        session->id = id;
        session->sendTimer.setSingleShot(true);
        session->assessmentTimer.setSingleShot(true);
        connect(&session->sendTimer, &QTimer::timeout, this, [this, session] { sendNext(*session); });
        connect(&session->assessmentTimer, &QTimer::timeout, this,
                [this, session] { onAssessmentTimer(*session); });
    }
    return *slot;
}

ScriptedBackend::Session *ScriptedBackend::sessionOf(int connection)
{
    const QString id = m_backend.sessionOf(connection);
    if (id.isEmpty()) {
        return nullptr;
    }
    return &sessionFor(id);
}

void ScriptedBackend::onConfirmation(int connection)
{
    Session *session = sessionOf(connection);
    if (session == nullptr) {
        return;
    }
    session->connection = connection;
    if (session->interview) {
        qCInfo(lcStandIns).noquote() << QStringLiteral(
                                            "[Backend] session %1 back on connection %2: interview "
                                            "%3 goes on")
                                            .arg(session->number)
                                            .arg(connection)
                                            .arg(session->interview->id.toString(QUuid::WithoutBraces));
    } else {
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] session %1 confirmed on connection %2")
                                            .arg(session->number)
                                            .arg(connection);
    }
    pump(*session);
}

void ScriptedBackend::onClosed(int connection)
{
    for (auto &[id, session] : m_sessions) {
        if (session->connection == connection) {
            session->connection = 0;
            session->sendTimer.stop();
            qCInfo(lcStandIns).noquote()
                << QStringLiteral("[Backend] connection %1 closed%2")
                       .arg(connection)
                       .arg(session->interview ? QStringLiteral(": the interview waits for a reconnect")
                                               : QString());
        }
    }
}

void ScriptedBackend::onText(int connection, const QJsonObject &message)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("set_session")) {
        return; // confirmed (or refused) by the FakeBackend itself
    }
    Session *session = sessionOf(connection);
    if (session == nullptr) {
        qCInfo(lcStandIns).noquote() << QStringLiteral(
                                            "[Backend] \"%1\" before set_session on connection %2: refused")
                                            .arg(shortened(type, 40), QString::number(connection));
        (void)m_backend.sendMessageTo(connection, typed(QStringLiteral("error"), QStringLiteral("message"),
                                                        QStringLiteral("Send set_session first")));
        return;
    }
    const bool enabled = message.value(QStringLiteral("enabled")).toBool();
    if (type == QLatin1String("chat")) {
        handleChat(*session, message.value(QStringLiteral("message")).toString());
    } else if (type == QLatin1String("interview_id")) {
        handleInterviewId(*session, connection, message.value(QStringLiteral("id")).toString());
    } else if (type == QLatin1String("set_follow_ups")) {
        handleFollowUps(*session, enabled);
    } else if (type == QLatin1String("set_english_assessment")) {
        session->english = enabled;
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] English assessment %1")
                                            .arg(enabled ? QStringLiteral("on") : QStringLiteral("off"));
        (void)m_backend.sendMessageTo(connection, QJsonObject{{QStringLiteral("type"), type},
                                                              {QStringLiteral("enabled"), enabled},
                                                              {QStringLiteral("session_id"), session->id}});
    } else if (type == QLatin1String("active_question")) {
        session->activeQuestion = message.value(QStringLiteral("question")).toString().left(2000);
        qCInfo(lcStandIns).noquote()
            << QStringLiteral("[Backend] question on screen: %1").arg(shortened(session->activeQuestion));
    } else if (type == QLatin1String("candidate_speech_start")) {
        if (session->interview) {
            sendNow(*session, typed(QStringLiteral("candidate_speaking")));
        }
    } else if (type == QLatin1String("candidate_speech_stop")) {
        if (session->interview) {
            sendNow(*session, typed(QStringLiteral("candidate_stopped_speaking")));
            trigger(*session, QStringLiteral("end of speech"));
        }
    } else if (type == QLatin1String("end_interview")) {
        handleEnd(*session); // the FakeBackend has acknowledged it
    } else {
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] ignored \"%1\"").arg(shortened(type, 40));
    }
}

void ScriptedBackend::onBinary(int connection, const QByteArray &frame)
{
    Session *session = sessionOf(connection);
    if (session == nullptr || !session->interview || frame.isEmpty()) {
        return;
    }
    const bool system = frame.at(0) == 1;
    quint64 &count = system ? session->systemFrames : session->microphoneFrames;
    if (++count == 1) {
        const QString fault = FakeBackend::checkFrame(frame);
        qCInfo(lcStandIns).noquote()
            << QStringLiteral("[Backend] %1 audio arrives (%2)")
                   .arg(system ? QStringLiteral("system") : QStringLiteral("microphone"),
                        fault.isEmpty() ? QStringLiteral("%1 Hz mono WAV").arg(frameSampleRate(frame))
                                        : fault);
    }
    session->framesSeen = true;
    session->sinceFrame.restart();
    if (session->holding) {
        session->holding = false;
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] audio flows again: assessments go on");
    }
}

void ScriptedBackend::handleChat(Session &session, const QString &text)
{
    if (!text.startsWith(startSentence)) {
        queueStage(session, QStringLiteral("analyzing"), m_timing.stageDelay);
        queueStage(session, QStringLiteral("generating"), m_timing.stageDelay);
        queueStream(session, QStringLiteral("chat_chunk"), StandIn::chatGuidance());
        enqueue(session, chunkDelay(), typed(QStringLiteral("chat_done")));
        return;
    }
    const QString identifier = text.mid(startSentence.size()).trimmed();
    const std::optional<QUuid> id = StandIn::parseVersion4(identifier);
    if (id && session.interview) {
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] interview %1 replaced by a new start")
                                            .arg(session.interview->id.toString(QUuid::WithoutBraces));
        handleEnd(session);
    }
    queueStage(session, QStringLiteral("analyzing"), m_timing.stageDelay);
    if (!id) {
        qCInfo(lcStandIns).noquote()
            << QStringLiteral("[Backend] no interview with the identifier \"%1\"").arg(shortened(identifier));
        queueStream(session, QStringLiteral("chat_chunk"), StandIn::unknownInterviewGuidance(identifier));
        enqueue(session, chunkDelay(), typed(QStringLiteral("chat_done")));
        return;
    }
    const StandIn::Interview interview = StandIn::interviewFor(*id);
    qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] interview %1 requested: %2, %3 topics as %4")
                                        .arg(id->toString(QUuid::WithoutBraces), interview.role)
                                        .arg(interview.topics.size())
                                        .arg(interview.planForm ? QStringLiteral("an interview plan")
                                                                : QStringLiteral("questions with reasons"));
    queueStage(session, QStringLiteral("processing_questions"), m_timing.stageDelay);
    queueStream(session, QStringLiteral("chat_chunk"), StandIn::readyGuidance(interview));
    if (interview.planForm) {
        enqueue(session, m_timing.stageDelay,
                typed(QStringLiteral("chat_interview_plan"), QStringLiteral("plan"),
                      StandIn::planObject(interview)));
    } else {
        enqueue(session, m_timing.stageDelay,
                typed(QStringLiteral("chat_questions"), QStringLiteral("questions"),
                      StandIn::questionsObject(interview)));
    }
    enqueue(session, chunkDelay(), typed(QStringLiteral("chat_done")));
}

void ScriptedBackend::handleInterviewId(Session &session, int connection, const QString &identifier)
{
    const std::optional<QUuid> id = StandIn::parseVersion4(identifier);
    if (!id) {
        qCInfo(lcStandIns).noquote()
            << QStringLiteral("[Backend] interview_id names no interview: \"%1\"").arg(shortened(identifier));
        (void)m_backend.sendMessageTo(connection, typed(QStringLiteral("error"), QStringLiteral("message"),
                                                        QStringLiteral("Unknown interview id")));
        return;
    }
    if (session.interview && session.interview->id == *id) {
        qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] interview %1 announced again")
                                            .arg(id->toString(QUuid::WithoutBraces));
        return;
    }
    if (session.interview) {
        handleEnd(session);
    }
    session.interview = StandIn::interviewFor(*id);
    session.activeQuestion.clear();
    session.topicCursor = 0;
    session.questionCursor = 0;
    session.rounds = 0;
    session.framesSeen = false;
    session.holding = false;
    session.microphoneFrames = 0;
    session.systemFrames = 0;
    qCInfo(lcStandIns).noquote()
        << QStringLiteral("[Backend] interview %1 running").arg(id->toString(QUuid::WithoutBraces));
    if (!session.interview->planForm) {
        enqueue(session, m_timing.activeQuestionRequest, typed(QStringLiteral("request_active_question")));
    }
    if (session.followUps && !session.english) {
        queueFollowUps(session, session.interview->script(topicFor(session)));
    }
    armAssessmentTimer(session, m_timing.firstAssessment);
}

void ScriptedBackend::handleFollowUps(Session &session, bool enabled)
{
    const bool changed = session.followUps != enabled;
    session.followUps = enabled;
    qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] follow-up questions %1")
                                        .arg(enabled ? QStringLiteral("on") : QStringLiteral("off"));
    // Switching to Assessment mode brings follow-ups about where the
    // interview stands at once, not only after the next answer.
    if (changed && enabled && session.interview && !session.english) {
        queueFollowUps(session, session.interview->script(topicFor(session)));
    }
}

void ScriptedBackend::handleEnd(Session &session)
{
    // Also a start that is still being answered ends here.
    dropQueue(session);
    if (!session.interview) {
        return;
    }
    qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] interview %1 ended after %2 assessments")
                                        .arg(session.interview->id.toString(QUuid::WithoutBraces))
                                        .arg(session.rounds);
    session.assessmentTimer.stop();
    session.interview.reset();
    session.followUps = false;
    session.english = false;
    session.activeQuestion.clear();
}

void ScriptedBackend::trigger(Session &session, const QString &reason)
{
    if (!session.interview) {
        return;
    }
    if (session.roundQueued) {
        // One more round after the one under way, however many ends of
        // speech come meanwhile.
        session.triggerPending = true;
        return;
    }
    queueRound(session, reason);
}

void ScriptedBackend::queueRound(Session &session, const QString &reason)
{
    session.roundQueued = true;
    session.assessmentTimer.stop();
    ++session.rounds;
    const int topic = topicFor(session);
    const StandIn::TopicScript &script = session.interview->script(topic);
    const QString question =
        session.activeQuestion.isEmpty() ? plannedQuestion(session) : session.activeQuestion;
    qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] assessment %1 (%2): %3")
                                        .arg(session.rounds)
                                        .arg(reason)
                                        .arg(session.english ? QStringLiteral("English") : script.name);

    // Where the interview goes after this answer: the next planned question,
    // or, while a question of the list is on screen, the topic after its own.
    int next = topic + 1;
    if (session.activeQuestion.isEmpty()) {
        advanceCursor(session);
        next = topicFor(session);
    }
    const QString nextTopic = next != topic && next < session.interview->topics.size()
                                  ? session.interview->script(next).name
                                  : QString();

    queueStage(session, QStringLiteral("assessing"), m_timing.stageDelay);
    queueStream(session, QStringLiteral("assessment_chunk"),
                session.english ? StandIn::englishAssessment(question, m_random)
                                : StandIn::topicAssessment(script, question, nextTopic, m_random));
    enqueue(session, chunkDelay(), typed(QStringLiteral("assessment_done")));
    if (session.followUps && !session.english) {
        queueFollowUps(session, script);
    } else {
        queueStage(session, QStringLiteral("generating"), m_timing.stageDelay);
        queueStream(session, QStringLiteral("chat_chunk"),
                    StandIn::interviewGuidance(nextTopic, session.english, m_random));
        enqueue(session, chunkDelay(), typed(QStringLiteral("chat_done")));
    }
    enqueueRoundEnd(session);
}

void ScriptedBackend::queueFollowUps(Session &session, const StandIn::TopicScript &topic)
{
    queueStage(session, QStringLiteral("processing_questions"), m_timing.stageDelay);
    enqueue(session, m_timing.stageDelay,
            typed(QStringLiteral("chat_questions"), QStringLiteral("questions"),
                  StandIn::followUpsObject(topic, m_random)));
    // The list on screen starts again at its first question: which one is
    // it?
    enqueue(session, m_timing.stageDelay, typed(QStringLiteral("request_active_question")));
}

void ScriptedBackend::finishRound(Session &session)
{
    session.roundQueued = false;
    if (session.triggerPending) {
        session.triggerPending = false;
        queueRound(session, QStringLiteral("end of speech meanwhile"));
        return;
    }
    armAssessmentTimer(session, nextInterval());
}

void ScriptedBackend::onAssessmentTimer(Session &session)
{
    if (!session.interview) {
        return;
    }
    if (session.connection == 0) {
        armAssessmentTimer(session, nextInterval());
        return;
    }
    // No audio at all (a machine without a sound server) still gets its
    // assessments; audio that stopped means a pause.
    if (session.framesSeen && session.sinceFrame.elapsed() > m_timing.audioSilence.count()) {
        if (!session.holding) {
            session.holding = true;
            qCInfo(lcStandIns).noquote() << QStringLiteral("[Backend] no audio for a while (paused?): "
                                                           "assessments wait for it");
        }
        armAssessmentTimer(session, m_timing.firstAssessment);
        return;
    }
    trigger(session, QStringLiteral("timer"));
}

void ScriptedBackend::armAssessmentTimer(Session &session, std::chrono::milliseconds delay)
{
    session.assessmentTimer.start(delay);
}

std::chrono::milliseconds ScriptedBackend::nextInterval()
{
    const auto span = m_timing.assessmentIntervalMax - m_timing.assessmentIntervalMin;
    return m_timing.assessmentIntervalMin +
           std::chrono::milliseconds(
               span.count() > 0 ? m_random.bounded(static_cast<quint32>(span.count() + 1)) : 0);
}

std::chrono::milliseconds ScriptedBackend::chunkDelay()
{
    const auto span = m_timing.chunkIntervalMax - m_timing.chunkIntervalMin;
    return m_timing.chunkIntervalMin +
           std::chrono::milliseconds(
               span.count() > 0 ? m_random.bounded(static_cast<quint32>(span.count() + 1)) : 0);
}

int ScriptedBackend::topicFor(const Session &session) const
{
    const StandIn::Interview &interview = *session.interview;
    if (!session.activeQuestion.isEmpty()) {
        for (int topic = 0; topic < interview.topics.size(); ++topic) {
            const StandIn::TopicScript &script = interview.script(topic);
            for (const QList<StandIn::Question> *list : {&script.questions, &script.followUps}) {
                for (const StandIn::Question &question : *list) {
                    if (question.text == session.activeQuestion) {
                        return topic;
                    }
                }
            }
        }
    }
    return session.topicCursor % static_cast<int>(interview.topics.size());
}

QString ScriptedBackend::plannedQuestion(const Session &session) const
{
    const StandIn::PlannedTopic &topic = session.interview->topics.at(topicFor(session));
    return topic.questions.value(session.questionCursor % static_cast<int>(topic.questions.size())).text;
}

void ScriptedBackend::advanceCursor(Session &session)
{
    const StandIn::PlannedTopic &topic = session.interview->topics.at(
        session.topicCursor % static_cast<int>(session.interview->topics.size()));
    if (++session.questionCursor >= topic.questions.size()) {
        session.questionCursor = 0;
        ++session.topicCursor;
    }
}

void ScriptedBackend::queueStage(Session &session, const QString &stage, std::chrono::milliseconds delay)
{
    enqueue(session, delay, typed(QStringLiteral("processing_status"), QStringLiteral("stage"), stage));
}

void ScriptedBackend::queueStream(Session &session, const QString &type, const QString &text)
{
    bool first = true;
    for (const QString &piece : StandIn::chunked(text, m_random)) {
        enqueue(session, first ? m_timing.stageDelay : chunkDelay(),
                typed(type, QStringLiteral("text"), piece));
        first = false;
    }
}

void ScriptedBackend::enqueue(Session &session, std::chrono::milliseconds delay, QJsonObject message)
{
    session.queue.append(Step{Step::Kind::send, delay, std::move(message)});
    pump(session);
}

void ScriptedBackend::enqueueRoundEnd(Session &session)
{
    session.queue.append(Step{Step::Kind::roundEnd, 0ms, {}});
    pump(session);
}

void ScriptedBackend::dropQueue(Session &session)
{
    session.queue.clear();
    session.sendTimer.stop();
    session.roundQueued = false;
    session.triggerPending = false;
    if (session.assessmentOpen) {
        sendNow(session, typed(QStringLiteral("assessment_done")));
    }
    if (session.chatOpen) {
        sendNow(session, typed(QStringLiteral("chat_done")));
    }
    session.assessmentOpen = false;
    session.chatOpen = false;
}

void ScriptedBackend::pump(Session &session)
{
    if (session.sendTimer.isActive() || session.queue.isEmpty() || session.connection == 0) {
        return;
    }
    session.sendTimer.start(session.queue.constFirst().delay);
}

void ScriptedBackend::sendNext(Session &session)
{
    if (session.queue.isEmpty() || session.connection == 0) {
        return;
    }
    const Step step = session.queue.takeFirst();
    if (step.kind == Step::Kind::roundEnd) {
        finishRound(session);
    } else if (m_backend.sendMessageTo(session.connection, step.message)) {
        noteSent(session, step.message.value(QStringLiteral("type")).toString());
    } else {
        // The socket went away before its close reached us: hold the step
        // for the next connection.
        session.queue.prepend(step);
        session.connection = 0;
        return;
    }
    pump(session);
}

void ScriptedBackend::sendNow(Session &session, const QJsonObject &message)
{
    if (session.connection != 0 && m_backend.sendMessageTo(session.connection, message)) {
        noteSent(session, message.value(QStringLiteral("type")).toString());
    }
}

void ScriptedBackend::noteSent(Session &session, const QString &type)
{
    if (type == QLatin1String("assessment_chunk")) {
        session.assessmentOpen = true;
    } else if (type == QLatin1String("assessment_done")) {
        session.assessmentOpen = false;
    } else if (type == QLatin1String("chat_chunk")) {
        session.chatOpen = true;
    } else if (type == QLatin1String("chat_done")) {
        session.chatOpen = false;
    }
}
