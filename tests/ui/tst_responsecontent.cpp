#include "App/AppDelegate.h"
#include "Text/AssessmentSections.h"
#include "Text/AssessmentSectionsModel.h"
#include "Text/InlineMarkdown.h"
#include "Text/StreamedBody.h"
#include "ViewModels/CompletionViewModel.h"
#include "ViewModels/InterviewViewModel.h"
#include "Views/Overlay/CompletionInputPresenter.h"
#include "Views/Overlay/ResponsePresenter.h"
#include "app/apptestsupport.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using AppTest::Rig;
using Kind = AssessmentSection::Kind;

namespace {

QString describe(const QList<AssessmentSection> &sections)
{
    QStringList parts;
    for (const AssessmentSection &section : sections) {
        parts << section.title() + ": " + section.body;
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

// The response area's text handling: the inline markdown, the assessment's
// sections (whole and as it streams in) and which block the content shows.
class TestResponseContent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void markdown_data();
    void markdown();
    void sections_data();
    void sections();
    void streamedSectionsEqualTheWholeText_data() { sections_data(); }
    void streamedSectionsEqualTheWholeText();
    void aLineThatMayBeAHeaderWaits();
    void streamedBodyParagraphs();
    void aLongParagraphStreamsInBlocks_data();
    void aLongParagraphStreamsInBlocks();
    void mainBlock();
    void cardsAndTheirNavigation();
    void staleDimmingAndTheSendButton();
    void streamedChunksTellTheViewsOnlyOfChanges();
};

void TestResponseContent::markdown_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    QTest::newRow("plain") << "plain text"
                           << "plain text";
    QTest::newRow("strong") << "a **bold** word"
                            << "a <b>bold</b> word";
    QTest::newRow("emphasis") << "an *em* word"
                              << "an <i>em</i> word";
    QTest::newRow("underscores") << "__b__ and _e_"
                                 << "<b>b</b> and <i>e</i>";
    QTest::newRow("both") << "***both***"
                          << "<i><b>both</b></i>";
    QTest::newRow("emphasis in strong") << "**bold *em* bold**"
                                        << "<b>bold <i>em</i> bold</b>";
    QTest::newRow("strong in emphasis") << "*em **bold** em*"
                                        << "<i>em <b>bold</b> em</i>";
    QTest::newRow("unclosed while streaming") << "**not yet"
                                              << "**not yet";
    QTest::newRow("closed, then unclosed") << "**a** and **b"
                                           << "<b>a</b> and **b";
    QTest::newRow("code keeps its markers") << "`code *x*`"
                                            << "<code>code *x*</code>";
    QTest::newRow("unclosed code") << "`open"
                                   << "`open";
    QTest::newRow("escapes") << "\\*not em\\* \\[x\\]"
                             << "*not em* [x]";
    QTest::newRow("web link") << "[site](https://example.org/a?b=1)"
                              << "<a href=\"https://example.org/a?b=1\">site</a>";
    QTest::newRow("link with a title") << "[site](https://example.org \"Title\")"
                                       << "<a href=\"https://example.org\">site</a>";
    QTest::newRow("nested brackets") << "[a [b] c](http://x.org)"
                                     << "<a href=\"http://x.org\">a [b] c</a>";
    QTest::newRow("script link is text") << "[click](javascript:alert(1))"
                                         << "click";
    QTest::newRow("file link is text") << "[f](file:///etc/passwd)"
                                       << "f";
    QTest::newRow("autolink") << "<https://example.org>"
                              << "<a href=\"https://example.org\">https://example.org</a>";
    QTest::newRow("markup shows literally") << "<b>x</b> & <img src=x>"
                                            << "&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=x&gt;";
    // A quote in an address is percent-encoded: it cannot end the attribute.
    QTest::newRow("a quote in an address") << "[q](https://x.org/\"onclick)"
                                           << "<a href=\"https://x.org/%22onclick\">q</a>";
    QTest::newRow("a host no URL parser takes") << "<https://../>"
                                                << "https://../";
    QTest::newRow("heading stays") << "# Heading"
                                   << "# Heading";
    QTest::newRow("numbered lines stay") << "1. one\n\n2. two"
                                         << "1. one\n\n2. two";
    QTest::newRow("white space stays") << "a   b\nc"
                                       << "a   b\nc";
    QTest::newRow("underscores inside words") << "snake_case_word"
                                              << "snake_case_word";
    QTest::newRow("stars with blanks around") << "2 * 3 * 4"
                                              << "2 * 3 * 4";

    // Read as CommonMark reads inline text.
    QTest::newRow("no link shows as written") << "see [the notes](section 2) below"
                                              << "see [the notes](section 2) below";
    QTest::newRow("link still streaming") << "[link](https://x.org"
                                          << "[link](https://x.org";
    QTest::newRow("unclosed strong before emphasis") << "**open never closed and *em* here"
                                                     << "**open never closed and <i>em</i> here";
    QTest::newRow("punctuation flanking") << "a*\"foo\"*"
                                          << "a*&quot;foo&quot;*";
    QTest::newRow("nearest opener") << "*foo *bar baz*"
                                    << "*foo <i>bar baz</i>";
    QTest::newRow("strong in strong") << "****foo****"
                                      << "<b><b>foo</b></b>";
    QTest::newRow("rule of three") << "*foo**bar*"
                                   << "<i>foo**bar</i>";
    QTest::newRow("nested openers of two lengths") << "*a **a *b* c** d*"
                                                   << "<i>a <b>a <i>b</i> c</b> d</i>";
    QTest::newRow("no emphasis across a link") << "*[bar*](http://e.com)"
                                               << "*<a href=\"http://e.com\">bar*</a>";
    QTest::newRow("no link in a link") << "[a [b](http://x.y)](http://z.w)"
                                       << "[a <a href=\"http://x.y\">b</a>](http://z.w)";
    QTest::newRow("no autolink in a link") << "[a <https://x.y> b](https://z.w)"
                                           << "<a href=\"https://z.w\">a https://x.y b</a>";
    QTest::newRow("character references") << "&amp; &copy; &#42; &#x2A; &nosuch; &#0;"
                                          << "&amp; \u00A9 * * &amp;nosuch; \uFFFD";
    QTest::newRow("references make no markup") << "&#42;not em&#42; &lt;b&gt;"
                                               << "*not em* &lt;b&gt;";
    QTest::newRow("backslash line break") << "one\\\ntwo"
                                          << "one\ntwo";
    QTest::newRow("backslash at the end stays") << "end\\"
                                                << "end\\";
    QTest::newRow("spaces before a line break stay") << "one  \n   two"
                                                     << "one  \n   two";
    QTest::newRow("code keeps its line breaks") << "`a\nb`"
                                                << "<code>a\nb</code>";
    QTest::newRow("image shows its description") << "![a *b* diagram](https://x.y/d.png)"
                                                 << "a b diagram";
    QTest::newRow("image in a link") << "[![logo](https://x.y/l.png)](https://x.y)"
                                     << "<a href=\"https://x.y\">logo</a>";
    QTest::newRow("mail autolink") << "<a.b@c.example>"
                                   << "a.b@c.example";
    QTest::newRow("other scheme autolink") << "<irc://x.example/c> <javascript:alert(1)>"
                                           << "irc://x.example/c javascript:alert(1)";
    QTest::newRow("markup stays whole") << "<span title=\"*x*\">*y*</span>"
                                        << "&lt;span title=&quot;*x*&quot;&gt;<i>y</i>&lt;/span&gt;";
    QTest::newRow("a blank line ends what is open") << "*a\n\nb* `c\n \nd`"
                                                    << "*a\n\nb* `c\n \nd`";
    QTest::newRow("a null character") << QString(QChar(0)) << "\uFFFD";
}

void TestResponseContent::markdown()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    QCOMPARE(InlineMarkdown::toInlineHtml(markdown), html);
    QCOMPARE(InlineMarkdown::toHtml(markdown), "<div style=\"white-space: pre-wrap;\">" + html + "</div>");
}

