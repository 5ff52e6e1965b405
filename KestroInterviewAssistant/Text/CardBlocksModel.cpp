#include "Text/CardBlocksModel.h"

#include "Text/AssessmentSectionsModel.h"
#include "Text/StreamedBody.h"

CardBlocksModel::CardBlocksModel(AssessmentSectionsModel &sections, QObject *parent)
    : QAbstractListModel(parent)
    , m_sections(sections)
{
    connect(&m_sections, &QAbstractItemModel::modelReset, this, &CardBlocksModel::rebuild);
    connect(&m_sections, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                for (int section = first; section <= last; ++section) {
                    const int offset = m_offsets.isEmpty() ? 0 : m_offsets.last() + m_counts.last();
                    m_offsets.insert(section, offset);
                    m_counts.insert(section, 0);
                    StreamedBody *body = m_sections.body(section);
                    follow(body);
                    // A section arrives with the block its first text made.
                    const int blocks = body->rowCount();
                    if (blocks > 0) {
                        const int row = m_noteRows + offset;
                        beginInsertRows({}, row, row + blocks - 1);
                        m_counts[section] = blocks;
                        endInsertRows();
                    }
                }
            });
    rebuild();
}

int CardBlocksModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return m_noteRows + (m_offsets.isEmpty() ? 0 : m_offsets.last() + m_counts.last());
}

int CardBlocksModel::firstRowOf(int card) const
{
    return card < 0 ? 0 : m_noteRows + m_offsets.at(card);
}

int CardBlocksModel::cardOf(const StreamedBody *body) const
{
    if (body == m_note) {
        return -1;
    }
    const qsizetype section = m_sections.rowIndexOf(body);
    return section >= 0 && section < m_offsets.size() ? int(section) : -2;
}

std::pair<int, int> CardBlocksModel::locate(int row) const
{
    if (row < m_noteRows) {
        return {-1, row};
    }
    // Rows mostly sit in the last sections: look from the end.
    for (qsizetype section = m_offsets.size() - 1; section >= 0; --section) {
        if (row - m_noteRows >= m_offsets.at(section)) {
            return {int(section), row - m_noteRows - m_offsets.at(section)};
        }
    }
    return {-2, -1};
}

QVariant CardBlocksModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto [card, block] = locate(index.row());
    if (card < -1) {
        return {};
    }
    StreamedBody *body = card < 0 ? m_note.data() : m_sections.body(card);
    const QModelIndex sectionIndex = m_sections.index(card);
    switch (role) {
    case htmlRole:
        return body->data(body->index(block), StreamedBody::htmlRole);
    case continuesRole:
        return body->data(body->index(block), StreamedBody::continuesRole);
    case titleRole:
        return card < 0 ? QStringLiteral("Note")
                        : m_sections.data(sectionIndex, AssessmentSectionsModel::titleRole);
    case iconRole:
        return card < 0 ? QStringLiteral("sparkles")
                        : m_sections.data(sectionIndex, AssessmentSectionsModel::iconRole);
    case toneRole:
        return card < 0 ? QStringLiteral("neutral")
                        : m_sections.data(sectionIndex, AssessmentSectionsModel::toneRole);
    case firstRole:
        return block == 0;
    case lastRole:
        return block == (card < 0 ? m_noteRows : m_counts.at(card)) - 1;
    case noteRole:
        return card < 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> CardBlocksModel::roleNames() const
{
    return {{htmlRole, "html"},   {titleRole, "title"}, {iconRole, "icon"},           {toneRole, "tone"},
            {firstRole, "first"}, {lastRole, "last"},   {continuesRole, "continues"}, {noteRole, "note"}};
}

void CardBlocksModel::setNote(StreamedBody *note)
{
    if (note == m_note) {
        return;
    }
    m_note = note;
    rebuild();
}

void CardBlocksModel::rebuild()
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    m_offsets.clear();
    m_counts.clear();
    m_noteRows = m_note ? m_note->rowCount() : 0;
    if (m_note) {
        follow(m_note);
        // Unlike a body of the assessment, which is never emptied (the
        // sections model makes new ones), the note is, and then starts over.
        m_connections << connect(m_note, &QAbstractItemModel::modelReset, this, &CardBlocksModel::rebuild);
    }
    int offset = 0;
    for (int section = 0; section < m_sections.rowCount(); ++section) {
        StreamedBody *body = m_sections.body(section);
        const int count = body->rowCount();
        m_offsets.append(offset);
        m_counts.append(count);
        offset += count;
        follow(body);
    }
    endResetModel();
}

void CardBlocksModel::follow(StreamedBody *body)
{
    m_connections << connect(body, &QAbstractItemModel::rowsInserted, this,
                             [this, body](const QModelIndex &, int first, int last) {
                                 const int card = cardOf(body);
                                 if (card < -1) {
                                     return;
                                 }
                                 const int added = last - first + 1;
                                 const int start = firstRowOf(card) + first;
                                 beginInsertRows({}, start, start + added - 1);
                                 if (card < 0) {
                                     m_noteRows += added;
                                 } else {
                                     m_counts[card] += added;
                                     for (qsizetype later = card + 1; later < m_offsets.size(); ++later) {
                                         m_offsets[later] += added;
                                     }
                                 }
                                 endInsertRows();
                                 // The block before is no longer the last.
                                 if (first > 0) {
                                     const QModelIndex before = index(start - 1);
                                     Q_EMIT dataChanged(before, before, {lastRole});
                                 }
                             });
    m_connections << connect(body, &QAbstractItemModel::dataChanged, this,
                             [this, body](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                                 const int card = cardOf(body);
                                 if (card < -1) {
                                     return;
                                 }
                                 const int start = firstRowOf(card);
                                 Q_EMIT dataChanged(index(start + topLeft.row()),
                                                    index(start + bottomRight.row()),
                                                    {htmlRole, continuesRole});
                             });
}
