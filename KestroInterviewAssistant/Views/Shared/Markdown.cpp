#include "Views/Shared/Markdown.h"

#include "Views/Shared/InlineMarkdown.h"

QString Markdown::html(const QString &markdown) const
{
    return InlineMarkdown::toHtml(markdown);
}
