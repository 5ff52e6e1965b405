#include "Text/AssessmentSections.h"

QString AssessmentSection::title() const
{
    switch (kind) {
    case Kind::comment:
        return QStringLiteral("Comment");
    case Kind::recommendation:
        return QStringLiteral("Recommendation");
    case Kind::overview:
        break;
    }
    return QStringLiteral("Assessment");
}

QString AssessmentSection::icon() const
{
    return kind == Kind::recommendation ? QStringLiteral("arrow.right.circle.fill")
                                        : QStringLiteral("text.bubble");
}

QString AssessmentSection::tone() const
{
    return kind == Kind::recommendation ? QStringLiteral("positive") : QStringLiteral("neutral");
}

namespace AssessmentSections {

std::optional<AssessmentSection::Kind> sectionHeaderType(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.size() > longestHeader) {
        return std::nullopt;
    }
    QString word = trimmed.toString().toLower();
    word.remove(QStringLiteral("**"));
    word.remove(QLatin1Char('*'));
    if (word == QLatin1String("comment") || word == QLatin1String("comment:")) {
        return AssessmentSection::Kind::comment;
    }
    if (word == QLatin1String("recommendation") || word == QLatin1String("recommendation:")) {
        return AssessmentSection::Kind::recommendation;
    }
    return std::nullopt;
}

QList<AssessmentSection> parse(const QString &text)
{
    Splitter splitter;
    splitter.append(text);
    splitter.finish();
    return splitter.sections();
}

void Splitter::append(QStringView piece)
{
    qsizetype start = 0;
    while (start <= piece.size()) {
        const qsizetype end = piece.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            m_partialLine += piece.mid(start);
            return;
        }
        if (m_partialLine.isEmpty()) {
            takeLine(piece.mid(start, end - start));
        } else {
            m_partialLine += piece.mid(start, end - start);
            const QString line = std::exchange(m_partialLine, QString());
            takeLine(line);
        }
        start = end + 1;
    }
}

void Splitter::finish()
{
    if (!m_partialLine.isEmpty()) {
        const QString line = std::exchange(m_partialLine, QString());
        takeLine(line);
    }
}

void Splitter::takeLine(QStringView line)
{
    if (const std::optional<AssessmentSection::Kind> header = sectionHeaderType(line)) {
        const QStringView body = QStringView(m_pending).trimmed();
        if (!body.isEmpty()) {
            m_closed.append(AssessmentSection{m_kind, body.toString()});
        }
        m_pending.clear();
        m_kind = *header;
        return;
    }
    m_pending += line;
    m_pending += QLatin1Char('\n');
}

std::optional<AssessmentSection> Splitter::open() const
{
    // The partial line may yet turn out to be a header; until it does, it
    // is body text.
    QStringView body = QStringView(m_pending);
    QString joined;
    if (!m_partialLine.isEmpty()) {
        joined = m_pending + m_partialLine;
        body = joined;
    }
    body = body.trimmed();
    if (body.isEmpty()) {
        return std::nullopt;
    }
    return AssessmentSection{m_kind, body.toString()};
}

QList<AssessmentSection> Splitter::sections() const
{
    QList<AssessmentSection> all = m_closed;
    if (std::optional<AssessmentSection> last = open()) {
        all.append(std::move(*last));
    }
    return all;
}

} // namespace AssessmentSections