void TestResponseContent::sections_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sections");

    QTest::newRow("no header") << "Clear answer.\nGood depth."
                               << "Assessment: Clear answer.\nGood depth.";
    QTest::newRow("leading header") << "Comment\nGood"
                                    << "Comment: Good";
    QTest::newRow("all three") << "Intro\n**Comment:**\nGood\n*Recommendation*\nHire"
                               << "Assessment: Intro | Comment: Good | Recommendation: Hire";
    QTest::newRow("upper case with colon") << "COMMENT:\nx"
                                           << "Comment: x";
    QTest::newRow("colon outside the stars") << "**Recommendation**:\nx"
                                             << "Recommendation: x";
    QTest::newRow("text after the word") << "Comment: more text"
                                         << "Assessment: Comment: more text";
    QTest::newRow("heading mark") << "# Comment\nx"
                                  << "Assessment: # Comment\nx";
    QTest::newRow("stars with blanks") << "** Comment **\nx"
                                       << "Assessment: ** Comment **\nx";
    QTest::newRow("plural") << "Comments\nx\nRecommendations\ny"
                            << "Assessment: Comments\nx\nRecommendations\ny";
    QTest::newRow("two comments") << "Comment\nA\nComment\nB"
                                  << "Comment: A | Comment: B";
    QTest::newRow("header after header") << "Comment\nRecommendation\nHire"
                                         << "Recommendation: Hire";
    QTest::newRow("header at the end") << "Intro\nComment"
                                       << "Assessment: Intro";
    QTest::newRow("blank lines inside kept, at the ends dropped")
        << "Recommendation\n\nHire\n\n\nMore paragraphs\n\n"
        << "Recommendation: Hire\n\n\nMore paragraphs";
    QTest::newRow("blanks around") << "\n\n  Intro  \n\n"
                                   << "Assessment: Intro";
    QTest::newRow("empty") << ""
                           << "";
}

