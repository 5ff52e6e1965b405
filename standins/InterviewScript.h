#pragma once

#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// What the stand-in backend says in an interview for a senior backend
// engineer: the topics with their questions and follow-ups, the assessment
// pieces, and the guidance. An interview's topics and questions follow from
// its identifier, so the same identifier always names the same interview,
// also after a reconnect or a restart of the program.
namespace StandIn {

struct Question
{
    QString text;
    QString justification;
    // What an assessment of an answer to it says first; one is picked.
    QStringList assessments;
};

// One topic as the stand-in can ask and assess it. The comments and
// recommendations fit an answer to any of its questions; a recommendation
// may name the next topic as %1.
struct TopicScript
{
    QString name;
    QList<Question> questions;
    QList<Question> followUps;
    QStringList comments;
    QStringList recommendations;
};

// The pieces of an assessment of the candidate's English.
struct LanguageScript
{
    QStringList overviews;
    QStringList comments;
    QStringList recommendations;
};

[[nodiscard]] const QList<TopicScript> &topicScripts();
[[nodiscard]] const LanguageScript &englishScript();

struct PlannedTopic
{
    // Index into topicScripts().
    int script = 0;
    QList<Question> questions;
};

// One interview: the role, its topics in the order they are asked, and the
// form in which its questions go out (an interview plan or follow-up
// questions with their reasons).
struct Interview
{
    QUuid id;
    QString role;
    bool planForm = false;
    QList<PlannedTopic> topics;

    [[nodiscard]] int questionCount() const;
    [[nodiscard]] const TopicScript &script(int topic) const
    {
        return topicScripts().at(topics.at(topic).script);
    }
};

// The identifier when the text is a version-4 UUID (with or without braces),
// else nothing.
[[nodiscard]] std::optional<QUuid> parseVersion4(const QString &text);
// Identifiers whose last hexadecimal digit is odd get an interview plan, the
// others follow-up questions.
[[nodiscard]] bool usesPlanForm(const QUuid &id);
// The interview an identifier names: 3 or 4 topics of 2 or 3 questions each,
// the same every time for one identifier.
[[nodiscard]] Interview interviewFor(const QUuid &id);

// The "questions" member of "chat_questions": topic -> [{question, justification}].
[[nodiscard]] QJsonObject questionsObject(const Interview &interview);
// The "plan" member of "chat_interview_plan": topic -> [{question}].
[[nodiscard]] QJsonObject planObject(const Interview &interview);
// Follow-up questions about one topic, as a "questions" member.
[[nodiscard]] QJsonObject followUpsObject(const TopicScript &topic, QRandomGenerator &random);

// The answer to the chat sentence that starts the interview.
[[nodiscard]] QString readyGuidance(const Interview &interview);
// The answer when the identifier names no interview.
[[nodiscard]] QString unknownInterviewGuidance(const QString &identifier);
// The answer to any other chat message.
[[nodiscard]] QString chatGuidance();
// A short note for the interviewer between answers; nextTopic may be empty.
[[nodiscard]] QString interviewGuidance(const QString &nextTopic, bool english, QRandomGenerator &random);

// An assessment with its overview, a "Comment" and a "Recommendation"
// section, about the question when one is given; nextTopic (may be empty)
// is where the recommendation points. The header lines vary in form
// ("Comment:", "**Recommendation**", ...) the way a language model writes
// them.
[[nodiscard]] QString topicAssessment(const TopicScript &topic, const QString &question,
                                      const QString &nextTopic, QRandomGenerator &random);
[[nodiscard]] QString englishAssessment(const QString &question, QRandomGenerator &random);

// The text in pieces of 20 to 40 characters, never splitting a character
// that takes two UTF-16 units.
[[nodiscard]] QStringList chunked(const QString &text, QRandomGenerator &random);

} // namespace StandIn
