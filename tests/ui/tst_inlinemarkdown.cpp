#include "Text/InlineMarkdown.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

// The examples of CommonMark's inline sections (data/commonmark-inline.json
// says which and why), each with CommonMark's HTML.
QJsonArray examples()
{
    QFile file(TestSupport::sourceDir() + QStringLiteral("/ui/data/commonmark-inline.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(file.fileName()));
    }
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("examples")).toArray();
}

QString collapseWhiteSpace(const QString &html)
{
    return html.simplified();
}

// The end of the markup that starts at html[i] ("<"), as HTML reads it.
qsizetype markupEnd(const QString &html, qsizetype i)
{
    const QStringView rest = QStringView(html).mid(i);
    const std::pair<QLatin1String, QLatin1String> enclosed[] = {
        {QLatin1String("<!-->"), QLatin1String()},          {QLatin1String("<!--->"), QLatin1String()},
        {QLatin1String("<!--"), QLatin1String("-->")},      {QLatin1String("<?"), QLatin1String("?>")},
        {QLatin1String("<![CDATA["), QLatin1String("]]>")},
    };
    for (const auto &[open, close] : enclosed) {
        if (rest.startsWith(open)) {
            if (close.isEmpty()) {
                return i + open.size();
            }
            const qsizetype end = html.indexOf(close, i + open.size());
            return end < 0 ? html.size() : end + close.size();
        }
    }
    QChar quote;
    for (qsizetype j = i + 1; j < html.size(); ++j) {
        if (!quote.isNull()) {
            quote = html[j] == quote ? QChar() : quote;
        } else if (html[j] == QLatin1Char('"') || html[j] == QLatin1Char('\'')) {
            quote = html[j];
        } else if (html[j] == QLatin1Char('>')) {
            return j + 1;
        }
    }
    return html.size();
}

// CommonMark's HTML as the program's rules show the same text: one run of
// inline text (no paragraphs; white space compared collapsed, since the
// program keeps what CommonMark folds), strong and emphasis as <b> and <i>,
// a link only to an http or https address (any other shows its text), an
// image as its description, and the HTML that CommonMark passes through
// shown as typed. The tags CommonMark makes
// itself are told from passed-through ones by their form, and an anchor by
// having its end.
QString asProgramShowsItExactly(const QString &html)
{
    static const QRegularExpression made(
        QStringLiteral(R"re(^(</?(p|em|strong|code)>|<br />|<a href="([^"<>]*)"( title="[^"<>]*")?>|</a>|)re"
                       R"re(<img src="[^"<>]*" alt="([^"<>]*)"( title="[^"<>]*")? />)$)re"));
    static const QRegularExpression webAddress(QStringLiteral("^https?:"),
                                               QRegularExpression::CaseInsensitiveOption);
    struct Token
    {
        QString text;
        bool tag;
    };
    QList<Token> tokens;
    for (qsizetype i = 0; i < html.size();) {
        const qsizetype end =
            html[i] == QLatin1Char('<') ? markupEnd(html, i) : html.indexOf(QLatin1Char('<'), i);
        const qsizetype stop = end < 0 ? html.size() : end;
        tokens.append(Token{html.mid(i, stop - i), html[i] == QLatin1Char('<')});
        i = stop;
    }
    // Anchors CommonMark made, each with its end.
    QHash<qsizetype, qsizetype> anchorEnds;
    QList<qsizetype> open;
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        if (tokens[k].tag && tokens[k].text.startsWith(QLatin1String("<a ")) &&
            made.match(tokens[k].text).hasMatch()) {
            open.append(k);
        } else if (tokens[k].tag && tokens[k].text == QLatin1String("</a>") && !open.isEmpty()) {
            anchorEnds.insert(open.takeLast(), k);
        }
    }
    QSet<qsizetype> anchors;
    for (auto it = anchorEnds.cbegin(); it != anchorEnds.cend(); ++it) {
        anchors << it.key() << it.value();
    }
    QSet<qsizetype> dropped;
    QString out;
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const QString &text = tokens[k].text;
        const QRegularExpressionMatch match = made.match(text);
        const bool anchorTag = text.startsWith(QLatin1String("<a ")) || text == QLatin1String("</a>");
        if (!tokens[k].tag) {
            out += text;
        } else if (!match.hasMatch() || (anchorTag && !anchors.contains(k))) {
            out += text.toHtmlEscaped();
        } else if (dropped.contains(k) || text == QLatin1String("<p>") || text == QLatin1String("</p>") ||
                   text == QLatin1String("<br />")) {
        } else if (text.startsWith(QLatin1String("<img "))) {
            out += match.captured(5);
        } else if (text.startsWith(QLatin1String("<a "))) {
            if (webAddress.match(match.captured(3)).hasMatch()) {
                out += QStringLiteral("<a href=\"%1\">").arg(match.captured(3));
            } else {
                dropped << anchorEnds.value(k);
            }
        } else {
            static const QHash<QString, QString> renamed{
                {QStringLiteral("<em>"), QStringLiteral("<i>")},
                {QStringLiteral("</em>"), QStringLiteral("</i>")},
                {QStringLiteral("<strong>"), QStringLiteral("<b>")},
                {QStringLiteral("</strong>"), QStringLiteral("</b>")},
            };
            out += renamed.value(text, text);
        }
    }
    return out;
}

