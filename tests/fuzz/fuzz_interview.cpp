// Interview questions and plan: the lists hold exactly the usable items, in
// order, and the display text keeps no bracketed note and no outer blank.
#include "Models/InterviewModels.h"
#include "fuzzsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

FUZZ_SETUP

namespace {

// A topic's items when every one is an object.
std::optional<QJsonArray> usableItems(const QJsonValue &value)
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

void checkDisplayText(const QString &text)
{
    const QString shown = InterviewQuestion::cleanDisplayText(text);
    FUZZ_CHECK(shown == shown.trimmed());
    // No "[" is left with a "]" after it.
    const qsizetype open = shown.indexOf(QLatin1Char('['));
    FUZZ_CHECK(open < 0 || shown.indexOf(QLatin1Char(']'), open) < 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) {
        checkDisplayText(QString::fromUtf8(bytes));
        return 0;
    }
    const QJsonObject object = document.object();

    QList<std::pair<QString, QString>> expectedQuestions;
    QList<std::pair<QString, QStringList>> expectedTopics;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<QJsonArray> items = usableItems(it.value());
        if (!items) {
            continue;
        }
        QStringList questions;
        for (const QJsonValue &item : *items) {
            const QJsonValue question = item.toObject().value(QStringLiteral("question"));
            if (question.isString()) {
                expectedQuestions.append({it.key(), question.toString()});
                questions.append(question.toString());
            }
        }
        expectedTopics.append({it.key(), questions});
    }

    const QList<InterviewQuestion> questions = InterviewQuestion::parseList(object);
    FUZZ_CHECK(questions.size() == expectedQuestions.size());
    for (qsizetype i = 0; i < questions.size(); ++i) {
        FUZZ_CHECK(questions[i].topic() == expectedQuestions[i].first);
        FUZZ_CHECK(questions[i].question() == expectedQuestions[i].second);
        checkDisplayText(questions[i].question());
        checkDisplayText(questions[i].justification());
    }

    const QList<InterviewPlanTopic> plan = InterviewPlanTopic::parse(object);
    FUZZ_CHECK(plan.size() == expectedTopics.size());
    for (qsizetype i = 0; i < plan.size(); ++i) {
        FUZZ_CHECK(plan[i].topic() == expectedTopics[i].first);
        FUZZ_CHECK(plan[i].questions() == expectedTopics[i].second);
        checkDisplayText(plan[i].topic());
    }
    return 0;
}
