#pragma once

#include "Text/AssessmentSections.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

class StreamedBody;

// The assessment cards while the assessment streams in: one row per section
// (title, icon, tone and its streamed body). Each new piece of text is split
// where it lands; nothing before it is looked at again. A line that may yet
// become a header ("Comm...") waits for its end before it shows, so shown
// text never has to be taken back; finish() shows what still waits once the
// text is complete. What shows at the end equals AssessmentSections::parse()
// of the whole text.
class AssessmentSectionsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        kindRole = Qt::UserRole + 1,
        titleRole,
        iconRole,
        toneRole,
        bodyRole,
    };

    explicit AssessmentSectionsModel(QObject *parent = nullptr);
    ~AssessmentSectionsModel() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The whole text so far: an extension of the last one is taken piece by
    // piece, anything else starts over.
    void setText(const QString &text);
    // The text is complete: a last line that waited shows.
    void finish();

    // What the cards show now.
    [[nodiscard]] QList<AssessmentSection> sections() const;
    [[nodiscard]] StreamedBody *body(int row) const;
    // The row of a section's body; -1 when it is none of them.
    [[nodiscard]] qsizetype rowIndexOf(const StreamedBody *body) const;

private:
    struct Row
    {
        AssessmentSection::Kind kind;
        StreamedBody *body;
    };

    void clear();
    void take(QStringView piece);
    void show(QStringView text);
    void endLine();
    [[nodiscard]] bool mayBecomeHeader(QStringView partial) const;

    QString m_text;
    QList<Row> m_rows;
    AssessmentSection::Kind m_kind = AssessmentSection::Kind::overview;
    // The open section has a row once its body holds something.
    bool m_openHasRow = false;
    // The line being received, and how much of it shows already.
    QString m_line;
    qsizetype m_lineShown = 0;
};
