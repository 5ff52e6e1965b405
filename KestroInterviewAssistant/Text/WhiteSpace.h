#pragma once

#include <QChar>
#include <QStringView>

#include <algorithm>

// Whether the text holds more than white space.
[[nodiscard]] inline bool holdsText(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}
