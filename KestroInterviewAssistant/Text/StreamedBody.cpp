#include "Text/StreamedBody.h"

#include "Text/InlineMarkdown.h"

namespace {
const QString paragraphBreak = QStringLiteral("\n\n");
} // namespace

StreamedBody::StreamedBody(QObject *parent)
    : QAbstractListModel(parent)
{}

int StreamedBody::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_paragraphs.size());
}

QVariant StreamedBody::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_paragraphs.size()) {
        return {};
    }
    switch (role) {
    case htmlRole:
        return m_html.at(index.row());
    case rawRole:
    case Qt::DisplayRole:
        return m_paragraphs.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> StreamedBody::roleNames() const
{
    return {{htmlRole, "html"}, {rawRole, "raw"}};
}

QString StreamedBody::text() const
{
    return m_paragraphs.join(paragraphBreak);
}

void StreamedBody::setText(const QString &text)
{
    if (text.size() >= m_raw.size() && QStringView(text).left(m_raw.size()) == m_raw) {
        const QStringView tail = QStringView(text).mid(m_raw.size());
        m_raw = text;
        feed(tail);
        return;
    }
    clear();
    m_raw = text;
    feed(text);
}

void StreamedBody::clear()
{
    const bool wasEmpty = isEmpty();
    beginResetModel();
    m_raw.clear();
    m_paragraphs.clear();
    m_html.clear();
    m_heldSpace.clear();
    m_started = false;
    endResetModel();
    if (!wasEmpty) {
        Q_EMIT isEmptyChanged();
    }
}

void StreamedBody::append(QStringView piece)
{
    m_raw += piece;
    feed(piece);
}

void StreamedBody::feed(QStringView piece)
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
    if (wasEmpty) {
        beginInsertRows({}, 0, 0);
        m_paragraphs.append(QString());
        m_html.append(QString());
        endInsertRows();
    }
    // The last paragraph grows; a blank line in what comes (or one that
    // starts in the last character already there) begins the next.
    const int lastRow = int(m_paragraphs.size() - 1);
    QString &last = m_paragraphs[lastRow];
    const qsizetype searchFrom = std::max<qsizetype>(0, last.size() - 1);
    last += piece;
    QList<QString> following;
    qsizetype cut = last.indexOf(paragraphBreak, searchFrom);
    if (cut >= 0) {
        QString rest = last.mid(cut + paragraphBreak.size());
        last.truncate(cut);
        for (qsizetype next = rest.indexOf(paragraphBreak); next >= 0; next = rest.indexOf(paragraphBreak)) {
            following.append(rest.left(next));
            rest.remove(0, next + paragraphBreak.size());
        }
        following.append(rest);
    }
    m_html[lastRow] = InlineMarkdown::toHtml(last);
    Q_EMIT dataChanged(index(lastRow), index(lastRow));
    if (!following.isEmpty()) {
        beginInsertRows({}, lastRow + 1, lastRow + int(following.size()));
        for (const QString &paragraph : std::as_const(following)) {
            m_paragraphs.append(paragraph);
            m_html.append(InlineMarkdown::toHtml(paragraph));
        }
        endInsertRows();
    }
    if (wasEmpty) {
        Q_EMIT isEmptyChanged();
    }
}