void TestResponseContent::sections()
{
    QFETCH(QString, text);
    QFETCH(QString, sections);
    QCOMPARE(describe(AssessmentSections::parse(text)), sections);
}

void TestResponseContent::streamedSectionsEqualTheWholeText()
{
    QFETCH(QString, text);
    QFETCH(QString, sections);
    // However the text is cut into pieces, the cards end up the same.
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QRandomGenerator random(seed);
        AssessmentSectionsModel model;
        qsizetype at = 0;
        while (at < text.size()) {
            const qsizetype next =
                std::min<qsizetype>(text.size(), at + 1 + random.bounded(seed % 4 == 0 ? 2 : 9));
            model.append(QStringView(text).mid(at, next - at));
            at = next;
        }
        model.finish();
        QCOMPARE(describe(model.sections()), sections);
    }
}

void TestResponseContent::aLineThatMayBeAHeaderWaits()
{
    AssessmentSectionsModel model;
    model.append(u"Strong design.\n**Comm");
    QCOMPARE(describe(model.sections()), QStringLiteral("Assessment: Strong design."));
    model.append(u"ent**\nCached");
    QCOMPARE(describe(model.sections()), QStringLiteral("Assessment: Strong design. | Comment: Cached"));
    // A line that can no longer become a header shows as it grows.
    model.append(u"\nCommunication");
    QCOMPARE(describe(model.sections()),
             QStringLiteral("Assessment: Strong design. | Comment: Cached\nCommunication"));
    // Nor can a long one, whatever it is made of.
    model.append(QStringLiteral("\n") + QString(100, QLatin1Char('*')));
    QCOMPARE(describe(model.sections()),
             QStringLiteral("Assessment: Strong design. | Comment: Cached\nCommunication\n") +
                 QString(100, QLatin1Char('*')));
    // A new assessment starts over.
    model.clear();
    model.append(u"Recommendation\nHire");
    model.finish();
    QCOMPARE(describe(model.sections()), QStringLiteral("Recommendation: Hire"));
}

void TestResponseContent::streamedBodyParagraphs()
{
    StreamedBody body;
    QSignalSpy changed(&body, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&body, &QAbstractItemModel::rowsInserted);
    body.append(u"  First **bold");
    QCOMPARE(body.rowCount(), 1);
    body.append(u"** one.\n");
    QCOMPARE(body.text(), QStringLiteral("First **bold** one."));
    body.append(u"\nSecond");
    QCOMPARE(body.rowCount(), 2);
    const int changesBefore = int(changed.count());
    body.append(u", longer");
    // Only the last paragraph changed.
    QCOMPARE(changed.count(), changesBefore + 1);
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
    QCOMPARE(body.data(body.index(0), StreamedBody::htmlRole).toString(),
             QStringLiteral("<div style=\"white-space: pre-wrap;\">First <b>bold</b> one.</div>"));
    QCOMPARE(body.text(), QStringLiteral("First **bold** one.\n\nSecond, longer"));
    QCOMPARE(inserted.count(), 2);
    body.clear();
    QVERIFY(body.isEmpty());
    body.setText(u"  Again\n\n");
    QCOMPARE(body.text(), QStringLiteral("Again"));
}

