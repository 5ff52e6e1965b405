#include "Views/Shared/Markdown.h"

#include "Text/InlineMarkdown.h"

QString Markdown::html(const QString &markdown) const
{
    return InlineMarkdown::toHtml(markdown);
}