QString asProgramShowsIt(const QString &html)
{
    return collapseWhiteSpace(asProgramShowsItExactly(html));
}

// The program keeps the line endings that CommonMark turns into spaces in
// code: the rendering with those in code read as spaces.
QString codeLineEndsAsSpaces(const QString &html)
{
    QString out;
    bool inCode = false;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QStringView rest = QStringView(html).mid(i);
        if (rest.startsWith(QLatin1String("<code>"))) {
            inCode = true;
        } else if (rest.startsWith(QLatin1String("</code>"))) {
            inCode = false;
        }
        if (inCode && rest.startsWith(QLatin1String("\r\n"))) {
            out += QLatin1Char(' ');
            ++i;
        } else if (inCode && (html[i] == QLatin1Char('\n') || html[i] == QLatin1Char('\r'))) {
            out += QLatin1Char(' ');
        } else {
            out += html[i];
        }
    }
    return out;
}

} // namespace

// Inline markdown read by CommonMark's inline rules: its own examples, judged
// under the program's rules (inline only, white space kept, escaped, links
// to web addresses alone).
class TestInlineMarkdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commonMarkExamples_data();
    void commonMarkExamples();
    void mostExamplesAsCommonMarkReadsThem();
    void exactly_data();
    void exactly();
};

void TestInlineMarkdown::commonMarkExamples_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("ours");
    QTest::addColumn<QString>("section");

    for (const QJsonValue &value : examples()) {
        const QJsonObject example = value.toObject();
        QTest::addRow("%d %s", example.value(QStringLiteral("example")).toInt(),
                      qPrintable(example.value(QStringLiteral("section")).toString()))
            << example.value(QStringLiteral("markdown")).toString()
            << example.value(QStringLiteral("html")).toString()
            << example.value(QStringLiteral("ours")).toString()
            << example.value(QStringLiteral("section")).toString();
    }
}

void TestInlineMarkdown::commonMarkExamples()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    QFETCH(QString, ours);
    QFETCH(QString, section);
    const QString shown = InlineMarkdown::toInlineHtml(markdown);
    if (ours.isEmpty() && section == QLatin1String("Code spans")) {
        // White space is what code spans are about: compared exactly, their
        // ends included.
        QCOMPARE(codeLineEndsAsSpaces(shown), asProgramShowsItExactly(html));
    } else if (ours.isEmpty()) {
        QCOMPARE(collapseWhiteSpace(shown), asProgramShowsIt(html));
    } else {
        // A difference on purpose: what is shown instead, and still a
        // difference (else the example no longer belongs on the list).
        QCOMPARE(shown, ours);
        QVERIFY(collapseWhiteSpace(shown) != asProgramShowsIt(html));
    }
}

