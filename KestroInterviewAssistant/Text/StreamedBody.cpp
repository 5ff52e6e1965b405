#include "Text/StreamedBody.h"

#include "Text/InlineMarkdown.h"

namespace {

const QString paragraphBreak = QStringLiteral("\n\n");
// A block that did not find its cut looks again once it grew by this much.
constexpr qsizetype lookAgainAfter = 256;
// No cut leaves a block shorter than this.
constexpr qsizetype shortestCut = StreamedBody::blockLength / 4;
// How often a cut moves back before what is open.
constexpr int cutAttempts = 4;

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Whether the text may be cut before at, so that the two blocks show what
// the text shows: after a blank and before what is not one, and never
// after a line ending that white space or a backslash makes a hard break.
bool mayCutAt(QStringView text, qsizetype at)
{
    if (!isBlank(text[at - 1]) || (at < text.size() && isBlank(text[at]))) {
        return false;
    }
    return text[at - 1] != QLatin1Char('\n') || at < 2 ||
           (!isBlank(text[at - 2]) && text[at - 2] != QLatin1Char('\\'));
}

// The best place to cut the text at or before limit (the length of what
// goes before the cut): after a line ending, where the cut shows nothing;
// else after the end of a sentence; else after any blank. The second half
// of the stretch is searched for the first two, all of it for the last.
// 0 when there is none.
qsizetype cutBefore(QStringView text, qsizetype limit)
{
    const qsizetype floor = limit / 2;
    for (qsizetype at = limit; at > floor; --at) {
        if (text[at - 1] == QLatin1Char('\n') && mayCutAt(text, at)) {
            return at;
        }
    }
    for (qsizetype at = limit; at > floor + 1; --at) {
        const QChar c = text[at - 2];
        if ((c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?')) && mayCutAt(text, at)) {
            return at;
        }
    }
    for (qsizetype at = limit; at > 0; --at) {
        if (mayCutAt(text, at)) {
            return at;
        }
    }
    return 0;
}

// The HTML of a block that ends at a cut: a line ending there is shown by
// the cut itself.
QString finishedHtml(QString html, QStringView raw)
{
    static const QLatin1String end("</div>");
    if (raw.endsWith(QLatin1Char('\n')) && html.endsWith(end)) {
        qsizetype at = html.size() - end.size();
        if (at > 0 && html[at - 1] == QLatin1Char('\n')) {
            --at;
            if (at > 0 && html[at - 1] == QLatin1Char('\r')) {
                --at;
            }
            html.remove(at, html.size() - end.size() - at);
        }
    }
    return html;
}

} // namespace

StreamedBody::StreamedBody(QObject *parent)
    : QAbstractListModel(parent)
{}

int StreamedBody::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QVariant StreamedBody::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_blocks.size()) {
        return {};
    }
    const Block &block = m_blocks.at(index.row());
    switch (role) {
    case htmlRole:
        return block.html;
    case rawRole:
    case Qt::DisplayRole:
        return block.raw;
    case continuesRole:
        return block.continues;
    default:
        return {};
    }
}

QHash<int, QByteArray> StreamedBody::roleNames() const
{
    return {{htmlRole, "html"}, {rawRole, "raw"}, {continuesRole, "continues"}};
}

QString StreamedBody::text() const
{
    QString text;
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        if (i > 0 && !m_blocks.at(i).continues) {
            text += paragraphBreak;
        }
        text += m_blocks.at(i).raw;
    }
    return text;
}

void StreamedBody::setText(QStringView text)
{
    clear();
    append(text);
}

void StreamedBody::clear()
{
    const bool wasEmpty = isEmpty();
    beginResetModel();
    m_blocks.clear();
    m_lastLookedAt = 0;
    m_heldSpace.clear();
    m_started = false;
    endResetModel();
    if (!wasEmpty) {
        Q_EMIT isEmptyChanged();
    }
}

void StreamedBody::append(QStringView piece)
{
    QString shown;
    qsizetype i = 0;
    while (i < piece.size()) {
        if (piece[i].isSpace()) {
            if (m_started) {
                m_heldSpace += piece[i];
            }
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < piece.size() && !piece[end].isSpace()) {
            ++end;
        }
        m_started = true;
        shown += m_heldSpace;
        m_heldSpace.clear();
        shown += piece.mid(i, end - i);
        i = end;
    }
    if (!shown.isEmpty()) {
        appendShown(shown);
    }
}

