#include "Text/AssessmentSectionsModel.h"

#include "Text/StreamedBody.h"
#include "Text/WhiteSpace.h"

namespace {

// "comment:" and "recommendation:" as a header line is written once it is
// lower-cased and stripped of its asterisks.
bool isPrefixOfAHeader(QStringView word)
{
    QString written = word.toString().toLower();
    written.remove(QLatin1Char('*'));
    return QStringLiteral("comment:").startsWith(written) ||
           QStringLiteral("recommendation:").startsWith(written);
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
    return {
        {kindRole, "kind"}, {titleRole, "title"}, {iconRole, "icon"}, {toneRole, "tone"}, {bodyRole, "body"}};
}

void AssessmentSectionsModel::clear()
{
    beginResetModel();
    for (const Row &row : std::as_const(m_rows)) {
        row.body->deleteLater();
    }
    m_rows.clear();
    endResetModel();
    m_kind = AssessmentSection::Kind::overview;
    m_openHasRow = false;
    m_line.clear();
    m_lineShown = false;
    m_wordStart = -1;
    m_wordEnd = 0;
}

bool AssessmentSectionsModel::mayBecomeHeader() const
{
    // A header line is short: a long one is known to be none at once, and
    // only a short stretch is ever looked at again.
    if (m_wordStart < 0) {
        return true;
    }
    const qsizetype length = m_wordEnd - m_wordStart;
    return length <= AssessmentSections::longestHeader &&
           isPrefixOfAHeader(QStringView(m_line).mid(m_wordStart, length));
}

void AssessmentSectionsModel::append(QStringView piece)
{
    qsizetype start = 0;
    while (start < piece.size()) {
        const qsizetype end = piece.indexOf(QLatin1Char('\n'), start);
        const QStringView part = piece.mid(start, (end < 0 ? piece.size() : end) - start);
        if (m_lineShown) {
            // Shown as it comes: the line itself is no longer needed.
            show(part);
        } else {
            const qsizetype from = m_line.size();
            m_line += part;
            for (qsizetype i = from; i < m_line.size(); ++i) {
                if (!m_line[i].isSpace()) {
                    m_wordStart = m_wordStart < 0 ? i : m_wordStart;
                    m_wordEnd = i + 1;
                }
            }
            if (!mayBecomeHeader()) {
                show(m_line);
                m_line.clear();
                m_lineShown = true;
            }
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
    const std::optional<AssessmentSection::Kind> header =
        m_lineShown ? std::nullopt : AssessmentSections::sectionHeaderType(m_line);
    if (header) {
        // A header: the open section is complete, and a new one opens.
        m_kind = *header;
        m_openHasRow = false;
    } else {
        if (!m_lineShown) {
            show(m_line);
        }
        show(u"\n");
    }
    m_line.clear();
    m_lineShown = false;
    m_wordStart = -1;
    m_wordEnd = 0;
}

void AssessmentSectionsModel::finish()
{
    if (m_lineShown || m_line.isEmpty() || AssessmentSections::sectionHeaderType(m_line)) {
        return;
    }
    show(m_line);
    m_line.clear();
    m_lineShown = true;
}

void AssessmentSectionsModel::show(QStringView text)
{
    if (!m_openHasRow) {
        // A row only for a body that holds more than white space.
        if (!holdsText(text)) {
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
