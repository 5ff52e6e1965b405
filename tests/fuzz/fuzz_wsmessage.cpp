// WebSocket server messages: every text frame gives at most one event, the one
// its "type" names, with the member it carries.
#include "Services/WebSocketService.h"
#include "fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QVariant>

FUZZ_SETUP

namespace {

struct Event
{
    QString name;
    QVariant payload;
};

// The event a frame must give, worked out from the frame alone: the name, and
// the payload when the event carries one. Nothing when no event may come.
std::optional<Event> expectedEvent(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject message = document.object();
    const QJsonValue type = message.value(QStringLiteral("type"));
    if (!type.isString()) {
        return std::nullopt;
    }
    const QString name = type.toString();
    const auto member = [&](const char *key, QJsonValue::Type kind) -> std::optional<Event> {
        const QJsonValue value = message.value(QLatin1String(key));
        if (value.type() != kind) {
            return std::nullopt;
        }
        return Event{name, value.toVariant()};
    };
    if (name == QLatin1String("chat_chunk") || name == QLatin1String("assessment_chunk")) {
        return member("text", QJsonValue::String);
    }
    if (name == QLatin1String("processing_status")) {
        return member("stage", QJsonValue::String);
    }
    if (name == QLatin1String("chat_questions")) {
        return member("questions", QJsonValue::Object);
    }
    if (name == QLatin1String("chat_interview_plan")) {
        return member("plan", QJsonValue::Object);
    }
    if (name == QLatin1String("assessment_done") || name == QLatin1String("assessment")) {
        return Event{QStringLiteral("assessment"), message.toVariantMap()};
    }
    for (const char *bare :
         {"session_resumed", "set_session", "chat_done", "end_interview_ack", "request_active_question",
          "candidate_speaking", "candidate_stopped_speaking", "error"}) {
        if (name == QLatin1String(bare)) {
            return Event{name, QVariant()};
        }
    }
    // audio_ack, set_english_assessment and unknown types give nothing.
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    WebSocketService ws;
    QList<Event> events;
    const auto bare = [&events](const char *name) {
        return [&events, name] { events.append(Event{QString::fromLatin1(name), QVariant()}); };
    };
    const auto text1 = [&events](const char *name) {
        return [&events, name](const QString &value) {
            events.append(Event{QString::fromLatin1(name), value});
        };
    };
    const auto object1 = [&events](const char *name) {
        return [&events, name](const QJsonObject &value) {
            events.append(Event{QString::fromLatin1(name), value.toVariantMap()});
        };
    };
    QObject::connect(&ws, &WebSocketService::chatChunk, text1("chat_chunk"));
    QObject::connect(&ws, &WebSocketService::assessmentChunk, text1("assessment_chunk"));
    QObject::connect(&ws, &WebSocketService::processingStatus, text1("processing_status"));
    QObject::connect(&ws, &WebSocketService::interviewQuestions, object1("chat_questions"));
    QObject::connect(&ws, &WebSocketService::interviewPlan, object1("chat_interview_plan"));
    QObject::connect(&ws, &WebSocketService::assessmentComplete, object1("assessment"));
    QObject::connect(&ws, &WebSocketService::sessionResumed, bare("session_resumed"));
    QObject::connect(&ws, &WebSocketService::sessionFresh, bare("set_session"));
    QObject::connect(&ws, &WebSocketService::chatComplete, bare("chat_done"));
    QObject::connect(&ws, &WebSocketService::endInterviewAck, bare("end_interview_ack"));
    QObject::connect(&ws, &WebSocketService::requestActiveQuestion, bare("request_active_question"));
    QObject::connect(&ws, &WebSocketService::candidateSpeaking, bare("candidate_speaking"));
    QObject::connect(&ws, &WebSocketService::candidateStoppedSpeaking, bare("candidate_stopped_speaking"));
    QObject::connect(&ws, &WebSocketService::wsError, bare("error"));
    QObject::connect(&ws, &WebSocketService::sessionNotFound, bare("error"));
    QObject::connect(&ws, &WebSocketService::disconnected, bare("disconnected"));

    ws.handleTextMessage(text);

    const std::optional<Event> expected = expectedEvent(text);
    FUZZ_CHECK(events.size() == (expected ? 1 : 0));
    if (expected) {
        FUZZ_CHECK(events.first().name == expected->name);
        FUZZ_CHECK(events.first().payload == expected->payload);
    }
    return 0;
}
