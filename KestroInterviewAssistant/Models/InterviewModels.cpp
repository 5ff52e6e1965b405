#include "Models/InterviewModels.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <optional>
#include <utility>

namespace {

// The backend's text may hold any Unicode white space (no-break spaces from
// pasted CVs, for one), so \s must match all of it, not only ASCII.
QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

// The items of a topic, or nothing when any element is not an object: one
// stray value makes the whole topic unusable.
std::optional<QJsonArray> objectItems(const QJsonValue &value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray items = value.toArray();
    for (const QJsonValue &item : items) {
        if (!item.isObject()) {
            return std::nullopt;
        }
    }
    return items;
}

// An item's question; an empty text is a valid question.
std::optional<QString> questionText(const QJsonObject &item)
{
    const QJsonValue question = item.value(QLatin1StringView("question"));
    if (!question.isString()) {
        return std::nullopt;
    }
    return question.toString();
}

} // namespace

InterviewQuestion::InterviewQuestion(QString topic, QString question, QString justification)
    : m_id(QUuid::createUuid())
    , m_topic(std::move(topic))
    , m_question(std::move(question))
    , m_justification(std::move(justification))
{}

QList<InterviewQuestion> InterviewQuestion::parseList(const QJsonObject &questions)
{
    QList<InterviewQuestion> result;
    for (auto it = questions.begin(); it != questions.end(); ++it) {
        const std::optional<QJsonArray> items = objectItems(it.value());
        if (!items) {
            continue;
        }
        for (const QJsonValue &value : *items) {
            const QJsonObject item = value.toObject();
            const std::optional<QString> question = questionText(item);
            if (!question) {
                continue;
            }
            const QJsonValue justification = item.value(QLatin1StringView("justification"));
            result.append(InterviewQuestion(it.key(), *question,
                                            justification.isString() ? justification.toString() : QString()));
        }
    }
    return result;
}

QString InterviewQuestion::cleanDisplayText(const QString &text)
{
    static const QRegularExpression bracketNote = compiled(QStringLiteral(R"(\s*\[[^\]]*\])"));
    static const QRegularExpression emptyParentheses = compiled(QStringLiteral(R"(\s*\(\s*\))"));
    static const QRegularExpression whiteSpaceRun = compiled(QStringLiteral(R"(\s{2,})"));

    QString result = text;
    result.replace(bracketNote, QString());
    result.replace(emptyParentheses, QString());
    result.replace(whiteSpaceRun, QStringLiteral(" "));
    return result.trimmed();
}

InterviewPlanTopic::InterviewPlanTopic(QString topic, QStringList questions)
    : m_id(QUuid::createUuid())
    , m_topic(std::move(topic))
    , m_questions(std::move(questions))
{}

QString InterviewPlanTopic::displayTopic() const
{
    return InterviewQuestion::cleanDisplayText(m_topic);
}

QList<InterviewPlanTopic> InterviewPlanTopic::parse(const QJsonObject &plan)
{
    QList<InterviewPlanTopic> result;
    for (auto it = plan.begin(); it != plan.end(); ++it) {
        const std::optional<QJsonArray> items = objectItems(it.value());
        if (!items) {
            continue;
        }
        QStringList questions;
        for (const QJsonValue &value : *items) {
            if (const std::optional<QString> question = questionText(value.toObject())) {
                questions.append(*question);
            }
        }
        result.append(InterviewPlanTopic(it.key(), std::move(questions)));
    }
    return result;
}
