#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>

class AssessmentSectionsModel;

// The paragraphs of every assessment card in one list, for a list view that
// creates only what is on screen: each row is one paragraph, marked as the
// first or the last of its card, and carries its card's title, icon and tone.
// The assessment only grows at its end, so the list only changes at its end.
class AssessmentParagraphsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        htmlRole = Qt::UserRole + 1,
        titleRole,
        iconRole,
        toneRole,
        firstRole,
        lastRole,
        sectionRole,
    };

    explicit AssessmentParagraphsModel(AssessmentSectionsModel &sections, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    void rebuild();
    void follow(int section);
    // The section and its paragraph of a row of this list.
    [[nodiscard]] std::pair<int, int> locate(int row) const;

    AssessmentSectionsModel &m_sections;
    // The first row of each section in this list, and its paragraph count.
    QList<int> m_offsets;
    QList<int> m_counts;
    QList<QMetaObject::Connection> m_connections;
};
