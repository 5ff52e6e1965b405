#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QPointer>

class AssessmentSectionsModel;
class StreamedBody;

// The blocks of the streamed cards of the response area in one list, for a
// list view that creates only what is on screen: the note's first, when it
// shows, then those of every assessment card. A card's text is its
// paragraphs, a long one in several blocks; each row is one block, marked as
// the first or the last of its card and as one that goes on with the
// paragraph before, and carries its card's title, icon and tone. The texts
// only grow at their ends, so the list changes where a card ends.
class CardBlocksModel : public QAbstractListModel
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
        continuesRole,
        noteRole,
    };

    explicit CardBlocksModel(AssessmentSectionsModel &sections, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The note's card before the assessment's; null for none.
    void setNote(StreamedBody *note);

private:
    void rebuild();
    void follow(StreamedBody *body);
    // The first row of a card's blocks: the note is card -1.
    [[nodiscard]] int firstRowOf(int card) const;
    [[nodiscard]] int cardOf(const StreamedBody *body) const;
    // The card and its block of a row of this list.
    [[nodiscard]] std::pair<int, int> locate(int row) const;

    AssessmentSectionsModel &m_sections;
    QPointer<StreamedBody> m_note;
    // The note's block count: its rows come first.
    int m_noteRows = 0;
    // The first row of each section after the note's, and its block count.
    QList<int> m_offsets;
    QList<int> m_counts;
    QList<QMetaObject::Connection> m_connections;
};
