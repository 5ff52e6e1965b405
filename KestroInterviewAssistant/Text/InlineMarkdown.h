#pragma once

#include <QString>
#include <QStringView>

// The inline markdown of assistant texts, read by CommonMark's inline rules
// and turned into the small HTML subset that Qt's rich text shows: strong
// (<b>), emphasis (<i>), code (<code>) and links (<a href>), with backslash
// escapes, character references ("&amp;", "&#42;") and a backslash before a
// line break taken as markdown. An image shows its description, a mail or
// other autolink its address. Block syntax (headings, lists, quotes) stays as
// written, and so do white space and line breaks; a blank line ends a
// paragraph, and nothing stays open across it. What does not parse shows as
// typed, so a text that is still streaming in renders as far as it goes.
// Everything is escaped before it becomes HTML: markup in the text shows
// literally and can load nothing. Only http and https links become links;
// any other address leaves its text plain. Time is linear in the length.
namespace InlineMarkdown {

// The HTML of the text, white space kept (one pre-wrap block).
[[nodiscard]] QString toHtml(const QString &markdown);

// The HTML of the text's inline runs alone, without the enclosing block.
[[nodiscard]] QString toInlineHtml(const QString &markdown);

// The HTML of a text that more of its paragraph may follow (as toHtml()),
// and where the earliest of its markup that more text could still turn into
// something else starts: a bracket, an emphasis run that may yet close, a
// code span or HTML that has not found its end, a direction control still
// open. -1 when there is none: then, for a text that ends in white space, no
// text that follows changes how this one renders.
struct Rendering
{
    QString html;
    qsizetype openFrom = -1;
};
[[nodiscard]] Rendering toHtmlSoFar(QStringView markdown);

// Whether the address may open in the browser.
[[nodiscard]] bool isWebLink(const QString &address);

} // namespace InlineMarkdown
