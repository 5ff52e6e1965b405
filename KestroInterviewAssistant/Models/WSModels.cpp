#include "Models/WSModels.h"

#include <QJsonDocument>

WSCommand::WSCommand(Kind kind, QString text, bool flag)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_flag(flag)
{}

WSCommand WSCommand::setSession(QString sessionId)
{
    return WSCommand(Kind::setSession, std::move(sessionId), false);
}

WSCommand WSCommand::chat(QString message)
{
    return WSCommand(Kind::chat, std::move(message), false);
}

WSCommand WSCommand::interviewId(QString id)
{
    return WSCommand(Kind::interviewId, std::move(id), false);
}

WSCommand WSCommand::activeQuestion(QString question)
{
    return WSCommand(Kind::activeQuestion, std::move(question), false);
}

WSCommand WSCommand::setFollowUps(bool enabled)
{
    return WSCommand(Kind::setFollowUps, QString(), enabled);
}

WSCommand WSCommand::setEnglishAssessment(bool enabled)
{
    return WSCommand(Kind::setEnglishAssessment, QString(), enabled);
}

WSCommand WSCommand::endInterview()
{
    return WSCommand(Kind::endInterview, QString(), false);
}

QString WSCommand::type() const
{
    return rawValue(m_kind);
}

QJsonObject WSCommand::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type()}};
    switch (m_kind) {
    case Kind::setSession:
        object.insert(QStringLiteral("session_id"), m_text);
        break;
    case Kind::chat:
        object.insert(QStringLiteral("message"), m_text);
        break;
    case Kind::interviewId:
        object.insert(QStringLiteral("id"), m_text);
        break;
    case Kind::activeQuestion:
        object.insert(QStringLiteral("question"), m_text);
        break;
    case Kind::setFollowUps:
    case Kind::setEnglishAssessment:
        object.insert(QStringLiteral("enabled"), m_flag);
        break;
    case Kind::endInterview:
        break;
    }
    return object;
}

QByteArray WSCommand::toJsonText() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

namespace WSSpeechEvent {

QByteArray startText()
{
    return QByteArrayLiteral(R"({"type":"candidate_speech_start"})");
}

QByteArray stopText(qint64 at)
{
    // Written by hand so that every 64-bit time comes out as an exact integer.
    return QByteArrayLiteral(R"({"at":)") + QByteArray::number(at) +
           QByteArrayLiteral(R"(,"type":"candidate_speech_stop"})");
}

} // namespace WSSpeechEvent

SessionResumedPayload SessionResumedPayload::fromMessage(const QJsonObject &message)
{
    SessionResumedPayload payload;
    const QJsonValue sessionId = message.value(QStringLiteral("session_id"));
    if (sessionId.isString()) {
        payload.sessionId = sessionId.toString();
    }
    const QJsonValue interviewId = message.value(QStringLiteral("interview_id"));
    if (interviewId.isString()) {
        payload.interviewId = interviewId.toString();
    }
    return payload;
}