void StreamedBody::appendShown(QStringView piece)
{
    const bool wasEmpty = isEmpty();
    const auto startParagraph = [this] {
        const int row = int(m_blocks.size());
        beginInsertRows({}, row, row);
        m_blocks.append(Block{QString(), InlineMarkdown::toHtml(QString()), false});
        m_lastLookedAt = 0;
        endInsertRows();
    };
    if (wasEmpty) {
        startParagraph();
    }
    QStringView rest = piece;
    // A blank line that began with the last character already there ends
    // the paragraph.
    if (m_blocks.last().raw.endsWith(QLatin1Char('\n')) && rest.startsWith(QLatin1Char('\n'))) {
        Block &last = m_blocks.last();
        last.raw.chop(1);
        const bool cutThere = last.raw.isEmpty() && last.continues;
        // A cut just before: the block after it begins the next paragraph.
        if (cutThere) {
            last.continues = false;
            m_lastLookedAt = 0;
        }
        renderLast();
        const int row = int(m_blocks.size() - 1);
        Q_EMIT dataChanged(index(row), index(row));
        rest = rest.mid(1);
        if (!cutThere) {
            startParagraph();
        }
    }
    for (;;) {
        const qsizetype found = rest.indexOf(paragraphBreak);
        growLast(found < 0 ? rest : rest.left(found));
        if (found < 0) {
            break;
        }
        rest = rest.mid(found + paragraphBreak.size());
        startParagraph();
    }
    if (wasEmpty) {
        Q_EMIT isEmptyChanged();
    }
}

void StreamedBody::growLast(QStringView piece)
{
    if (piece.isEmpty()) {
        return;
    }
    m_blocks.last().raw += piece;
    while (m_blocks.last().raw.size() >= blockLength && cutLast()) {
    }
    renderLast();
    const int row = int(m_blocks.size() - 1);
    Q_EMIT dataChanged(index(row), index(row));
}

bool StreamedBody::cutLast()
{
    const QString &raw = m_blocks.last().raw;
    const qsizetype size = raw.size();
    if (size < blockLimit && m_lastLookedAt > 0 && size - m_lastLookedAt < lookAgainAfter) {
        return false;
    }
    m_lastLookedAt = size;
    // At least one character stays in the block that goes on.
    const qsizetype limit = std::min(size - 1, blockLimit);
    qsizetype cut = cutBefore(raw, limit);
    InlineMarkdown::Rendering rendering;
    bool settled = false;
    for (int attempt = 0; attempt < cutAttempts && cut >= shortestCut; ++attempt) {
        rendering = InlineMarkdown::toHtmlSoFar(QStringView(raw).left(cut));
        if (rendering.openFrom < 0) {
            settled = true;
            break;
        }
        // Before what is open, if that leaves enough.
        cut = rendering.openFrom > 0 ? cutBefore(raw, std::min(rendering.openFrom, limit)) : 0;
    }
    if (!settled) {
        if (size < blockLimit) {
            return false;
        }
        // Open for too long: cut all the same, never inside a character.
        cut = cutBefore(raw, limit);
        if (cut < shortestCut) {
            cut = limit;
            if (raw[cut - 1].isHighSurrogate()) {
                --cut;
            }
        }
        rendering = InlineMarkdown::toHtmlSoFar(QStringView(raw).left(cut));
    }
    const int row = int(m_blocks.size() - 1);
    Block next{raw.mid(cut), QString(), true};
    Block &finished = m_blocks.last();
    finished.raw.truncate(cut);
    finished.html = finishedHtml(std::move(rendering.html), finished.raw);
    Q_EMIT dataChanged(index(row), index(row));
    beginInsertRows({}, row + 1, row + 1);
    m_blocks.append(std::move(next));
    m_lastLookedAt = 0;
    endInsertRows();
    return true;
}

void StreamedBody::renderLast()
{
    Block &last = m_blocks.last();
    last.html = InlineMarkdown::toHtml(last.raw);
}
