#pragma once

#include "Models/RawValue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

// The text commands the client sends on the backend WebSocket. Each becomes
// one JSON object with a "type" and at most one more member.
class WSCommand
{
public:
    enum class Kind {
        setSession,
        chat,
        interviewId,
        activeQuestion,
        setFollowUps,
        setEnglishAssessment,
        endInterview,
    };

    [[nodiscard]] static WSCommand setSession(QString sessionId);
    [[nodiscard]] static WSCommand chat(QString message);
    [[nodiscard]] static WSCommand interviewId(QString id);
    [[nodiscard]] static WSCommand activeQuestion(QString question);
    [[nodiscard]] static WSCommand setFollowUps(bool enabled);
    [[nodiscard]] static WSCommand setEnglishAssessment(bool enabled);
    [[nodiscard]] static WSCommand endInterview();

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The "type" member.
    [[nodiscard]] QString type() const;
    [[nodiscard]] QJsonObject toJson() const;
    // Compact UTF-8 text of toJson().
    [[nodiscard]] QByteArray toJsonText() const;

    friend bool operator==(const WSCommand &, const WSCommand &) = default;

private:
    WSCommand(Kind kind, QString text, bool flag);

    Kind m_kind;
    QString m_text;
    bool m_flag;
};

template <>
struct RawValues<WSCommand::Kind>
{
    static constexpr std::array table{
        std::pair{WSCommand::Kind::setSession, "set_session"},
        std::pair{WSCommand::Kind::chat, "chat"},
        std::pair{WSCommand::Kind::interviewId, "interview_id"},
        std::pair{WSCommand::Kind::activeQuestion, "active_question"},
        std::pair{WSCommand::Kind::setFollowUps, "set_follow_ups"},
        std::pair{WSCommand::Kind::setEnglishAssessment, "set_english_assessment"},
        std::pair{WSCommand::Kind::endInterview, "end_interview"},
    };
};

// The two speech events, written with their members sorted by name.
namespace WSSpeechEvent {
// {"type":"candidate_speech_start"}
[[nodiscard]] QByteArray startText();
// {"at":<ms since 1970>,"type":"candidate_speech_stop"}
[[nodiscard]] QByteArray stopText(qint64 at);
} // namespace WSSpeechEvent

// The kinds of message the server sends, named by their "type" text.
enum class WSServerMessageType {
    sessionResumed,
    setSession,
    chatChunk,
    chatDone,
    audioAck,
    assessmentChunk,
    assessmentDone,
    assessment,
    endInterviewAck,
    chatQuestions,
    chatInterviewPlan,
    requestActiveQuestion,
    processingStatus,
    candidateSpeaking,
    candidateStoppedSpeaking,
    setEnglishAssessment,
    error,
};

template <>
struct RawValues<WSServerMessageType>
{
    static constexpr std::array table{
        std::pair{WSServerMessageType::sessionResumed, "session_resumed"},
        std::pair{WSServerMessageType::setSession, "set_session"},
        std::pair{WSServerMessageType::chatChunk, "chat_chunk"},
        std::pair{WSServerMessageType::chatDone, "chat_done"},
        std::pair{WSServerMessageType::audioAck, "audio_ack"},
        std::pair{WSServerMessageType::assessmentChunk, "assessment_chunk"},
        std::pair{WSServerMessageType::assessmentDone, "assessment_done"},
        std::pair{WSServerMessageType::assessment, "assessment"},
        std::pair{WSServerMessageType::endInterviewAck, "end_interview_ack"},
        std::pair{WSServerMessageType::chatQuestions, "chat_questions"},
        std::pair{WSServerMessageType::chatInterviewPlan, "chat_interview_plan"},
        std::pair{WSServerMessageType::requestActiveQuestion, "request_active_question"},
        std::pair{WSServerMessageType::processingStatus, "processing_status"},
        std::pair{WSServerMessageType::candidateSpeaking, "candidate_speaking"},
        std::pair{WSServerMessageType::candidateStoppedSpeaking, "candidate_stopped_speaking"},
        std::pair{WSServerMessageType::setEnglishAssessment, "set_english_assessment"},
        std::pair{WSServerMessageType::error, "error"},
    };
};

// What a "session_resumed" confirmation carries. No interview identifier
// means the server runs no interview for this session any more.
struct SessionResumedPayload
{
    QString sessionId;
    std::optional<QString> interviewId;

    // Members of the wrong JSON kind count as missing.
    [[nodiscard]] static SessionResumedPayload fromMessage(const QJsonObject &message);

    friend bool operator==(const SessionResumedPayload &, const SessionResumedPayload &) = default;
};

Q_DECLARE_METATYPE(SessionResumedPayload)
