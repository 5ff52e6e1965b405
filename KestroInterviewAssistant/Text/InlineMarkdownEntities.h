#pragma once

#include <QStringView>

namespace InlineMarkdown {

// The text of the named character reference "&name;" (the name without "&"
// and ";"), or an empty view when HTML knows no such name.
[[nodiscard]] QStringView namedCharacter(QStringView name);

} // namespace InlineMarkdown