void TestResponseContent::aLongParagraphStreamsInBlocks_data()
{
    QTest::addColumn<QString>("paragraph");
    QString sentences;
    while (sentences.size() < 20000) {
        sentences +=
            QStringLiteral("The **cache** holds `keys` and [a link](https://example.org) for *each* one. ");
    }
    QTest::newRow("sentences") << sentences.trimmed();
    QString lines;
    while (lines.size() < 12000) {
        lines += QStringLiteral("- a line of a list with __strong__ text\n");
    }
    QTest::newRow("lines") << lines.trimmed();
    // A line ending after a backslash or two spaces is a hard break, which
    // the end of a block would lose.
    QString breaks;
    while (breaks.size() < 12000) {
        breaks += QStringLiteral("a line ending in a break\\\nand one in two spaces  \n");
    }
    QTest::newRow("hard breaks") << breaks.trimmed();
    // Emphasis that never closes and no blank: cut all the same.
    QTest::newRow("open for ever") << QStringLiteral("**") + QString(9000, QLatin1Char('x'));
}

// A paragraph without a blank line streams in as blocks of a bounded size:
// each piece touches the last block or two alone, and the blocks together
// show what the paragraph shows.
void TestResponseContent::aLongParagraphStreamsInBlocks()
{
    QFETCH(QString, paragraph);
    StreamedBody body;
    QSignalSpy changed(&body, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&body, &QAbstractItemModel::modelReset);
    for (qsizetype at = 0; at < paragraph.size(); at += 40) {
        changed.clear();
        body.append(QStringView(paragraph).mid(at, 40));
        for (const QList<QVariant> &change : std::as_const(changed)) {
            QVERIFY(change.at(0).toModelIndex().row() >= body.rowCount() - 2);
        }
    }
    QCOMPARE(reset.count(), 0);
    QVERIFY(body.rowCount() > 2);
    QCOMPARE(body.text(), paragraph);
    static const QLatin1String start("<div style=\"white-space: pre-wrap;\">");
    static const QLatin1String end("</div>");
    QString joined;
    for (int row = 0; row < body.rowCount(); ++row) {
        const QModelIndex index = body.index(row);
        const QString raw = index.data(StreamedBody::rawRole).toString();
        QVERIFY(raw.size() <= StreamedBody::blockLimit);
        QCOMPARE(index.data(StreamedBody::continuesRole).toBool(), row > 0);
        const QString html = index.data(StreamedBody::htmlRole).toString();
        QVERIFY(html.startsWith(start) && html.endsWith(end));
        joined += QStringView(html).mid(start.size(), html.size() - start.size() - end.size());
        if (row + 1 < body.rowCount() && raw.endsWith(QLatin1Char('\n'))) {
            joined += QLatin1Char('\n');
        }
    }
    if (!paragraph.startsWith(QLatin1String("**"))) {
        QCOMPARE(joined, InlineMarkdown::toInlineHtml(paragraph));
    }
}

