#include "Text/AssessmentParagraphsModel.h"

#include "Text/AssessmentSectionsModel.h"
#include "Text/StreamedBody.h"

AssessmentParagraphsModel::AssessmentParagraphsModel(AssessmentSectionsModel &sections, QObject *parent)
    : QAbstractListModel(parent)
    , m_sections(sections)
{
    connect(&m_sections, &QAbstractItemModel::modelReset, this, &AssessmentParagraphsModel::rebuild);
    connect(&m_sections, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (int section = first; section <= last; ++section) {
            const int offset = m_offsets.isEmpty() ? 0 : m_offsets.last() + m_counts.last();
            m_offsets.insert(section, offset);
            m_counts.insert(section, 0);
            follow(section);
            // A section arrives with the paragraph its first text made.
            const int paragraphs = m_sections.body(section)->rowCount();
            if (paragraphs > 0) {
                beginInsertRows({}, offset, offset + paragraphs - 1);
                m_counts[section] = paragraphs;
                endInsertRows();
            }
        }
    });
    rebuild();
}

int AssessmentParagraphsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_offsets.isEmpty() ? 0 : m_offsets.last() + m_counts.last();
}

std::pair<int, int> AssessmentParagraphsModel::locate(int row) const
{
    // Rows mostly sit in the last sections: look from the end.
    for (qsizetype section = m_offsets.size() - 1; section >= 0; --section) {
        if (row >= m_offsets.at(section)) {
            return {int(section), row - m_offsets.at(section)};
        }
    }
    return {-1, -1};
}

QVariant AssessmentParagraphsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto [section, paragraph] = locate(index.row());
    if (section < 0) {
        return {};
    }
    const QModelIndex sectionIndex = m_sections.index(section);
    switch (role) {
    case htmlRole: {
        StreamedBody *body = m_sections.body(section);
        return body->data(body->index(paragraph), StreamedBody::htmlRole);
    }
    case titleRole:
        return m_sections.data(sectionIndex, AssessmentSectionsModel::titleRole);
    case iconRole:
        return m_sections.data(sectionIndex, AssessmentSectionsModel::iconRole);
    case toneRole:
        return m_sections.data(sectionIndex, AssessmentSectionsModel::toneRole);
    case firstRole:
        return paragraph == 0;
    case lastRole:
        return paragraph == m_counts.at(section) - 1;
    case sectionRole:
        return section;
    default:
        return {};
    }
}

QHash<int, QByteArray> AssessmentParagraphsModel::roleNames() const
{
    return {{htmlRole, "html"}, {titleRole, "title"}, {iconRole, "icon"}, {toneRole, "tone"},
            {firstRole, "first"}, {lastRole, "last"},   {sectionRole, "section"}};
}

void AssessmentParagraphsModel::rebuild()
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    m_offsets.clear();
    m_counts.clear();
    int offset = 0;
    for (int section = 0; section < m_sections.rowCount(); ++section) {
        const int count = m_sections.body(section)->rowCount();
        m_offsets.append(offset);
        m_counts.append(count);
        offset += count;
        follow(section);
    }
    endResetModel();
}

void AssessmentParagraphsModel::follow(int section)
{
    StreamedBody *body = m_sections.body(section);
    m_connections << connect(body, &QAbstractItemModel::rowsInserted, this,
                             [this, body](const QModelIndex &, int first, int last) {
                                 const int at = int(m_sections.rowIndexOf(body));
                                 if (at < 0 || at >= m_offsets.size()) {
                                     return;
                                 }
                                 const int start = m_offsets.at(at) + first;
                                 beginInsertRows({}, start, start + last - first);
                                 m_counts[at] += last - first + 1;
                                 for (qsizetype later = at + 1; later < m_offsets.size(); ++later) {
                                     m_offsets[later] += last - first + 1;
                                 }
                                 endInsertRows();
                                 // The paragraph before is no longer the last.
                                 if (first > 0) {
                                     const QModelIndex before = index(start - 1);
                                     Q_EMIT dataChanged(before, before, {lastRole});
                                 }
                             });
    m_connections << connect(body, &QAbstractItemModel::dataChanged, this,
                             [this, body](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                                 const int at = int(m_sections.rowIndexOf(body));
                                 if (at < 0 || at >= m_offsets.size()) {
                                     return;
                                 }
                                 Q_EMIT dataChanged(index(m_offsets.at(at) + topLeft.row()),
                                                    index(m_offsets.at(at) + bottomRight.row()), {htmlRole});
                             });
}
