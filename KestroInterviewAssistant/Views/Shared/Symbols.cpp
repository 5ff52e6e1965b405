#include "Views/Shared/Symbols.h"

#include <array>
#include <utility>

namespace {

// Symbol name, and the code point of the Material Icons glyph that stands for it.
constexpr std::array table{
    std::pair{"arrow.clockwise", 0xe5d5},                      // refresh
    std::pair{"arrow.down.circle", 0xf181},                    // arrow_circle_down
    std::pair{"arrow.right.circle.fill", 0xeaaa},              // arrow_circle_right
    std::pair{"arrow.trianglehead.2.clockwise", 0xe627},       // sync
    std::pair{"arrow.up.circle.fill", 0xf182},                 // arrow_circle_up
    std::pair{"arrow.up.right.square", 0xe89e},                // open_in_new
    std::pair{"arrowtriangle.right.fill", 0xe5df},             // arrow_right
    std::pair{"checkmark", 0xe5ca},                            // check
    std::pair{"checkmark.circle", 0xe92d},                     // check_circle_outline
    std::pair{"chevron.down", 0xe5cf},                         // expand_more
    std::pair{"chevron.left", 0xe5cb},                         // chevron_left
    std::pair{"chevron.right", 0xe5cc},                        // chevron_right
    std::pair{"chevron.up", 0xe5ce},                           // expand_less
    std::pair{"chevron.up.chevron.down", 0xe5d7},              // unfold_more
    std::pair{"exclamationmark.circle.fill", 0xe000},          // error
    std::pair{"exclamationmark.triangle", 0xf083},             // warning_amber
    std::pair{"exclamationmark.triangle.fill", 0xe002},        // warning
    std::pair{"gear", 0xe8b8},                                 // settings
    std::pair{"gearshape", 0xe8b8},                            // settings
    std::pair{"house", 0xe88a},                                // home
    std::pair{"keyboard", 0xe312},                             // keyboard
    std::pair{"mic.fill", 0xe029},                             // mic
    std::pair{"pause.fill", 0xe034},                           // pause
    std::pair{"person.crop.circle", 0xe853},                   // account_circle
    std::pair{"person.crop.circle.fill", 0xe853},              // account_circle
    std::pair{"play.fill", 0xe037},                            // play_arrow
    std::pair{"power", 0xe8ac},                                // power_settings_new
    std::pair{"shield.trianglebadge.exclamationmark", 0xf014}, // gpp_maybe
    std::pair{"sparkles", 0xe65f},                             // auto_awesome
    std::pair{"speaker.wave.2", 0xe050},                       // volume_up
    std::pair{"stop.fill", 0xe047},                            // stop
    std::pair{"text.bubble", 0xe0cb},                          // chat_bubble_outline
    std::pair{"wifi", 0xe63e},                                 // wifi
    std::pair{"wifi.slash", 0xe648},                           // wifi_off
    std::pair{"xmark", 0xe5cd},                                // close
};

} // namespace

std::optional<char32_t> Symbols::codepoint(const QString &symbol)
{
    for (const auto &[name, code] : table) {
        if (symbol == QLatin1String(name)) {
            return char32_t(code);
        }
    }
    return std::nullopt;
}

QStringList Symbols::names()
{
    QStringList list;
    for (const auto &[name, code] : table) {
        list.append(QLatin1String(name));
    }
    return list;
}

QString Symbols::glyph(const QString &symbol) const
{
    const std::optional<char32_t> code = codepoint(symbol);
    return code ? QString::fromUcs4(&*code, 1) : QString();
}