void TestResponseContent::mainBlock()
{
    Rig rig;
    rig.launch();
    CompletionViewModel &completion = *rig.delegate->completionViewModel();
    InterviewViewModel &interview = *rig.delegate->interviewViewModel();
    WebSocketService &ws = *rig.delegate->webSocketService();
    ResponsePresenter presenter;
    presenter.setCompletion(&completion);
    presenter.setInterview(&interview);
    presenter.setSettings(rig.delegate->settingsViewModel());

    QCOMPARE(presenter.mainBlock(), QStringLiteral("empty"));
    QCOMPARE(presenter.emptyTitle(), QStringLiteral("Waiting for interview"));
    completion.setIsLoading(true);
    QCOMPARE(presenter.mainBlock(), QStringLiteral("working"));
    QCOMPARE(presenter.workingText(), QStringLiteral("Processing..."));
    completion.setProcessingStatusText(QStringLiteral("Reviewing the answer..."));
    QCOMPARE(presenter.workingText(), QStringLiteral("Reviewing the answer..."));
    // An answer of blanks alone is no note.
    completion.setResponse(QStringLiteral("  \n "));
    QCOMPARE(presenter.mainBlock(), QStringLiteral("working"));
    completion.setResponse(QStringLiteral("Ask about caching."));
    QCOMPARE(presenter.mainBlock(), QStringLiteral("content"));
    QVERIFY(presenter.showsNote());
    QCOMPARE(presenter.note()->text(), QStringLiteral("Ask about caching."));
    // The note's card is the first of the streamed cards.
    CardBlocksModel &cards = *presenter.cardBlocks();
    QCOMPARE(cards.rowCount(), 1);
    QVERIFY(cards.index(0).data(CardBlocksModel::noteRole).toBool());
    QCOMPARE(cards.index(0).data(CardBlocksModel::titleRole).toString(), QStringLiteral("Note"));
    // The note goes when questions arrive; the assessment shows with loading.
    Q_EMIT ws.interviewQuestions(Rig::questions({"Q1", "Q2"}));
    QVERIFY(!presenter.showsNote());
    QCOMPARE(cards.rowCount(), 0);
    completion.setProcessingStatusText(std::nullopt);
    completion.setIsLoading(false);
    QCOMPARE(presenter.mainBlock(), QStringLiteral("empty"));
    QCOMPARE(presenter.emptyTitle(), QStringLiteral("Assessment will appear here"));
    QCOMPARE(presenter.emptySubtitle(), QStringLiteral("Notes update after the candidate answers."));
    // Streaming with an empty text: no indicator, the empty state still.
    completion.setIsAssessmentStreaming(true);
    QVERIFY(!presenter.streamingIndicatorVisible());
    completion.setAssessmentText(QStringLiteral("Solid.\nComment\nClear"));
    completion.setIsLoading(true);
    QCOMPARE(presenter.mainBlock(), QStringLiteral("content"));
    QVERIFY(presenter.streamingIndicatorVisible());
    QCOMPARE(presenter.assessment()->rowCount(), 2);
    QCOMPARE(cards.rowCount(), 2);
    QVERIFY(!cards.index(0).data(CardBlocksModel::noteRole).toBool());
    QCOMPARE(cards.index(1).data(CardBlocksModel::titleRole).toString(), QStringLiteral("Comment"));
    // An error shows above whatever else shows.
    completion.setError(QStringLiteral("HTTP error 500"));
    QCOMPARE(presenter.errorText().toString(), QStringLiteral("HTTP error 500"));

    // Transcript mode with a plan: the topic's questions, whatever streams.
    Q_EMIT ws.interviewPlan(
        QJsonObject{{QStringLiteral("System design"),
                     QJsonArray{QJsonObject{{QStringLiteral("question"), QStringLiteral("Shard?")}},
                                QJsonObject{{QStringLiteral("question"), QStringLiteral("Cache?")}}}},
                    {QStringLiteral("Teamwork"), QJsonArray{}}});
    QCOMPARE(presenter.mainBlock(), QStringLiteral("plan"));
    QCOMPARE(presenter.infoSection(), QStringLiteral("plan"));
    interview.setActivePlanTopicIndex(7);
    QCOMPARE(presenter.planCounter(), QStringLiteral("Topic 2 of 2"));
    interview.setActivePlanTopicIndex(0);
    const QString first = presenter.planQuestionsText();
    QVERIFY(first == QStringLiteral("1. Shard?\n\n2. Cache?") || first.isEmpty());
}

void TestResponseContent::cardsAndTheirNavigation()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.startStreaming());
    InterviewViewModel &interview = *rig.delegate->interviewViewModel();
    ResponsePresenter presenter;
    presenter.setCompletion(rig.delegate->completionViewModel());
    presenter.setInterview(&interview);

    // Transcript mode without a plan, under way: the placeholder.
    QCOMPARE(presenter.infoSection(), QStringLiteral("placeholder"));
    interview.toggleFollowUps();
    QCOMPARE(presenter.infoSection(), QStringLiteral("questions"));
    QCOMPARE(presenter.questionCounter(), QStringLiteral("Question 1 of 2"));
    QVERIFY(presenter.previousQuestionDisabled());
    QVERIFY(!presenter.nextQuestionDisabled());
    presenter.nextQuestion();
    QCOMPARE(presenter.questionCounter(), QStringLiteral("Question 2 of 2"));
    QVERIFY(presenter.nextQuestionDisabled());
    // The backend hears of the question now on screen.
    QTRY_VERIFY(rig.backend.textTypes().contains(QStringLiteral("active_question")));

    // A question card: markdown in the question, literal in the topic and
    // the reason; a bracketed note and an empty pair of brackets go.
    Q_EMIT rig.delegate->webSocketService()->interviewQuestions(QJsonObject{
        {QStringLiteral("**Design** [draft]"),
         QJsonArray{QJsonObject{
             {QStringLiteral("question"), QStringLiteral("How would you **shard** it? [note]  ()")},
             {QStringLiteral("justification"), QStringLiteral("[internal]")}}}}});
    QCOMPARE(presenter.questionTopic(), QStringLiteral("**Design**"));
    QVERIFY(presenter.questionHtml().contains(QStringLiteral("How would you <b>shard</b> it?</div>")));
    QCOMPARE(presenter.questionJustification(), QString());
    QCOMPARE(presenter.questionCounter(), QStringLiteral("Question 1 of 1"));
    QVERIFY(presenter.previousQuestionDisabled() && presenter.nextQuestionDisabled());
}

