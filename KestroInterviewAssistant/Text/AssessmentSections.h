#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The running assessment split into titled sections at its header lines: a
// line that reads "Comment" or "Recommendation" alone (any letter case, with
// a colon after it, with single or double asterisks around it) starts a
// section of that kind; the text before the first header is the overview.
// Header lines themselves are kept nowhere, and sections whose body is empty
// are dropped.
struct AssessmentSection
{
    enum class Kind {
        overview,
        comment,
        recommendation,
    };

    Kind kind = Kind::overview;
    QString body;

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString icon() const;
    // "neutral" or "positive".
    [[nodiscard]] QString tone() const;

    friend bool operator==(const AssessmentSection &, const AssessmentSection &) = default;
};

namespace AssessmentSections {

// A header line holds at most this many characters between its white space
// ("**Recommendation:**" holds 19).
constexpr qsizetype longestHeader = 64;

// The kind a header line starts; nothing for any other line.
[[nodiscard]] std::optional<AssessmentSection::Kind> sectionHeaderType(QStringView line);

// The sections of the whole text, in order.
[[nodiscard]] QList<AssessmentSection> parse(const QString &text);

// The same split, fed a text as it grows: only what was added is looked at.
class Splitter
{
public:
    // Takes the next piece of the text.
    void append(QStringView piece);
    // The text is complete: its last line counts as a whole line.
    void finish();
    void reset() { *this = Splitter(); }

    // The sections that a later header closed; they do not change again.
    [[nodiscard]] const QList<AssessmentSection> &closed() const { return m_closed; }
    // The section still growing (the partial last line included), when its
    // body is not empty yet.
    [[nodiscard]] std::optional<AssessmentSection> open() const;
    [[nodiscard]] QList<AssessmentSection> sections() const;

private:
    void takeLine(QStringView line);

    QList<AssessmentSection> m_closed;
    AssessmentSection::Kind m_kind = AssessmentSection::Kind::overview;
    // The complete lines of the open section, each followed by "\n".
    QString m_pending;
    QString m_partialLine;
};

} // namespace AssessmentSections
