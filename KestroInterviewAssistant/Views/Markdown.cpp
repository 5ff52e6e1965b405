#include "Views/Markdown.h"

#include "Views/InlineMarkdown.h"

QString Markdown::html(const QString &markdown) const
{
    return InlineMarkdown::toHtml(markdown);
}
