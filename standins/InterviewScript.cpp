#include "standins/InterviewScript.h"

#include <QJsonArray>

#include <algorithm>
#include <array>

namespace StandIn {

namespace {

QString pick(const QStringList &texts, QRandomGenerator &random)
{
    return texts.at(static_cast<qsizetype>(random.bounded(static_cast<quint32>(texts.size()))));
}

QList<TopicScript> makeTopicScripts()
{
    QList<TopicScript> scripts;

    scripts.append(TopicScript{
        QStringLiteral("Architecture and system design"),
        {
            {QStringLiteral("Walk me through how you would design an idempotent payments API that partners "
                            "call over an unreliable network."),
             QStringLiteral("Shows whether the candidate thinks about retries, idempotency keys and what the "
                            "client sees when a request times out.")},
            {QStringLiteral("A service that was fine at 200 requests per second now has to handle 5,000. "
                            "Where do you start?"),
             QStringLiteral("Tests whether they measure before they change anything and know where such "
                            "systems usually break first.")},
            {QStringLiteral("How would you split the order module out of a monolith without a big-bang "
                            "migration?"),
             QStringLiteral("Reveals experience with incremental migrations, data ownership and running the "
                            "old and new paths side by side.")},
            {QStringLiteral("When would you put a message queue between two services instead of a "
                            "synchronous call, and what do you give up?"),
             QStringLiteral("Checks that they weigh coupling, latency and failure handling rather than "
                            "follow fashion.")},
        },
        {
            {QStringLiteral("What happens to a request that times out on the client but succeeded on the "
                            "server?"),
             QStringLiteral("The answer skipped the ambiguous outcome, which is where duplicate charges come "
                            "from.")},
            {QStringLiteral("How long would you keep the idempotency keys, and where would you store them?"),
             QStringLiteral("Probes whether the design survives restarts and how its storage grows.")},
            {QStringLiteral("Which metric would tell you first that the new design is not holding up?"),
             QStringLiteral("Checks that they would notice in production, not only on the whiteboard.")},
            {QStringLiteral("How would you roll this out to the first customers without risking the others?"),
             QStringLiteral("Tests release thinking: feature flags, canaries and a way back.")},
        },
        {
            QStringLiteral("The candidate structured the answer well: requirements first, then the shape of "
                           "the API, then the failure cases. They brought up idempotency keys without a "
                           "prompt and explained why a key must be scoped to the caller. Trade-offs between "
                           "consistency and latency were named but not quantified."),
            QStringLiteral(
                "A solid, practical answer. The candidate started from the load profile and named "
                "the database connection pool and the synchronous call to the fraud service as the "
                "likely limits, which is exactly where such systems give out first. Caching came "
                "up late and without a word on invalidation."),
            QStringLiteral(
                "The design holds together at a high level but stayed abstract: boxes for the "
                "gateway, the service and the queue, with little on what each of them owns. When "
                "pressed, the candidate described running the old and the new path in parallel and "
                "comparing their results, a good sign of real migration experience."),
        },
        {
            QStringLiteral("Good instinct to ask for traffic numbers before designing anything. The answer "
                           "would be stronger with a figure for the expected write rate and a sentence on "
                           "what happens during a partial outage."),
            QStringLiteral(
                "Uses the right vocabulary (backpressure, **idempotency**, transactional outbox) "
                "and, more importantly, applies it to the problem at hand instead of reciting it."),
            QStringLiteral("Spent most of the time on the happy path. Retries came up only once, and nothing "
                           "was said about how duplicate messages are detected."),
        },
        {
            QStringLiteral("Strong signal for senior level on design. Move on to data storage, and come back "
                           "to failure handling if time allows."),
            QStringLiteral(
                "Ask one follow-up on the timeout case: a senior engineer should be able to say how "
                "the client learns the final outcome of a payment."),
            QStringLiteral(
                "Mixed signal so far. Give the candidate a concrete failure (the queue is down for "
                "ten minutes) and see whether they reason through it step by step."),
        },
    });

    scripts.append(TopicScript{
        QStringLiteral("Concurrency and reliability"),
        {
            {QStringLiteral("Two workers pick up the same job from a queue and both charge the customer. How "
                            "do you prevent that?"),
             QStringLiteral("A classic at-least-once delivery problem; shows whether they reach for "
                            "idempotency or for locks, and why.")},
            {QStringLiteral(
                 "Tell me about a race condition you found in production. How did you find it, and "
                 "what was the fix?"),
             QStringLiteral("Real experience shows in the debugging story, not in definitions.")},
            {QStringLiteral("How do you choose timeouts and retry policies for calls to a dependency that is "
                            "sometimes slow?"),
             QStringLiteral("Tests their understanding of retry storms, jitter and time budgets.")},
            {QStringLiteral(
                 "What is the difference between optimistic and pessimistic locking, and when have "
                 "you used each?"),
             QStringLiteral("Checks that they connect the theory to contention they have actually seen.")},
        },
        {
            {QStringLiteral("What if the worker crashes after charging but before it marks the job as done?"),
             QStringLiteral("The answer assumed the happy path between the two writes.")},
            {QStringLiteral("How would you test that the fix really holds under concurrency?"),
             QStringLiteral("Race fixes without a test tend to come back.")},
            {QStringLiteral("How would a circuit breaker change the behaviour you just described?"),
             QStringLiteral("Probes whether they know how to keep a slow dependency from taking the service "
                            "down with it.")},
            {QStringLiteral("Where would you put the retry: in the client library, the service mesh or the "
                            "caller's code?"),
             QStringLiteral("Retries at several layers multiply; a senior engineer should know where they "
                            "live.")},
        },
        {
            QStringLiteral("The candidate identified at-least-once delivery as the root of the problem "
                           "straight away and proposed a unique constraint on the job's idempotency key, the "
                           "simplest correct fix. They added that a distributed lock alone is not enough if "
                           "it expires in the middle of a charge."),
            QStringLiteral(
                "The production story was convincing: intermittent double e-mails, traced to two "
                "pods reading the same outbox rows by correlating request identifiers in the logs. "
                "The fix (`SELECT ... FOR UPDATE SKIP LOCKED`) was appropriate, and they added a "
                "regression test that runs two workers in parallel."),
            QStringLiteral(
                "The answer on timeouts was textbook but thin: exponential backoff with jitter and "
                "a maximum number of attempts. There was no overall deadline and nothing on what "
                "the user sees while the retries are under way."),
        },
        {
            QStringLiteral(
                "Clear and calm under follow-up questions. Explained the trade-off between holding "
                "a row lock and re-checking a version number in plain words."),
            QStringLiteral("Could not say how the retry policy interacts with the load balancer's own "
                           "retries, which is where retry storms usually start."),
            QStringLiteral(
                "Good use of concrete numbers: a p99 of 800 ms on the dependency, so a 1 s timeout "
                "with one retry inside a 3 s budget."),
        },
        {
            QStringLiteral("Meets the bar for senior on concurrency. A short follow-up on testing race "
                           "conditions would round it off."),
            QStringLiteral("Probe the crash between the two writes before moving on; it separates people who "
                           "have run queues in production from those who have read about them."),
            QStringLiteral("Good enough here; spend the remaining time on data storage, where the role needs "
                           "the most depth."),
        },
    });

    scripts.append(TopicScript{
        QStringLiteral("Data storage and databases"),
        {
            {QStringLiteral("A query that used to take 20 ms now takes two seconds. Walk me through how you "
                            "investigate."),
             QStringLiteral("Shows whether they work from the query plan and the statistics instead of "
                            "guessing at indexes.")},
            {QStringLiteral("How would you change the type of a column on a table with 500 million rows "
                            "without downtime?"),
             QStringLiteral("Tests experience with online migrations, backfills and dual writes.")},
            {QStringLiteral("When would you pick a document store over PostgreSQL for a new service?"),
             QStringLiteral("Checks that the choice follows access patterns and consistency needs, not "
                            "habit.")},
            {QStringLiteral("How would you shard a table of customer orders, and what gets harder "
                            "afterwards?"),
             QStringLiteral("Reveals whether they understand shard keys, hot spots and queries across "
                            "shards.")},
        },
        {
            {QStringLiteral("What would you look for first in the output of `EXPLAIN ANALYZE`?"),
             QStringLiteral("The answer named the tool but not what to read in it.")},
            {QStringLiteral("How do you make the backfill safe to stop and restart halfway?"),
             QStringLiteral("Long migrations get interrupted; this checks that they planned for it.")},
            {QStringLiteral("Which isolation level does your service run at, and have you ever had to change "
                            "it?"),
             QStringLiteral("Probes whether they know what the database actually guarantees them.")},
            {QStringLiteral("What would you do about a customer whose orders no longer fit on one shard?"),
             QStringLiteral("Tests the limits of the shard key they chose.")},
        },
        {
            QStringLiteral("A methodical answer: the candidate would first check whether the plan changed "
                           "(stale statistics, a parameter-sensitive plan) before touching any index, and "
                           "would confirm it with `EXPLAIN (ANALYZE, BUFFERS)`. They also asked whether the "
                           "data volume had grown, which is the right question."),
            QStringLiteral("The migration plan was sound: add the new column, dual-write from the "
                           "application, backfill in batches by primary key, verify, switch the reads, then "
                           "drop the old column. They mentioned a lock timeout on the `ALTER TABLE`, which "
                           "many candidates forget."),
            QStringLiteral("The candidate reached for a document store mainly because the schema \"might "
                           "change\", which is a weak reason. Asked about reporting queries and transactions "
                           "across two collections, they saw the cost but did not revise the choice."),
        },
        {
            QStringLiteral(
                "Knows PostgreSQL well beyond the basics: partial indexes, vacuum behaviour and the "
                "effect of long-running transactions on bloat all came up naturally."),
            QStringLiteral("The batching strategy was vague: no batch size, and no throttling against "
                           "replication lag."),
            QStringLiteral("Honest about the limits of their sharding experience; said what they would read "
                           "up on and whom they would ask."),
        },
        {
            QStringLiteral("Strong on databases, a clear strength for this role. Consider moving on to "
                           "teamwork and ownership."),
            QStringLiteral("Ask how they would verify the backfill before switching the reads; the answer "
                           "shows how careful they are with data."),
            QStringLiteral("Not yet at senior level on data modelling. If the team owns its databases, weigh "
                           "this topic heavily."),
        },
    });

    scripts.append(TopicScript{
        QStringLiteral("Operations and incident response"),
        {
            {QStringLiteral("Your service's error rate doubled ten minutes after a deploy. What do you do in "
                            "the first five minutes?"),
             QStringLiteral("Shows priorities under pressure: mitigate first, diagnose later.")},
            {QStringLiteral("What goes on a service's main dashboard, and why those signals?"),
             QStringLiteral("Tests whether they think in user-facing symptoms rather than every metric "
                            "available.")},
            {QStringLiteral("Tell me about the worst incident you were part of. What changed afterwards?"),
             QStringLiteral("Reveals ownership, and whether they learn from incidents without blame.")},
            {QStringLiteral("How do you decide what deserves a page at 3 a.m. and what can wait for a "
                            "ticket?"),
             QStringLiteral("Checks that they care about alert fatigue and the people on call.")},
        },
        {
            {QStringLiteral("How would you tell whether the deploy or something else caused the errors?"),
             QStringLiteral("The answer rolled back without checking what else changed in the same window.")},
            {QStringLiteral("Whom did you keep informed during the incident, and how often?"),
             QStringLiteral("Communication is half of incident handling at senior level.")},
            {QStringLiteral("Which of the follow-up actions actually got done, and how did you make sure?"),
             QStringLiteral("Postmortem actions that nobody owns rarely happen.")},
            {QStringLiteral("What would you put in the runbook for this alert?"),
             QStringLiteral("Tests whether their alerts are actionable for someone else on call.")},
        },
        {
            QStringLiteral(
                "Good priorities: roll back first, then read the diff and the error logs. The "
                "candidate would also check whether a configuration change or a dependency release "
                "landed in the same window, which shows experience."),
            QStringLiteral(
                "The dashboard answer centred on the four golden signals and, more usefully, on the "
                "error rate of the checkout endpoint as the one number the business cares about. "
                "Resource graphs would stay one click away instead of on the main page."),
            QStringLiteral("The incident story was detailed and owned: an expired certificate took down "
                           "partner webhooks for two hours. The candidate led the follow-up work (expiry "
                           "monitoring, an inventory of certificates) and was open about what they would do "
                           "faster next time."),
        },
        {
            QStringLiteral("Calm and structured; talks about mitigation and communication before root cause, "
                           "which is what you want from a senior engineer on call."),
            QStringLiteral("Some blame crept into the story (\"the other team shipped without telling us\"); "
                           "worth hearing how they worked with that team afterwards."),
            QStringLiteral(
                "A sound alerting philosophy: page on symptoms, open tickets for causes, and delete "
                "alerts that nobody acts on."),
        },
        {
            QStringLiteral("Solid operational maturity. No need to dig further here."),
            QStringLiteral("Ask whom they informed during the incident and how; it shows whether they can "
                           "lead one."),
            QStringLiteral("Fine for the role; use the remaining time for the behaviour questions."),
        },
    });

    scripts.append(TopicScript{
        QStringLiteral("Teamwork and ownership"),
        {
            {QStringLiteral("Tell me about a time you disagreed with a technical decision of your team. What "
                            "did you do?"),
             QStringLiteral("Shows how they influence without authority, and whether they commit once a "
                            "decision is made.")},
            {QStringLiteral("How do you help a less experienced engineer who has been stuck on a task for "
                            "days?"),
             QStringLiteral("Senior engineers multiply their team; this checks whether they mentor or take "
                            "over.")},
            {QStringLiteral("Describe a project whose requirements changed halfway. How did you handle it?"),
             QStringLiteral("Tests planning, communication with product and the willingness to cut scope.")},
            {QStringLiteral("What does a good code review look like to you, as the author and as the "
                            "reviewer?"),
             QStringLiteral("Reveals their standards and how they give and take feedback.")},
        },
        {
            {QStringLiteral("Looking back, would you handle the disagreement the same way?"),
             QStringLiteral("Checks self-reflection rather than a polished story.")},
            {QStringLiteral("How did you know that your help made a difference?"),
             QStringLiteral("Probes whether they follow up or hand over advice and leave.")},
            {QStringLiteral("What did you decide to drop, and with whom did you agree on it?"),
             QStringLiteral("Senior engineers own scope decisions together with product, not silently.")},
            {QStringLiteral("Tell me about a review comment you received that changed your mind."),
             QStringLiteral("Tests openness to feedback.")},
        },
        {
            QStringLiteral(
                "A balanced story: the candidate wrote a short proposal with benchmarks against the "
                "chosen message broker, discussed it with the tech lead, and when the team kept "
                "the original choice they helped make it work. That is the disagree-and-commit "
                "behaviour we look for."),
            QStringLiteral("The mentoring answer was thoughtful: pair on the first step, then let the junior "
                           "engineer drive, with a check-in the next day. They mentioned adapting to how the "
                           "person prefers to learn."),
            QStringLiteral(
                "The answer on changing requirements dwelt on the technical rework and said little "
                "about the conversations with product or about what was cut. It is unclear "
                "whether the candidate owned the scope decision or only absorbed it."),
        },
        {
            QStringLiteral("Speaks about colleagues with respect and gives credit to others; uses \"we\" and "
                           "\"I\" in the right places."),
            QStringLiteral(
                "Concrete and specific: dates, the size of the team, the outcome. The story sounds "
                "lived rather than rehearsed."),
            QStringLiteral("A little vague about their own role; several sentences began with \"we decided\" "
                           "without saying who proposed what."),
        },
        {
            QStringLiteral("Strong collaboration signal. You have enough on this topic; wrap up and leave "
                           "time for the candidate's questions."),
            QStringLiteral("Ask for one more example with a different outcome, one where they did not get "
                           "their way."),
            QStringLiteral("Good signal overall. Note the vagueness about their own role in the feedback."),
        },
    });
    return scripts;
}

LanguageScript makeEnglishScript()
{
    return LanguageScript{
        {
            QStringLiteral("Fluent and easy to follow at a natural pace. The candidate explains technical "
                           "ideas in complete sentences and links them well (\"because\", \"which means\", "
                           "\"on the other hand\"). Estimated level: **C1**."),
            QStringLiteral("Clear and understandable throughout, with some hesitation while searching for a "
                           "word. Technical vocabulary is strong; everyday phrasing is sometimes literal. "
                           "Estimated level: **B2**, upper range."),
            QStringLiteral(
                "Comfortable and confident: the candidate paraphrases when a word does not come and "
                "keeps the listener oriented with signposts (\"first\", \"the second problem "
                "is\"). Estimated level: **C1**."),
        },
        {
            QStringLiteral(
                "Minor grammar slips that do not affect the meaning: missing articles (\"we "
                "deployed to cluster\") and the present perfect for finished events (\"last year I "
                "have worked\")."),
            QStringLiteral("Pronunciation is clear; the stress on a few technical terms is unusual, but it "
                           "never caused a misunderstanding."),
            QStringLiteral("Broad vocabulary in the technical domain; in the behaviour answers the range "
                           "narrows and a few phrases repeat (\"it was very challenging\")."),
        },
        {
            QStringLiteral("English is no concern for a role that works with international teams and writes "
                           "design documents."),
            QStringLiteral(
                "Sufficient for daily work. Ask one open question on a non-technical subject to hear "
                "more free speech before you decide."),
            QStringLiteral("No concern for the role. If customer-facing work is expected, a short written "
                           "exercise would complete the picture."),
        },
    };
}

const std::array<QString, 3> roles{
    QStringLiteral("Senior Backend Engineer, payments platform"),
    QStringLiteral("Senior Backend Engineer, logistics APIs"),
    QStringLiteral("Staff Backend Engineer, data platform"),
};

const QStringList commentHeaders{QStringLiteral("Comment:"), QStringLiteral("**Comment**"),
                                 QStringLiteral("Comment"), QStringLiteral("**Comment:**")};
const QStringList recommendationHeaders{
    QStringLiteral("**Recommendation**"), QStringLiteral("Recommendation:"),
    QStringLiteral("**Recommendation:**"), QStringLiteral("Recommendation")};

// The question as one line, so that nothing in it can pass for a header.
QString subjectLine(const QString &question)
{
    QString line = question.simplified();
    if (line.isEmpty()) {
        return {};
    }
    return QStringLiteral("On \u201C%1\u201D:\n\n").arg(line);
}

QString assemble(const QString &question, const QString &overview, const QString &comment,
                 const QString &recommendation, QRandomGenerator &random)
{
    return subjectLine(question) + overview + QStringLiteral("\n\n") + pick(commentHeaders, random) +
           QStringLiteral("\n") + comment + QStringLiteral("\n\n") + pick(recommendationHeaders, random) +
           QStringLiteral("\n") + recommendation;
}

QString topicList(const Interview &interview)
{
    QStringList names;
    for (int i = 0; i < interview.topics.size(); ++i) {
        names.append(interview.script(i).name.toLower());
    }
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

const QList<TopicScript> &topicScripts()
{
    static const QList<TopicScript> scripts = makeTopicScripts();
    return scripts;
}

const LanguageScript &englishScript()
{
    static const LanguageScript script = makeEnglishScript();
    return script;
}

int Interview::questionCount() const
{
    int count = 0;
    for (const PlannedTopic &topic : topics) {
        count += static_cast<int>(topic.questions.size());
    }
    return count;
}

std::optional<QUuid> parseVersion4(const QString &text)
{
    const QString trimmed = text.trimmed();
    // QUuid also reads identifiers without hyphens; the interview links
    // carry the usual 36-character form (in braces at most).
    if (trimmed.size() != 36 && trimmed.size() != 38) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(trimmed);
    if (id.isNull() || id.version() != QUuid::Random || id.variant() != QUuid::DCE) {
        return std::nullopt;
    }
    return id;
}

bool usesPlanForm(const QUuid &id)
{
    const QByteArray bytes = id.toRfc4122();
    return (static_cast<quint8>(bytes.back()) & 1) != 0;
}

Interview interviewFor(const QUuid &id)
{
    const QByteArray bytes = id.toRfc4122();
    std::array<quint32, 4> seed{};
    for (int i = 0; i < 4; ++i) {
        seed[static_cast<size_t>(i)] = static_cast<quint32>(static_cast<quint8>(bytes[i * 4])) << 24 |
                                       static_cast<quint32>(static_cast<quint8>(bytes[i * 4 + 1])) << 16 |
                                       static_cast<quint32>(static_cast<quint8>(bytes[i * 4 + 2])) << 8 |
                                       static_cast<quint32>(static_cast<quint8>(bytes[i * 4 + 3]));
    }
    QRandomGenerator random(seed.data(), seed.data() + seed.size());

    Interview interview;
    interview.id = id;
    interview.planForm = usesPlanForm(id);
    interview.role = roles.at(random.bounded(static_cast<quint32>(roles.size())));

    // Teamwork comes last in every interview; two or three of the technical
    // topics come before it, in their usual order.
    const int teamwork = static_cast<int>(topicScripts().size()) - 1;
    QList<int> technical;
    for (int i = 0; i < teamwork; ++i) {
        technical.append(i);
    }
    const int technicalCount = 2 + static_cast<int>(random.bounded(2U));
    while (technical.size() > technicalCount) {
        technical.removeAt(static_cast<qsizetype>(random.bounded(static_cast<quint32>(technical.size()))));
    }
    technical.append(teamwork);

    for (const int script : std::as_const(technical)) {
        QList<Question> pool = topicScripts().at(script).questions;
        const int count = 2 + static_cast<int>(random.bounded(2U));
        PlannedTopic topic;
        topic.script = script;
        while (topic.questions.size() < count && !pool.isEmpty()) {
            topic.questions.append(
                pool.takeAt(static_cast<qsizetype>(random.bounded(static_cast<quint32>(pool.size())))));
        }
        interview.topics.append(topic);
    }
    return interview;
}

QJsonObject questionsObject(const Interview &interview)
{
    QJsonObject object;
    for (int i = 0; i < interview.topics.size(); ++i) {
        QJsonArray items;
        for (const Question &question : interview.topics.at(i).questions) {
            items.append(QJsonObject{{QStringLiteral("question"), question.text},
                                     {QStringLiteral("justification"), question.justification}});
        }
        object.insert(interview.script(i).name, items);
    }
    return object;
}

QJsonObject planObject(const Interview &interview)
{
    QJsonObject object;
    for (int i = 0; i < interview.topics.size(); ++i) {
        QJsonArray items;
        for (const Question &question : interview.topics.at(i).questions) {
            items.append(QJsonObject{{QStringLiteral("question"), question.text}});
        }
        object.insert(interview.script(i).name, items);
    }
    return object;
}

QJsonObject followUpsObject(const TopicScript &topic, QRandomGenerator &random)
{
    QList<Question> pool = topic.followUps;
    const int count = 2 + static_cast<int>(random.bounded(2U));
    QJsonArray items;
    while (items.size() < count && !pool.isEmpty()) {
        const Question question =
            pool.takeAt(static_cast<qsizetype>(random.bounded(static_cast<quint32>(pool.size()))));
        items.append(QJsonObject{{QStringLiteral("question"), question.text},
                                 {QStringLiteral("justification"), question.justification}});
    }
    return QJsonObject{{topic.name, items}};
}

QString readyGuidance(const Interview &interview)
{
    const QString topics = QString::number(interview.topics.size());
    if (interview.planForm) {
        return QStringLiteral(
                   "The interview plan for the %1 is ready, with %2 topics: %3. Take them one at a "
                   "time; the plan card shows the questions of each topic. Start with a short "
                   "warm-up about the candidate's current work, and keep the last ten minutes for "
                   "their own questions.")
            .arg(interview.role, topics, topicList(interview));
    }
    return QStringLiteral("The interview for the %1 is ready: %2 questions across %3 topics (%4). Start with "
                          "a short warm-up about the candidate's current work, then follow the topics in "
                          "order. Switch to Assessment when you want follow-up questions while the candidate "
                          "answers.")
        .arg(interview.role, QString::number(interview.questionCount()), topics, topicList(interview));
}

QString unknownInterviewGuidance(const QString &identifier)
{
    return QStringLiteral(
               "I couldn't find an interview with the identifier \u201C%1\u201D. Interview "
               "identifiers are version-4 UUIDs such as 7c9e6679-7425-40de-944b-e07fc1f090ae; check "
               "the link in the interview invitation and try again.")
        .arg(identifier.simplified().left(80));
}

QString chatGuidance()
{
    return QStringLiteral(
        "I can help once an interview is running: enter the interview identifier in the bar "
        "to load its questions, and the assessment will follow the candidate's answers.");
}

QString interviewGuidance(const QString &nextTopic, bool english, QRandomGenerator &random)
{
    if (english) {
        return pick(
            {QStringLiteral("To hear more free speech, ask the candidate to explain the last incident "
                            "they handled as if to a new colleague."),
             QStringLiteral("Let the candidate finish their sentences; a pause of a few seconds is "
                            "part of speaking a second language, not a gap in the answer.")},
            random);
    }
    QStringList notes{
        QStringLiteral("Let the candidate finish before you follow up: the few seconds after an answer often "
                       "bring its most honest part."),
        QStringLiteral("If the answer stayed general, ask for a concrete example from their last project."),
    };
    if (!nextTopic.isEmpty()) {
        notes.append(QStringLiteral("If the answer felt complete, move on to %1.").arg(nextTopic.toLower()));
        notes.append(
            QStringLiteral("Time check: when this answer is done, continue with %1 and keep about ten "
                           "minutes for the candidate's questions.")
                .arg(nextTopic.toLower()));
    }
    return pick(notes, random);
}

QString topicAssessment(const TopicScript &topic, const QString &question, QRandomGenerator &random)
{
    return assemble(question, pick(topic.overviews, random), pick(topic.comments, random),
                    pick(topic.recommendations, random), random);
}

QString englishAssessment(const QString &question, QRandomGenerator &random)
{
    const LanguageScript &script = englishScript();
    return assemble(question, pick(script.overviews, random), pick(script.comments, random),
                    pick(script.recommendations, random), random);
}

QStringList chunked(const QString &text, QRandomGenerator &random)
{
    QStringList pieces;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype length = 20 + static_cast<qsizetype>(random.bounded(21U));
        length = std::min(length, text.size() - at);
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate()) {
            ++length;
        }
        pieces.append(text.mid(at, length));
        at += length;
    }
    return pieces;
}

} // namespace StandIn