void TestResponseContent::staleDimmingAndTheSendButton()
{
    Rig rig;
    rig.storeBackendAddress(rig.backend.baseURL());
    rig.launch();
    QVERIFY(rig.startStreaming());
    InterviewViewModel &interview = *rig.delegate->interviewViewModel();
    ResponsePresenter presenter;
    presenter.setCompletion(rig.delegate->completionViewModel());
    presenter.setInterview(&interview);
    QVERIFY(!presenter.assessmentStale());
    Q_EMIT rig.delegate->webSocketService()->candidateSpeaking();
    QVERIFY(presenter.assessmentStale());

    // The Send button: manual mode, in Assessment mode, not in English.
    QVERIFY(!presenter.sendButtonVisible());
    interview.setManualMode(true);
    QVERIFY(!presenter.sendButtonVisible());
    interview.selectMode(InterviewMode::assessment);
    QVERIFY(presenter.sendButtonVisible());
    interview.selectMode(InterviewMode::english);
    QVERIFY(!presenter.sendButtonVisible());
    interview.selectMode(InterviewMode::assessment);
    presenter.sendManualTrigger();
    QTRY_VERIFY(rig.backend.textTypes().contains(QStringLiteral("candidate_speech_stop")));
}

// A streamed chunk grows the assessment's models; the views hear from a
// presenter only when something they read from it changes.
void TestResponseContent::streamedChunksTellTheViewsOnlyOfChanges()
{
    Rig rig;
    rig.launch();
    CompletionViewModel &completion = *rig.delegate->completionViewModel();
    WebSocketService &ws = *rig.delegate->webSocketService();
    ResponsePresenter response;
    response.setCompletion(&completion);
    response.setInterview(rig.delegate->interviewViewModel());
    CompletionInputPresenter field;
    field.setCompletion(&completion);
    field.setInterview(rig.delegate->interviewViewModel());
    QSignalSpy responseChanged(&response, &Presenter::stateChanged);
    QSignalSpy fieldChanged(&field, &Presenter::stateChanged);

    Q_EMIT ws.processingStatus(QStringLiteral("assessing"));
    QVERIFY(field.isProcessing());
    QCOMPARE(fieldChanged.count(), 1);
    QCOMPARE(responseChanged.count(), 1);

    // The first chunk ends the status and brings the content with its
    // indicator; the ones after it only grow the text.
    Q_EMIT ws.assessmentChunk(QStringLiteral("Clear and "));
    QVERIFY(!field.isProcessing());
    QCOMPARE(response.mainBlock(), QStringLiteral("content"));
    QVERIFY(response.streamingIndicatorVisible());
    QVERIFY(fieldChanged.count() > 1);
    QVERIFY(responseChanged.count() > 1);
    const qsizetype fieldTold = fieldChanged.count();
    const qsizetype responseTold = responseChanged.count();
    for (const char *piece : {"grounded: version ", "columns for rare ", "conflicts."}) {
        Q_EMIT ws.assessmentChunk(QString::fromLatin1(piece));
    }
    QCOMPARE(fieldChanged.count(), fieldTold);
    QCOMPARE(responseChanged.count(), responseTold);
    const QString text = QStringLiteral("Clear and grounded: version columns for rare conflicts.");
    QCOMPARE(completion.assessmentText(), text);
    QCOMPARE(response.cardBlocks()->rowCount(), 1);
    QCOMPARE(response.cardBlocks()->index(0).data(CardBlocksModel::htmlRole).toString(),
             InlineMarkdown::toHtml(text));

    // The end of the stream takes the indicator away.
    Q_EMIT ws.assessmentComplete(QJsonObject());
    QVERIFY(!response.streamingIndicatorVisible());
    QCOMPARE(responseChanged.count(), responseTold + 1);
    QCOMPARE(fieldChanged.count(), fieldTold);
}

QTEST_MAIN(TestResponseContent)
#include "tst_responsecontent.moc"
