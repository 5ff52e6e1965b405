// The assistant texts of the response area: the inline markdown becomes
// well-formed HTML of our few tags alone (no link inside a link, nothing
// inside code, every other "<", ">", "&" and quote escaped, every link a web
// address), in time linear in the text; paragraphs render on their own; the
// assessment's sections are the same however the text streams in, and a
// card body is its section's text.
#include "Text/AssessmentSections.h"
#include "Text/AssessmentSectionsModel.h"
#include "Text/InlineMarkdown.h"
#include "Text/StreamedBody.h"
#include "fuzzsupport.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <ctime>

FUZZ_SETUP

namespace {

// Whether the HTML is made of our tags alone, properly nested, with no link
// inside a link and no tag inside code, and its text fully escaped.
bool wellFormed(const QString &html)
{
    static const QStringList inlineTags{QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("code")};
    static const QLatin1String escapes[] = {QLatin1String("&amp;"), QLatin1String("&lt;"),
                                            QLatin1String("&gt;"), QLatin1String("&quot;")};
    QStringList open;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html[i];
        if (c == QLatin1Char('&')) {
            const QStringView rest = QStringView(html).mid(i);
            if (std::none_of(std::begin(escapes), std::end(escapes),
                             [rest](QLatin1String escape) { return rest.startsWith(escape); })) {
                return false;
            }
            continue;
        }
        if (c == QLatin1Char('>') || c == QLatin1Char('"') || c == QChar(0)) {
            return false;
        }
        if (c != QLatin1Char('<')) {
            continue;
        }
        const qsizetype end = html.indexOf(QLatin1Char('>'), i);
        if (end < 0) {
            return false;
        }
        const QString tag = html.mid(i + 1, end - i - 1);
        i = end;
        if (!open.isEmpty() && open.last() == QLatin1String("code") && tag != QLatin1String("/code")) {
            return false;
        }
        if (inlineTags.contains(tag)) {
            open.append(tag);
        } else if (tag.startsWith(QLatin1String("a href=\"")) && tag.endsWith(QLatin1Char('"')) &&
                   tag.size() > 8) {
            QString address = tag.mid(8, tag.size() - 9);
            if (address.contains(QLatin1Char('"')) || open.contains(QLatin1String("a"))) {
                return false;
            }
            address.replace(QLatin1String("&quot;"), QLatin1String("\""))
                .replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&amp;"), QLatin1String("&"));
            if (!InlineMarkdown::isWebLink(address)) {
                return false;
            }
            open.append(QStringLiteral("a"));
        } else if (tag.startsWith(QLatin1Char('/')) && !open.isEmpty() && open.last() == tag.mid(1)) {
            open.removeLast();
        } else {
            return false;
        }
    }
    return open.isEmpty();
}

