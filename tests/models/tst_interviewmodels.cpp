#include "Models/InterviewModels.h"
#include "Models/JsonCoding.h"

#include <QSet>
#include <QTest>

#include <utility>

// (topic, questions) of each plan topic, in order.
using PlanRows = QList<std::pair<QString, QStringList>>;
// (topic, question, justification) of each question, in order.
using QuestionRows = QList<QStringList>;

class TestInterviewModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusRawValue_data();
    void statusRawValue();
    void statusCasesInOrder();
    void cleanDisplayText_data();
    void cleanDisplayText();
    void parsePlan_data();
    void parsePlan();
    void parseQuestions_data();
    void parseQuestions();
    void freshIds();
    void questionEquality_data();
    void questionEquality();
    void planTopicEquality_data();
    void planTopicEquality();
    void displayTopicTidiesOnlyTheTopic();
};

void TestInterviewModels::statusRawValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<InterviewStatus>>("expected");

    for (const InterviewStatus status : allCases<InterviewStatus>()) {
        const QString raw = rawValue(status);
        QTest::newRow(qPrintable(raw)) << raw << std::optional(status);
    }
    QTest::newRow("capitalised") << QStringLiteral("Idle") << std::optional<InterviewStatus>();
    QTest::newRow("empty") << QString() << std::optional<InterviewStatus>();
    QTest::newRow("lower-cased") << QStringLiteral("waitingforquestions") << std::optional<InterviewStatus>();
    QTest::newRow("padded") << QStringLiteral(" idle") << std::optional<InterviewStatus>();
    QTest::newRow("trailing blank") << QStringLiteral("error ") << std::optional<InterviewStatus>();
}

void TestInterviewModels::statusRawValue()
{
    QFETCH(QString, text);
    QFETCH(std::optional<InterviewStatus>, expected);
    QCOMPARE(fromRawValue<InterviewStatus>(text), expected);
}

void TestInterviewModels::statusCasesInOrder()
{
    QStringList raw;
    for (const InterviewStatus status : allCases<InterviewStatus>()) {
        raw.append(rawValue(status));
    }
    QCOMPARE(raw, QStringList({"idle", "waitingForQuestions", "startingAudio", "connecting", "streaming",
                               "paused", "error"}));
    QCOMPARE(rawValue(InterviewStatus::startingAudio), QStringLiteral("startingAudio"));
}

void TestInterviewModels::cleanDisplayText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const char16_t *text, const char16_t *expected) {
        QTest::newRow(name) << QString::fromUtf16(text) << QString::fromUtf16(expected);
    };
    row("bracketed note", u"Tell me about the migration [from the CV]", u"Tell me about the migration");
    row("two notes", u"a [x] [y] b", u"a b");
    row("only a note", u"[note]", u"");
    row("empty note", u"x [] y", u"x y");
    row("note over lines", u"a [b\nc] d", u"a d");
    row("nested brackets end at the first close", u"a [b [c] d] e", u"a d] e");
    row("unclosed bracket", u"a [b", u"a [b");
    row("stray closing bracket", u"a ] b", u"a ] b");
    row("blank parentheses", u"Describe ( ) your role", u"Describe your role");
    row("empty parentheses", u"Describe () your role", u"Describe your role");
    row("parentheses with text", u"Describe (your role)", u"Describe (your role)");
    row("call-like parentheses", u"f(x) and g()", u"f(x) and g");
    row("note inside parentheses", u"Explain ([source]) it", u"Explain it");
    row("single tab", u"a\tb", u"a\tb");
    row("single line break", u"a\nb", u"a\nb");
    row("two tabs", u"a\t\tb", u"a b");
    row("blank, line break, blank", u"a \n b", u"a b");
    row("CR LF", u"a\r\nb", u"a b");
    row("run of blanks", u"a     b", u"a b");
    row("ends trimmed", u" \t a b \n ", u"a b");
    // Unicode white space counts as white space everywhere.
    row("single no-break space", u"a\u00A0b", u"a\u00A0b");
    row("two no-break spaces", u"a\u00A0\u00A0b", u"a b");
    row("no-break space before a note", u"a\u00A0[x]", u"a");
    row("em space inside parentheses", u"Describe (\u2003) your role", u"Describe your role");
    row("line and paragraph separators", u"a\u2028\u2029b", u"a b");
    row("ideographic space at the ends", u"\u3000\u00A0a\u202F", u"a");
    row("empty", u"", u"");
    row("untouched", u"Why Rust?", u"Why Rust?");
}

