#include "Text/AssessmentSectionsModel.h"

#include "Text/StreamedBody.h"

namespace {

// "comment:" and "recommendation:" as a header line is written once it is
// lower-cased and stripped of its asterisks.
bool isPrefixOfAHeader(QStringView line)
{
    QString word = line.trimmed().toString().toLower();
    word.remove(QLatin1Char('*'));
    return QStringLiteral("comment:").startsWith(word) || QStringLiteral("recommendation:").startsWith(word);
}

} // namespace

AssessmentSectionsModel::AssessmentSectionsModel(QObject *parent)
    : QAbstractListModel(parent)
{}

AssessmentSectionsModel::~AssessmentSectionsModel() = default;

int AssessmentSectionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AssessmentSectionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row &row = m_rows.at(index.row());
    const AssessmentSection section{row.kind, QString()};
    switch (role) {
    case kindRole:
        return int(row.kind);
    case titleRole:
        return section.title();
    case iconRole:
        return section.icon();
    case toneRole:
        return section.tone();
    case bodyRole:
        return QVariant::fromValue(static_cast<QObject *>(row.body));
    default:
        return {};
    }
}

QHash<int, QByteArray> AssessmentSectionsModel::roleNames() const
{
    return {{kindRole, "kind"}, {titleRole, "title"}, {iconRole, "icon"}, {toneRole, "tone"}, {bodyRole, "body"}};
}

void AssessmentSectionsModel::setText(const QString &text)
{
    if (text.size() >= m_text.size() && QStringView(text).left(m_text.size()) == m_text) {
        const QStringView tail = QStringView(text).mid(m_text.size());
        m_text = text;
        take(tail);
        return;
    }
    clear();
    m_text = text;
    take(text);
}

void AssessmentSectionsModel::clear()
{
    beginResetModel();
    for (const Row &row : std::as_const(m_rows)) {
        row.body->deleteLater();
    }
    m_rows.clear();
    endResetModel();
    m_text.clear();
    m_kind = AssessmentSection::Kind::overview;
    m_openHasRow = false;
    m_line.clear();
    m_lineShown = 0;
}

bool AssessmentSectionsModel::mayBecomeHeader(QStringView partial) const
{
    return isPrefixOfAHeader(partial);
}

void AssessmentSectionsModel::take(QStringView piece)
{
    qsizetype start = 0;
    while (start < piece.size()) {
        const qsizetype end = piece.indexOf(QLatin1Char('\n'), start);
        const QStringView part = piece.mid(start, (end < 0 ? piece.size() : end) - start);
        m_line += part;
        if (m_lineShown > 0) {
            show(part);
            m_lineShown = m_line.size();
        } else if (!mayBecomeHeader(m_line)) {
            show(m_line);
            m_lineShown = m_line.size();
        }
        if (end < 0) {
            return;
        }
        endLine();
        start = end + 1;
    }
}

void AssessmentSectionsModel::endLine()
{
    if (m_lineShown == 0 && AssessmentSections::sectionHeaderType(m_line)) {
        // A header: the open section is complete, and a new one opens.
        m_kind = *AssessmentSections::sectionHeaderType(m_line);
        m_openHasRow = false;
    } else {
        if (m_lineShown < m_line.size()) {
            show(QStringView(m_line).mid(m_lineShown));
        }
        show(u"\n");
    }
    m_line.clear();
    m_lineShown = 0;
}

void AssessmentSectionsModel::finish()
{
    if (m_line.isEmpty() || m_lineShown == m_line.size()) {
        return;
    }
    if (AssessmentSections::sectionHeaderType(m_line)) {
        return;
    }
    show(QStringView(m_line).mid(m_lineShown));
    m_lineShown = m_line.size();
}

void AssessmentSectionsModel::show(QStringView text)
{
    if (!m_openHasRow) {
        // A row only for a body that holds more than white space.
        bool blank = true;
        for (const QChar c : text) {
            if (!c.isSpace()) {
                blank = false;
                break;
            }
        }
        if (blank) {
            return;
        }
        const int row = int(m_rows.size());
        beginInsertRows({}, row, row);
        m_rows.append(Row{m_kind, new StreamedBody(this)});
        endInsertRows();
        m_openHasRow = true;
    }
    m_rows.last().body->append(text);
}

QList<AssessmentSection> AssessmentSectionsModel::sections() const
{
    QList<AssessmentSection> list;
    for (const Row &row : m_rows) {
        list.append(AssessmentSection{row.kind, row.body->text()});
    }
    return list;
}

StreamedBody *AssessmentSectionsModel::body(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).body : nullptr;
}

qsizetype AssessmentSectionsModel::rowIndexOf(const StreamedBody *body) const
{
    // Bodies grow at the end: look from there.
    for (qsizetype row = m_rows.size() - 1; row >= 0; --row) {
        if (m_rows.at(row).body == body) {
            return row;
        }
    }
    return -1;
}