qint64 threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const uint8_t cutSeed = input.byte();
    const QString text = QString::fromUtf8(input.rest());

    const QString html = InlineMarkdown::toInlineHtml(text);
    FUZZ_CHECK(InlineMarkdown::toInlineHtml(text) == html);
    FUZZ_CHECK(wellFormed(html));

    // Paragraphs render on their own: a blank line between two texts joins
    // their renderings.
    const qsizetype cut = text.isEmpty() ? 0 : qsizetype(cutSeed) % (text.size() + 1);
    const QString before = text.left(cut);
    const QString after = text.mid(cut);
    FUZZ_CHECK(InlineMarkdown::toInlineHtml(before + QLatin1String("\n\n") + after) ==
               InlineMarkdown::toInlineHtml(before) + QLatin1String("\n\n") +
                   InlineMarkdown::toInlineHtml(after));

    // The text repeated into one paragraph of some thousands of characters,
    // and four times that, renders well formed. How long it takes is for
    // bench_inline_markdown to measure (a busy machine stretches any timing
    // taken here); FUZZ_PRINT_TIMES prints the thread's processor time of
    // each, to look at by hand.
    if (!text.isEmpty()) {
        QString paragraph;
        while (paragraph.size() < 3000) {
            paragraph += text;
        }
        paragraph.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        const QString longer = paragraph.repeated(4);
        const auto renderingTime = [](const QString &markdown) {
            const qint64 start = threadNanoseconds();
            const QString rendered = InlineMarkdown::toInlineHtml(markdown);
            const qint64 spent = threadNanoseconds() - start;
            FUZZ_CHECK(wellFormed(rendered));
            return spent;
        };
        const qint64 once = renderingTime(paragraph);
        const qint64 fourTimes = renderingTime(longer);
        if (qEnvironmentVariableIsSet("FUZZ_PRINT_TIMES")) {
            std::fprintf(stderr, "%lld chars: %lld ns, 4x: %lld ns\n",
                         static_cast<long long>(paragraph.size()), static_cast<long long>(once),
                         static_cast<long long>(fourTimes));
        }
    }

    // The same sections however the text is cut into pieces.
    const QList<AssessmentSection> whole = AssessmentSections::parse(text);
    AssessmentSectionsModel model;
    quint32 state = cutSeed * 2654435761U + 1;
    qsizetype at = 0;
    while (at < text.size()) {
        state = state * 1103515245U + 12345U;
        const qsizetype next = std::min<qsizetype>(text.size(), at + 1 + qsizetype((state >> 16) % 17));
        model.append(QStringView(text).mid(at, next - at));
        at = next;
    }
    model.finish();
    FUZZ_CHECK(model.sections() == whole);
    for (const AssessmentSection &section : whole) {
        FUZZ_CHECK(!section.body.isEmpty() && section.body == section.body.trimmed());
    }

    // A streamed body shows the trimmed text, however it streams in.
    StreamedBody body;
    body.setText(text);
    FUZZ_CHECK(body.text() == text.trimmed());
    StreamedBody streamed;
    for (qsizetype from = 0, step = 1; from < text.size(); from += step, step = step % 13 + 1) {
        streamed.append(QStringView(text).mid(from, step));
    }
    FUZZ_CHECK(streamed.text() == text.trimmed());

    // One paragraph of some thousands of characters is cut into blocks where
    // nothing of its markdown is open, so that the blocks together show what
    // the paragraph shows (the line ending at a cut is shown by the cut).
    if (!text.trimmed().isEmpty()) {
        QString paragraph = text;
        paragraph.replace(QLatin1Char('\r'), QLatin1Char(' '));
        while (paragraph.contains(QLatin1String("\n\n"))) {
            paragraph.replace(QLatin1String("\n\n"), QLatin1String("\n"));
        }
        while (paragraph.size() < 3000) {
            paragraph += QLatin1Char(' ') + paragraph;
        }
        paragraph = paragraph.left(StreamedBody::blockLimit - 1).trimmed();
        if (paragraph.contains(QLatin1String("\n\n"))) {
            return 0;
        }
        StreamedBody blocks;
        for (qsizetype from = 0, step = 7; from < paragraph.size(); from += step, step = step % 61 + 7) {
            blocks.append(QStringView(paragraph).mid(from, step));
        }
        static const QLatin1String start("<div style=\"white-space: pre-wrap;\">");
        static const QLatin1String end("</div>");
        QString joined;
        for (int row = 0; row < blocks.rowCount(); ++row) {
            const QString html = blocks.data(blocks.index(row), StreamedBody::htmlRole).toString();
            FUZZ_CHECK(html.startsWith(start) && html.endsWith(end));
            FUZZ_CHECK(row == 0 || blocks.data(blocks.index(row), StreamedBody::continuesRole).toBool());
            joined += QStringView(html).mid(start.size(), html.size() - start.size() - end.size());
            const QString raw = blocks.data(blocks.index(row), StreamedBody::rawRole).toString();
            FUZZ_CHECK(raw.size() <= StreamedBody::blockLimit);
            if (row + 1 < blocks.rowCount() && raw.endsWith(QLatin1Char('\n'))) {
                joined += QLatin1Char('\n');
            }
        }
        FUZZ_CHECK(blocks.text() == paragraph);
        FUZZ_CHECK(joined == InlineMarkdown::toInlineHtml(paragraph));
    }
    return 0;
}
