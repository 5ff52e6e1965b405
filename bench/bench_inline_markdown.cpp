// Renders a megabyte of text of each kind that once took the inline markdown
// renderer time growing with the square of its length (or worse), and a
// megabyte of plain words, as one paragraph each. Prints the milliseconds per
// kilobyte of each kind and its ratio to plain words: a renderer linear in
// the text's length shows every kind within a small factor of plain words.
// The last line is the largest ratio.

#include "Text/InlineMarkdown.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qsizetype totalCharacters = 1024 * 1024;
constexpr int runs = 3;

QString repeated(const QString &piece)
{
    QString text;
    text.reserve(totalCharacters + piece.size());
    while (text.size() < totalCharacters) {
        text += piece;
    }
    text.truncate(totalCharacters);
    return text;
}

// Backtick runs of every length from 1 up, none closed.
QString backtickRuns()
{
    QString text;
    for (qsizetype length = 1; text.size() < totalCharacters; ++length) {
        text += QString(length, QLatin1Char('`')) + QLatin1String(" a ");
    }
    text.truncate(totalCharacters);
    return text;
}

double millisecondsPerKilobyte(const QString &text)
{
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QString html = InlineMarkdown::toInlineHtml(text);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        best = run == 0 ? ms : std::min(best, ms);
        if (html.isEmpty()) {
            std::printf("empty rendering\n");
        }
    }
    return best / (double(text.size()) / 1024.0);
}

} // namespace

int main()
{
    const struct
    {
        const char *name;
        QString text;
    } kinds[] = {
        {"unmatched_bracket", repeated(QStringLiteral("["))},
        {"star_a", repeated(QStringLiteral("*a "))},
        {"underscore_a", repeated(QStringLiteral("_a "))},
        {"angle_a", repeated(QStringLiteral("<a "))},
        {"nested_openers", repeated(QStringLiteral("*a **a "))},
        {"unclosed_links", repeated(QStringLiteral("[a](b("))},
        {"unclosed_attributes", repeated(QStringLiteral("<a b=\""))},
        {"unclosed_comments", repeated(QStringLiteral("<!-- a "))},
        {"backtick_runs", backtickRuns()},
    };
    const double plain = millisecondsPerKilobyte(repeated(QStringLiteral("plain words of an assessment, ")));
    std::printf("kilobytes=%lld\n", static_cast<long long>(totalCharacters / 1024));
    std::printf("plain_words_ms_per_kb=%.4f\n", plain);
    double worst = 0;
    for (const auto &kind : kinds) {
        const double ms = millisecondsPerKilobyte(kind.text);
        worst = std::max(worst, ms / plain);
        std::printf("%s_ms_per_kb=%.4f ratio=%.1f\n", kind.name, ms, ms / plain);
    }
    std::printf("worst_ratio_to_plain_words=%.1f\n", worst);
    return 0;
}
