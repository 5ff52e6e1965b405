// The assistant texts of the response area: the inline markdown becomes
// HTML of our few tags alone, with every other "<" escaped and every link a
// web address; the assessment's sections are the same however the text
// streams in, and a card body is its section's text.
#include "Views/AssessmentSections.h"
#include "Views/AssessmentSectionsModel.h"
#include "Views/InlineMarkdown.h"
#include "Views/StreamedBody.h"
#include "fuzzsupport.h"

#include <QRegularExpression>

FUZZ_SETUP

namespace {

const QRegularExpression &ownTags()
{
    static const QRegularExpression tags(
        QStringLiteral("</?(b|i|code)>|</a>|<a href=\"([^\"<>]*)\">"));
    return tags;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const uint8_t cutSeed = input.byte();
    const QString text = QString::fromUtf8(input.rest());

    const QString html = InlineMarkdown::toInlineHtml(text);
    FUZZ_CHECK(InlineMarkdown::toInlineHtml(text) == html);
    QString outside = html;
    for (auto match = ownTags().globalMatch(html); match.hasNext();) {
        const QRegularExpressionMatch tag = match.next();
        if (!tag.captured(2).isEmpty() || tag.captured(0).startsWith(QLatin1String("<a "))) {
            QString address = tag.captured(2);
            address.replace(QLatin1String("&amp;"), QLatin1String("&"));
            FUZZ_CHECK(InlineMarkdown::isWebLink(address.replace(QLatin1String("&quot;"), QLatin1String("\""))
                                                      .replace(QLatin1String("&lt;"), QLatin1String("<"))
                                                      .replace(QLatin1String("&gt;"), QLatin1String(">"))));
        }
    }
    outside.remove(ownTags());
    FUZZ_CHECK(!outside.contains(QLatin1Char('<')) && !outside.contains(QLatin1Char('>')));

    // The same sections however the text is cut into pieces.
    const QList<AssessmentSection> whole = AssessmentSections::parse(text);
    AssessmentSectionsModel model;
    quint32 state = cutSeed * 2654435761U + 1;
    qsizetype at = 0;
    while (at < text.size()) {
        state = state * 1103515245U + 12345U;
        at = std::min<qsizetype>(text.size(), at + 1 + qsizetype((state >> 16) % 17));
        model.setText(text.left(at));
    }
    model.finish();
    FUZZ_CHECK(model.sections() == whole);
    for (const AssessmentSection &section : whole) {
        FUZZ_CHECK(!section.body.isEmpty() && section.body == section.body.trimmed());
    }

    // A streamed body shows the trimmed text.
    StreamedBody body;
    body.setText(text);
    FUZZ_CHECK(body.text() == text.trimmed());
    return 0;
}
