#pragma once

#include "Models/RawValue.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

// One interview as the rest of the program sees it: the status the interview
// engine drives, and the follow-up questions and plan the backend sends.

// The namespace only carries the enumeration's meta-data for the views.
namespace InterviewStatuses {
Q_NAMESPACE

enum class InterviewStatus {
    idle,
    waitingForQuestions,
    startingAudio,
    connecting,
    streaming,
    paused,
    error,
};
Q_ENUM_NS(InterviewStatus)

} // namespace InterviewStatuses

using InterviewStatuses::InterviewStatus;

template <>
struct RawValues<InterviewStatus>
{
    static constexpr std::array table{
        std::pair{InterviewStatus::idle, "idle"},
        std::pair{InterviewStatus::waitingForQuestions, "waitingForQuestions"},
        std::pair{InterviewStatus::startingAudio, "startingAudio"},
        std::pair{InterviewStatus::connecting, "connecting"},
        std::pair{InterviewStatus::streaming, "streaming"},
        std::pair{InterviewStatus::paused, "paused"},
        std::pair{InterviewStatus::error, "error"},
    };
};

[[nodiscard]] inline size_t qHash(InterviewStatus status, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(status), seed);
}

// Every status but idle and error: the interview is under way.
[[nodiscard]] constexpr bool isInterviewActive(InterviewStatus status)
{
    return status != InterviewStatus::idle && status != InterviewStatus::error;
}

// A follow-up question proposed by the backend. The id only tells list rows
// apart: two questions are the same when topic and question agree.
class InterviewQuestion
{
public:
    // Makes a fresh random id.
    InterviewQuestion(QString topic, QString question, QString justification);

    [[nodiscard]] QUuid id() const { return m_id; }
    [[nodiscard]] QString topic() const { return m_topic; }
    [[nodiscard]] QString question() const { return m_question; }
    // Empty when the backend sent none.
    [[nodiscard]] QString justification() const { return m_justification; }

    // The flat list of a "questions" object: every usable item of the first
    // topic, then of the next. A topic whose value is not an array of objects
    // is skipped whole; an item without a text "question" is skipped alone; a
    // "justification" that is not text becomes empty.
    [[nodiscard]] static QList<InterviewQuestion> parseList(const QJsonObject &questions);

    // Tidies a topic, question or justification for display: drops bracketed
    // notes and empty parentheses together with the white space before them,
    // folds runs of white space into one blank and trims both ends.
    [[nodiscard]] static QString cleanDisplayText(const QString &text);

    friend bool operator==(const InterviewQuestion &a, const InterviewQuestion &b)
    {
        return a.m_topic == b.m_topic && a.m_question == b.m_question;
    }

private:
    QUuid m_id;
    QString m_topic;
    QString m_question;
    QString m_justification;
};

// One topic of the interview plan. Its questions are kept as received; only
// the topic is tidied for display.
class InterviewPlanTopic
{
public:
    // Makes a fresh random id.
    InterviewPlanTopic(QString topic, QStringList questions);

    [[nodiscard]] QUuid id() const { return m_id; }
    [[nodiscard]] QString topic() const { return m_topic; }
    [[nodiscard]] QStringList questions() const { return m_questions; }
    [[nodiscard]] QString displayTopic() const;

    // The topics of a "plan" object. A topic whose value is not an array of
    // objects yields nothing; items without a text "question" are skipped, and
    // a topic with no usable item is kept with no questions.
    [[nodiscard]] static QList<InterviewPlanTopic> parse(const QJsonObject &plan);

    friend bool operator==(const InterviewPlanTopic &a, const InterviewPlanTopic &b)
    {
        return a.m_topic == b.m_topic && a.m_questions == b.m_questions;
    }

private:
    QUuid m_id;
    QString m_topic;
    QStringList m_questions;
};