void TestInlineMarkdown::mostExamplesAsCommonMarkReadsThem()
{
    qsizetype matched = 0;
    const QJsonArray all = examples();
    for (const QJsonValue &value : all) {
        const QJsonObject example = value.toObject();
        matched += collapseWhiteSpace(
                       InlineMarkdown::toInlineHtml(example.value(QStringLiteral("markdown")).toString())) ==
                           asProgramShowsIt(example.value(QStringLiteral("html")).toString())
                       ? 1
                       : 0;
    }
    const double share = 100.0 * double(matched) / double(all.size());
    qInfo("%lld of %lld CommonMark examples as CommonMark reads them: %.1f %%",
          static_cast<long long>(matched), static_cast<long long>(all.size()), share);
    QVERIFY(share >= 95.0);
}

// Renderings compared exactly, white space and all.
void TestInlineMarkdown::exactly_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    // A line ending at the ends of a code span is padding, as a space is.
    QTest::newRow("code padded by a line ending")
        << QStringLiteral("a ` b\n` c") << QStringLiteral("a <code>b</code> c");
    QTest::newRow("code between line endings")
        << QStringLiteral("``\nfoo\n``") << QStringLiteral("<code>foo</code>");
    QTest::newRow("CR LF is one line ending")
        << QStringLiteral("`\r\nfoo\r\n`") << QStringLiteral("<code>foo</code>");
    QTest::newRow("padding on one side stays")
        << QStringLiteral("`\nfoo`") << QStringLiteral("<code>\nfoo</code>");
    QTest::newRow("code of white space alone stays")
        << QStringLiteral("` \n `") << QStringLiteral("<code> \n </code>");

    // U+0000 is read as U+FFFD before anything else, in addresses too.
    const QString nul(QChar(0));
    QTest::newRow("NUL in a link destination")
        << QStringLiteral("[a](https://x.example/%1b)").arg(nul)
        << QStringLiteral("<a href=\"https://x.example/%EF%BF%BDb\">a</a>");
    QTest::newRow("NUL in an autolink")
        << QStringLiteral("<https://x.example/%1>").arg(nul)
        << QStringLiteral("<a href=\"https://x.example/%EF%BF%BD\">https://x.example/\uFFFD</a>");
    QTest::newRow("NUL in text") << QStringLiteral("a%1b").arg(nul) << QStringLiteral("a\uFFFDb");

    // Direction overrides, embeddings and isolates end with the span or the
    // line of text that holds them.
    QTest::newRow("override in strong")
        << QStringLiteral("**\u202E** then xyz") << QStringLiteral("<b>\u202E\u202C</b> then xyz");
    QTest::newRow("isolate in emphasis")
        << QStringLiteral("*\u2067abc* def") << QStringLiteral("<i>\u2067abc\u2069</i> def");
    QTest::newRow("embedding in code")
        << QStringLiteral("`\u202Bx` y") << QStringLiteral("<code>\u202Bx\u202C</code> y");
    QTest::newRow("isolate in a link") << QStringLiteral("[\u2066a](https://x.example) b")
                                       << QStringLiteral("<a href=\"https://x.example\">\u2066a\u2069</a> b");
    QTest::newRow("text before a span")
        << QStringLiteral("\u202Da *b*") << QStringLiteral("\u202Da \u202C<i>b</i>");
    QTest::newRow("a line ending") << QStringLiteral("\u202Ex\ny") << QStringLiteral("\u202Ex\u202C\ny");
    QTest::newRow("the end of the text") << QStringLiteral("a \u202Eb") << QStringLiteral("a \u202Eb\u202C");
    QTest::newRow("closed ones stay as written")
        << QStringLiteral("\u202Ex\u202C y \u2067z\u2069") << QStringLiteral("\u202Ex\u202C y \u2067z\u2069");
    QTest::newRow("an isolate ends what it holds")
        << QStringLiteral("\u2067\u202Bx\u2069 y") << QStringLiteral("\u2067\u202Bx\u2069 y");
    QTest::newRow("innermost first") << QStringLiteral("\u202A\u2067x\u202C")
                                     << QStringLiteral("\u202A\u2067x\u202C\u2069\u202C");
    QTest::newRow("a stray end stays")
        << QStringLiteral("x\u202C\u2069 y") << QStringLiteral("x\u202C\u2069 y");
}

void TestInlineMarkdown::exactly()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    QCOMPARE(InlineMarkdown::toInlineHtml(markdown), html);
}

QTEST_GUILESS_MAIN(TestInlineMarkdown)
#include "tst_inlinemarkdown.moc"