void TestInterviewModels::cleanDisplayText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(InterviewQuestion::cleanDisplayText(text), expected);
}

void TestInterviewModels::parsePlan_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<PlanRows>("expected");

    // Topic names are in sorted order, so the expectation does not depend on
    // how the decoded object enumerates its members.
    QTest::newRow("two topics") << QByteArray(R"({"Architecture": [{"question": "a1"}, {"question": "a2"}],
                                                 "Testing": [{"question": "t1", "extra": 1}]})")
                                << PlanRows{{"Architecture", {"a1", "a2"}}, {"Testing", {"t1"}}};
    QTest::newRow("empty array keeps the topic") << QByteArray(R"({"A": []})") << PlanRows{{"A", {}}};
    QTest::newRow("every item skipped keeps the topic")
        << QByteArray(
               R"({"A": [{}, {"text": "q"}, {"question": 5}, {"question": null}, {"question": ["q"]}]})")
        << PlanRows{{"A", {}}};
    QTest::newRow("empty question kept")
        << QByteArray(R"({"A": [{"question": ""}, {"question": "q"}]})") << PlanRows{{"A", {"", "q"}}};
    QTest::newRow("string value") << QByteArray(R"({"A": "q"})") << PlanRows{};
    QTest::newRow("object value") << QByteArray(R"({"A": {"question": "q"}})") << PlanRows{};
    QTest::newRow("null value") << QByteArray(R"({"A": null})") << PlanRows{};
    QTest::newRow("one string among objects")
        << QByteArray(R"({"A": [{"question": "q1"}, {"question": "q2"}, "q3"], "B": [{"question": "b"}]})")
        << PlanRows{{"B", {"b"}}};
    QTest::newRow("one null among objects")
        << QByteArray(R"({"A": [{"question": "q"}, null]})") << PlanRows{};
    QTest::newRow("nested array") << QByteArray(R"({"A": [[{"question": "q"}]]})") << PlanRows{};
    QTest::newRow("kept as received") << QByteArray(R"({" Topic [x] ": [{"question": "  Why  [note] "}]})")
                                      << PlanRows{{" Topic [x] ", {"  Why  [note] "}}};
    QTest::newRow("empty plan") << QByteArray("{}") << PlanRows{};
}

void TestInterviewModels::parsePlan()
{
    QFETCH(QByteArray, json);
    QFETCH(PlanRows, expected);

    PlanRows actual;
    for (const InterviewPlanTopic &topic : InterviewPlanTopic::parse(Json::parseObject(json))) {
        actual.append({topic.topic(), topic.questions()});
    }
    QCOMPARE(actual, expected);
}

void TestInterviewModels::parseQuestions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QuestionRows>("expected");

    QTest::newRow("flat list in topic order")
        << QByteArray(R"({"Architecture": [{"question": "a1", "justification": "why"}, {"question": "a2"}],
                          "Testing": [{"question": "t1", "justification": "", "extra": true}]})")
        << QuestionRows{{"Architecture", "a1", "why"}, {"Architecture", "a2", ""}, {"Testing", "t1", ""}};
    QTest::newRow("justification not text")
        << QByteArray(
               R"({"A": [{"question": "q1", "justification": null}, {"question": "q2", "justification": 3},
                                {"question": "q3", "justification": {"x": 1}}]})")
        << QuestionRows{{"A", "q1", ""}, {"A", "q2", ""}, {"A", "q3", ""}};
    QTest::newRow("items without a text question")
        << QByteArray(R"({"A": [{}, {"question": 7, "justification": "j"}, {"question": null},
                                {"justification": "j"}, {"question": "", "justification": "j"}]})")
        << QuestionRows{{"A", "", "j"}};
    QTest::newRow("topic with no usable item")
        << QByteArray(R"({"A": [], "B": [{}], "C": [{"question": "c"}]})") << QuestionRows{{"C", "c", ""}};
    QTest::newRow("unusable topics")
        << QByteArray(
               R"({"A": "q", "B": [{"question": "b"}, "q"], "C": {"question": "c"}, "D": [{"question": "d"}]})")
        << QuestionRows{{"D", "d", ""}};
    QTest::newRow("empty object") << QByteArray("{}") << QuestionRows{};
}

