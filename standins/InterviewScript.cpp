#include "standins/InterviewScript.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace StandIn {

namespace {

QString pick(const QStringList &texts, QRandomGenerator &random)
{
    return texts.at(static_cast<qsizetype>(random.bounded(static_cast<quint32>(texts.size()))));
}

// A question with its reason and what assessments of answers to it say.
Question ask(const char *text, const char *justification, std::initializer_list<const char *> assessments)
{
    Question question{QString::fromUtf8(text), QString::fromUtf8(justification), {}};
    for (const char *assessment : assessments) {
        question.assessments.append(QString::fromUtf8(assessment));
    }
    return question;
}

QStringList texts(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items) {
        list.append(QString::fromUtf8(item));
    }
    return list;
}

QList<TopicScript> makeTopicScripts()
{
    QList<TopicScript> scripts;

    scripts.append(TopicScript{
        QStringLiteral("Architecture and system design"),
        {
            ask("Walk me through how you would design an idempotent payments API that partners call over an "
                "unreliable network.",
                "Shows whether the candidate thinks about retries, idempotency keys and what the client sees "
                "when a request times out.",
                {"The candidate structured the answer well: requirements first, then the shape of the API, "
                 "then the failure cases. They brought up idempotency keys without a prompt and explained "
                 "why "
                 "a key must be scoped to the caller and stored with the result of the first attempt.",
                 "A reasonable API shape, but the failure cases came late and only when asked. The candidate "
                 "proposed idempotency keys, yet left open what a retry with the same key and a different "
                 "body should return."}),
            ask("A service that was fine at 200 requests per second now has to handle 5,000. Where do you "
                "start?",
                "Tests whether they measure before they change anything and know where such systems usually "
                "break first.",
                {"A solid, practical answer. The candidate started from a load test and the current profile, "
                 "and named the database connection pool and a synchronous call to another service as the "
                 "likely limits, which is exactly where such systems give out first.",
                 "The candidate went straight to adding caches and more instances without asking where the "
                 "time goes today. When prompted, they did mention profiling, but caching stayed the answer "
                 "to everything and invalidation was not discussed."}),
            ask("How would you split the order module out of a monolith without a big-bang migration?",
                "Reveals experience with incremental migrations, data ownership and running the old and new "
                "paths side by side.",
                {"Convincing and clearly lived: route a small share of traffic through the new service, "
                 "compare its results with the old path, and move the order tables only once the new service "
                 "owns every write. They were explicit about who owns which data during the transition.",
                 "The end state was clear, the path less so. The candidate drew the new service and its "
                 "database but said little about how both run side by side, or how the data is moved without "
                 "a freeze."}),
            ask("When would you put a message queue between two services instead of a synchronous call, and "
                "what do you give up?",
                "Checks that they weigh coupling, latency and failure handling rather than follow fashion.",
                {"A balanced answer: a queue when the caller does not need the result at once and the "
                 "consumer may be slow or down, at the price of eventual consistency, harder debugging and "
                 "duplicate deliveries that consumers must tolerate.",
                 "The candidate favours queues almost by default. The costs (ordering, duplicates, the extra "
                 "system to run) came up only after a follow-up, and the answer did not cover what the user "
                 "sees while a message waits."}),
        },
        {
            ask("What happens to a request that times out on the client but succeeded on the server?",
                "The answer skipped the ambiguous outcome, which is where duplicate charges come from.",
                {"The candidate handled the ambiguous outcome well: the client retries with the same key, "
                 "the "
                 "server returns the stored result, and a status endpoint lets the partner settle the doubt "
                 "without retrying at all."}),
            ask("How long would you keep the idempotency keys, and where would you store them?",
                "Probes whether the design survives restarts and how its storage grows.",
                {"Keys kept for 24 hours in the primary database, in the same transaction as the payment, so "
                 "that a restart cannot lose them; they weighed a cache and rejected it for that reason."}),
            ask("Which metric would tell you first that the new design is not holding up?",
                "Checks that they would notice in production, not only on the whiteboard.",
                {"They would watch the p99 latency and the error rate of the write path, plus the depth of "
                 "the retry queue; a growing queue at a steady error rate was their early warning."}),
            ask("How would you roll this out to the first customers without risking the others?",
                "Tests release thinking: feature flags, canaries and a way back.",
                {"A sensible rollout: a flag per partner, one friendly partner first, dashboards compared "
                 "side by side, and a rollback that needs no deploy."}),
        },
        texts({"Good instinct to ask for traffic numbers and constraints before designing anything.",
               "Uses the right vocabulary (backpressure, **idempotency**, transactional outbox) and, more "
               "importantly, applies it to the problem at hand instead of reciting it.",
               "Spends most of the time on the happy path; failure handling needs a prompt.",
               "Explains trade-offs in plain words and commits to a choice."}),
        texts(
            {"Strong signal for senior level on design. Move on to %1.",
             "Ask one follow-up on the failure case before moving on; a senior engineer should reason "
             "through it without help.",
             "Mixed signal so far. Give the candidate a concrete failure (a dependency down for ten minutes) "
             "and see whether they work through it step by step."}),
    });

    scripts.append(TopicScript{
        QStringLiteral("Concurrency and reliability"),
        {
            ask("Two workers pick up the same job from a queue and both charge the customer. How do you "
                "prevent that?",
                "A classic at-least-once delivery problem; shows whether they reach for idempotency or for "
                "locks, and why.",
                {"The candidate identified at-least-once delivery as the root of the problem straight away "
                 "and "
                 "proposed a unique constraint on the job's idempotency key, the simplest correct fix. They "
                 "added that a distributed lock alone is not enough if it expires in the middle of a charge.",
                 "The first answer was a distributed lock around the job. Asked what happens when the lock "
                 "expires during the charge, the candidate moved towards an idempotency key, but only after "
                 "two prompts."}),
            ask("Tell me about a race condition you found in production. How did you find it, and what was "
                "the fix?",
                "Real experience shows in the debugging story, not in definitions.",
                {"A convincing story: intermittent double e-mails, traced to two instances reading the same "
                 "outbox rows by correlating request identifiers in the logs. The fix (`SELECT ... FOR "
                 "UPDATE SKIP LOCKED`) was appropriate, and they added a test that runs two workers in "
                 "parallel.",
                 "The story stayed general: \"a race in the cache\" fixed by adding a lock. The candidate "
                 "could not say how they confirmed the cause or how they knew the fix worked."}),
            ask("How do you choose timeouts and retry policies for calls to a dependency that is sometimes "
                "slow?",
                "Tests their understanding of retry storms, jitter and time budgets.",
                {"Good use of numbers: a p99 of 800 ms on the dependency, so a 1 s timeout with one retry "
                 "inside a 3 s budget for the whole request, exponential backoff with jitter, and no retries "
                 "on calls that are not idempotent.",
                 "Textbook but thin: exponential backoff with jitter and a maximum number of attempts. There "
                 "was no overall deadline and nothing on what the user sees while the retries run."}),
            ask("What is the difference between optimistic and pessimistic locking, and when have you used "
                "each?",
                "Checks that they connect the theory to contention they have actually seen.",
                {"Clear and grounded: version columns for rarely contended records such as customer "
                 "profiles, "
                 "row locks for the stock counter of a flash sale, with the observation that retries under "
                 "optimistic locking get expensive as contention rises.",
                 "The definitions were correct, the examples missing. The candidate could not name a case "
                 "where they had chosen one over the other."}),
        },
        {
            ask("What if the worker crashes after charging but before it marks the job as done?",
                "The answer assumed the happy path between the two writes.",
                {"They saw the gap at once: the charge carries the job's key to the payment provider, which "
                 "refuses a second charge with the same key, so the retried job completes without harm."}),
            ask("How would you test that the fix really holds under concurrency?",
                "Race fixes without a test tend to come back.",
                {"A practical plan: a test that starts many workers on the same rows and checks the ledger "
                 "afterwards, run many times in CI, plus a check in production that counts duplicates."}),
            ask("How would a circuit breaker change the behaviour you just described?",
                "Probes whether they know how to keep a slow dependency from taking the service down with "
                "it.",
                {"The candidate explained that the breaker fails fast once errors pass a threshold, which "
                 "protects the thread pool, and that the caller then needs a fallback, such as a cached "
                 "value "
                 "or a clear error."}),
            ask("Where would you put the retry: in the client library, the service mesh or the caller's "
                "code?",
                "Retries at several layers multiply; a senior engineer should know where they live.",
                {"One layer only, ideally the client library where the retry budget is known; they pointed "
                 "out that retries in the mesh and in the code multiply into a retry storm."}),
        },
        texts({"Clear and calm under follow-up questions.",
               "Explains concurrency problems with concrete sequences of events rather than abstractions.",
               "Knows the terms; the link to production experience is weaker.",
               "Reasons precisely about timing: what happens between two writes, and who sees which "
               "state when."}),
        texts({"Meets the bar for senior on concurrency. Move on to %1.",
               "Probe the crash between the two writes before moving on; it separates people who have run "
               "queues in production from those who have read about them.",
               "Good enough here; spend the remaining time where the role needs the most depth."}),
    });

    scripts.append(TopicScript{
        QStringLiteral("Data storage and databases"),
        {
            ask("A query that used to take 20 ms now takes two seconds. Walk me through how you investigate.",
                "Shows whether they work from the query plan and the statistics instead of guessing at "
                "indexes.",
                {"A methodical answer: first check whether the plan changed (stale statistics, a parameter-"
                 "sensitive plan) before touching any index, and confirm it with `EXPLAIN (ANALYZE, "
                 "BUFFERS)`. They also asked whether the data volume had grown, which is the right question.",
                 "The candidate's first move was to add an index. Asked how they would know which one, they "
                 "mentioned `EXPLAIN`, but could not say what they would look for in the plan."}),
            ask("How would you change the type of a column on a table with 500 million rows without "
                "downtime?",
                "Tests experience with online migrations, backfills and dual writes.",
                {"A sound plan: add the new column, dual-write from the application, backfill in batches by "
                 "primary key, verify, switch the reads, then drop the old column. They mentioned a lock "
                 "timeout on the `ALTER TABLE`, which many candidates forget.",
                 "The steps were right but the risks were not: no batch size, no throttling against "
                 "replication lag, and no way to verify the backfill before the switch."}),
            ask("When would you pick a document store over PostgreSQL for a new service?",
                "Checks that the choice follows access patterns and consistency needs, not habit.",
                {"A good answer from access patterns: documents for self-contained aggregates read by key, "
                 "PostgreSQL as soon as reporting or transactions across entities matter, and JSON columns "
                 "as the middle ground they would try first.",
                 "The candidate reached for a document store mainly because the schema \"might change\", "
                 "which is a weak reason. Asked about reporting queries, they saw the cost but kept the "
                 "choice."}),
            ask("How would you shard a table of customer orders, and what gets harder afterwards?",
                "Reveals whether they understand shard keys, hot spots and queries across shards.",
                {"Shard by customer, since almost every query is per customer; they named the hot-spot risk "
                 "of very large customers and the cost of reports across shards, which would move to a "
                 "separate analytics store.",
                 "Honest about the limits of their sharding experience: they chose the order identifier as "
                 "the key and only realised, when asked about per-customer queries, that every one of them "
                 "would touch all shards."}),
        },
        {
            ask("What would you look for first in the output of `EXPLAIN ANALYZE`?",
                "The answer named the tool but not what to read in it.",
                {"The right things: estimated against actual rows to spot bad statistics, sequential scans "
                 "on "
                 "large tables, and the node where most of the time goes."}),
            ask("How do you make the backfill safe to stop and restart halfway?",
                "Long migrations get interrupted; this checks that they planned for it.",
                {"Batches keyed by primary key with the last finished key stored in a progress table, each "
                 "batch idempotent, so a restart simply continues."}),
            ask("Which isolation level does your service run at, and have you ever had to change it?",
                "Probes whether they know what the database actually guarantees them.",
                {"Read committed by default; they described a lost update in a balance calculation that they "
                 "fixed with `SELECT ... FOR UPDATE` rather than raising the whole service to "
                 "serializable."}),
            ask("What would you do about a customer whose orders no longer fit on one shard?",
                "Tests the limits of the shard key they chose.",
                {"They would give that customer its own shard, or add the order month to the key for them "
                 "alone, and accept that their queries fan out."}),
        },
        texts({"Knows PostgreSQL well beyond the basics; vacuum and long-running transactions came up "
               "naturally.",
               "Careful with data: verification before every switch came up without a prompt.",
               "Strong on the happy path of migrations, vaguer on what can go wrong halfway.",
               "Asks about data volumes and access patterns before choosing, which is the right habit."}),
        texts({"Strong on databases, a clear strength for this role. Consider moving on to %1.",
               "Ask how they would verify the result before switching the reads; the answer shows how "
               "careful they are with data.",
               "Not yet at senior level on data modelling. If the team owns its databases, weigh this topic "
               "heavily."}),
    });

    scripts.append(TopicScript{
        QStringLiteral("Operations and incident response"),
        {
            ask("Your service's error rate doubled ten minutes after a deploy. What do you do in the first "
                "five minutes?",
                "Shows priorities under pressure: mitigate first, diagnose later.",
                {"Good priorities: roll back first, then read the diff and the error logs. The candidate "
                 "would "
                 "also check whether a configuration change or a dependency release landed in the same "
                 "window, which shows experience.",
                 "The candidate started by reading logs and the diff to find the cause; rolling back came "
                 "only when asked what the customers see meanwhile."}),
            ask("What goes on a service's main dashboard, and why those signals?",
                "Tests whether they think in user-facing symptoms rather than every metric available.",
                {"Centred on the four golden signals and, more usefully, on the error rate of the checkout "
                 "endpoint as the one number the business cares about. Resource graphs stay one click away.",
                 "A long list of metrics (CPU, memory, garbage collection, queue sizes) with no order of "
                 "importance and nothing that shows what the users experience."}),
            ask("Tell me about the worst incident you were part of. What changed afterwards?",
                "Reveals ownership, and whether they learn from incidents without blame.",
                {"Detailed and owned: an expired certificate took down partner webhooks for two hours. The "
                 "candidate led the follow-up work (expiry monitoring, an inventory of certificates) and was "
                 "open about what they would do faster next time.",
                 "A vivid story, but the candidate was mostly a bystander, and the changes afterwards were "
                 "decided by others. Some blame crept in (\"the other team shipped without telling us\")."}),
            ask("How do you decide what deserves a page at 3 a.m. and what can wait for a ticket?",
                "Checks that they care about alert fatigue and the people on call.",
                {"A sound philosophy: page on symptoms that hurt users now, open tickets for causes, and "
                 "delete alerts that nobody acts on; they review the pages of each on-call week.",
                 "Every alert pages in their current team, and the candidate sees no problem with it; alert "
                 "fatigue did not come up."}),
        },
        {
            ask("How would you tell whether the deploy or something else caused the errors?",
                "The answer rolled back without checking what else changed in the same window.",
                {"They would compare the error rate of instances on the old and the new version during the "
                 "rollout and look at the change log of the platform for the same window."}),
            ask("Whom did you keep informed during the incident, and how often?",
                "Communication is half of incident handling at senior level.",
                {"A status channel updated every 30 minutes, customer support briefed directly, and one "
                 "person named to talk to management so that the engineers could work."}),
            ask("Which of the follow-up actions actually got done, and how did you make sure?",
                "Postmortem actions that nobody owns rarely happen.",
                {"Each action had an owner and a date in the team's tracker, and they reviewed open actions "
                 "in the weekly meeting until all were closed."}),
            ask("What would you put in the runbook for this alert?",
                "Tests whether their alerts are actionable for someone else on call.",
                {"What the alert means for users, the first three checks with their commands, how to roll "
                 "back, and whom to call; written for a tired engineer who has never seen the service."}),
        },
        texts({"Calm and structured; talks about mitigation and communication before root cause.",
               "Brings concrete numbers and timelines into the story.",
               "Thinks about the people on call, not only the systems.",
               "The operational side is solid; the communication side needed prompts."}),
        texts({"Solid operational maturity. Move on to %1.",
               "Ask whom they kept informed during the incident and how; it shows whether they can lead one.",
               "Fine for the role; use the remaining time for the questions that matter most."}),
    });

    scripts.append(TopicScript{
        QStringLiteral("Teamwork and ownership"),
        {
            ask("Tell me about a time you disagreed with a technical decision of your team. What did you do?",
                "Shows how they influence without authority, and whether they commit once a decision is "
                "made.",
                {"A balanced story: the candidate wrote a short proposal with benchmarks against the chosen "
                 "message broker, discussed it with the tech lead, and when the team kept the original "
                 "choice "
                 "they helped make it work. That is the disagree-and-commit behaviour we look for.",
                 "The candidate disagreed but kept it to themselves until the project ran into the problem "
                 "they had foreseen; the story ends with them being proven right rather than with what they "
                 "did about it."}),
            ask("How do you help a less experienced engineer who has been stuck on a task for days?",
                "Senior engineers multiply their team; this checks whether they mentor or take over.",
                {"Thoughtful: pair on the first step, then let the junior engineer drive, with a check-in "
                 "the "
                 "next day. They mentioned adapting to how the person prefers to learn, and making it normal "
                 "to ask earlier.",
                 "The candidate's instinct is to take the task over and finish it quickly. They see the cost "
                 "for the other engineer's growth only when asked."}),
            ask("Describe a project whose requirements changed halfway. How did you handle it?",
                "Tests planning, communication with product and the willingness to cut scope.",
                {"They stopped to re-plan with the product manager, cut the reporting part to keep the date, "
                 "and wrote down what was dropped and why, so nobody was surprised later.",
                 "The answer dwelt on the technical rework and said little about the conversations with "
                 "product or about what was cut. It is unclear whether the candidate owned the scope "
                 "decision "
                 "or only absorbed it."}),
            ask("What does a good code review look like to you, as the author and as the reviewer?",
                "Reveals their standards and how they give and take feedback.",
                {"Small changes with a description of why, reviews within a day, comments marked as blocking "
                 "or optional, and questions rather than orders; as an author they test before asking.",
                 "Mostly about style rules and test coverage; how to disagree in a review, or how to review "
                 "a design, did not come up."}),
        },
        {
            ask("Looking back, would you handle the disagreement the same way?",
                "Checks self-reflection rather than a polished story.",
                {"Honest reflection: they would raise the concern earlier and in writing, instead of in a "
                 "meeting where the decision was already made."}),
            ask("How did you know that your help made a difference?",
                "Probes whether they follow up or hand over advice and leave.",
                {"The engineer took on the next similar task alone, and asked for help two days sooner the "
                 "time after; they had checked in to see exactly that."}),
            ask("What did you decide to drop, and with whom did you agree on it?",
                "Senior engineers own scope decisions together with product, not silently.",
                {"They agreed with the product manager to drop the export feature, told the two customers "
                 "who had asked for it, and scheduled it for the next quarter."}),
            ask("Tell me about a review comment you received that changed your mind.",
                "Tests openness to feedback.",
                {"A colleague pointed out that their retry helper hid errors from the callers; they rewrote "
                 "it and now look for the same problem in others' code."}),
        },
        texts(
            {"Speaks about colleagues with respect and gives credit to others; uses \"we\" and \"I\" in the "
             "right places.",
             "Concrete and specific: dates, the size of the team, the outcome. The story sounds lived rather "
             "than rehearsed.",
             "A little vague about their own role; several sentences began with \"we decided\" without "
             "saying who proposed what."}),
        texts({"Strong collaboration signal. You have enough on this topic; wrap up and leave time for the "
               "candidate's questions.",
               "Ask for one more example with a different outcome, one where they did not get their way.",
               "Good signal overall. Note the vagueness about their own role in the feedback."}),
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

// "A, B, then C": the names hold "and" themselves.
QString topicList(const Interview &interview)
{
    QStringList names;
    for (int i = 0; i < interview.topics.size(); ++i) {
        names.append(interview.script(i).name);
    }
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(", then ") + last;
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

QString topicAssessment(const TopicScript &topic, const QString &question, const QString &nextTopic,
                        QRandomGenerator &random)
{
    // What the assessment says first belongs to the question; for a text
    // the topic does not hold, any of its answers will do.
    QStringList openings;
    QStringList all;
    for (const QList<Question> *list : {&topic.questions, &topic.followUps}) {
        for (const Question &candidate : *list) {
            all.append(candidate.assessments);
            if (candidate.text == question) {
                openings = candidate.assessments;
            }
        }
    }
    if (openings.isEmpty()) {
        openings = all;
    }
    const QString next = nextTopic.isEmpty() ? QStringLiteral("the next question") : nextTopic.toLower();
    QString recommendation = pick(topic.recommendations, random);
    if (recommendation.contains(QLatin1String("%1"))) {
        recommendation = recommendation.arg(next);
    }
    return assemble(question, pick(openings, random), pick(topic.comments, random), recommendation, random);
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
