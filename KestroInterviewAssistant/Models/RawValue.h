#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

// Enumerations with a text raw value. Each one specialises RawValues<E> with a
// table of (case, text) pairs in declaration order:
//
//   template <> struct RawValues<AppTheme> {
//       static constexpr std::array table{std::pair{AppTheme::light, "light"}, ...};
//   };
//
// rawValue() gives the text of a case; fromRawValue<E>() accepts only an exact,
// case-sensitive match of one of the texts; allCases<E>() lists the cases.
template <typename E>
struct RawValues;

template <typename E>
[[nodiscard]] QString rawValue(E value)
{
    for (const auto &[c, text] : RawValues<E>::table) {
        if (c == value) {
            return QString::fromUtf8(text);
        }
    }
    return {};
}

template <typename E>
[[nodiscard]] std::optional<E> fromRawValue(QStringView text)
{
    for (const auto &[c, raw] : RawValues<E>::table) {
        if (text == QLatin1StringView(raw)) {
            return c;
        }
    }
    return std::nullopt;
}

template <typename E>
[[nodiscard]] constexpr auto allCases()
{
    constexpr auto &table = RawValues<E>::table;
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        cases[i] = table[i].first;
    }
    return cases;
}