void TestInterviewModels::parseQuestions()
{
    QFETCH(QByteArray, json);
    QFETCH(QuestionRows, expected);

    QuestionRows actual;
    for (const InterviewQuestion &question : InterviewQuestion::parseList(Json::parseObject(json))) {
        actual.append({question.topic(), question.question(), question.justification()});
    }
    QCOMPARE(actual, expected);
}

void TestInterviewModels::freshIds()
{
    QSet<QUuid> ids;
    const auto collect = [&ids](const QUuid &id) {
        QCOMPARE(id.version(), QUuid::Random);
        ids.insert(id);
    };

    const QJsonObject items = Json::parseObject(R"({"A": [{"question": "q"}, {"question": "q"}], "B": []})");
    for (const InterviewQuestion &question : InterviewQuestion::parseList(items)) {
        collect(question.id());
    }
    for (const InterviewPlanTopic &topic : InterviewPlanTopic::parse(items)) {
        collect(topic.id());
    }
    const InterviewPlanTopic first(QStringLiteral("A"), {QStringLiteral("q")});
    const InterviewPlanTopic second(QStringLiteral("A"), {QStringLiteral("q")});
    collect(first.id());
    collect(second.id());
    collect(InterviewQuestion(QStringLiteral("A"), QStringLiteral("q"), QString()).id());
    QCOMPARE(ids.size(), 7);

    // A copy is the same row.
    const InterviewPlanTopic copy = first;
    QCOMPARE(copy.id(), first.id());
}

void TestInterviewModels::questionEquality_data()
{
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << QStringList{"T", "Q", "J"} << QStringList{"T", "Q", "J"} << true;
    QTest::newRow("other justification") << QStringList{"T", "Q", "J"} << QStringList{"T", "Q", ""} << true;
    QTest::newRow("other topic") << QStringList{"T", "Q", "J"} << QStringList{"U", "Q", "J"} << false;
    QTest::newRow("other question") << QStringList{"T", "Q", "J"} << QStringList{"T", "R", "J"} << false;
    QTest::newRow("case matters") << QStringList{"T", "Q", "J"} << QStringList{"t", "Q", "J"} << false;
}

void TestInterviewModels::questionEquality()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, equal);

    const InterviewQuestion first(a[0], a[1], a[2]);
    const InterviewQuestion second(b[0], b[1], b[2]);
    QVERIFY(first.id() != second.id());
    QCOMPARE(first == second, equal);
    QCOMPARE(first != second, !equal);
}

void TestInterviewModels::planTopicEquality_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << QStringLiteral("T") << QStringList{"q1", "q2"} << true;
    QTest::newRow("other topic") << QStringLiteral("U") << QStringList{"q1", "q2"} << false;
    QTest::newRow("other order") << QStringLiteral("T") << QStringList{"q2", "q1"} << false;
    QTest::newRow("one question fewer") << QStringLiteral("T") << QStringList{"q1"} << false;
    QTest::newRow("no questions") << QStringLiteral("T") << QStringList{} << false;
}

void TestInterviewModels::planTopicEquality()
{
    QFETCH(QString, topic);
    QFETCH(QStringList, questions);
    QFETCH(bool, equal);

    const InterviewPlanTopic reference(QStringLiteral("T"), {QStringLiteral("q1"), QStringLiteral("q2")});
    const InterviewPlanTopic other(topic, questions);
    QVERIFY(reference.id() != other.id());
    QCOMPARE(reference == other, equal);
}

void TestInterviewModels::displayTopicTidiesOnlyTheTopic()
{
    const QStringList questions{QStringLiteral("  Why  [note] ")};
    const InterviewPlanTopic topic(QStringLiteral(" System  design [from the CV] "), questions);
    QCOMPARE(topic.displayTopic(), QStringLiteral("System design"));
    QCOMPARE(topic.topic(), QStringLiteral(" System  design [from the CV] "));
    QCOMPARE(topic.questions(), questions);
}

QTEST_GUILESS_MAIN(TestInterviewModels)
#include "tst_interviewmodels.moc"
