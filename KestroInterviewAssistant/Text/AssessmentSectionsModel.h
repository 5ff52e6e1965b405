#pragma once

#include "Text/AssessmentSections.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringView>

class StreamedBody;

// The assessment cards while the assessment streams in: one row per section
// (title, icon, tone and its streamed body). Each new piece of text is split
// where it lands; nothing before it is looked at again, and nothing of the
// text is kept here but a line that may still become a header. A line that may yet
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

    // The next piece of the text.
    void append(QStringView piece);
    // The text is complete: a last line that waited shows.
    void finish();
    // No text, no sections.
    void clear();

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

    void show(QStringView text);
    void endLine();
    [[nodiscard]] bool mayBecomeHeader() const;

    QList<Row> m_rows;
    AssessmentSection::Kind m_kind = AssessmentSection::Kind::overview;
    // The open section has a row once its body holds something.
    bool m_openHasRow = false;
    // The line being received while none of it shows yet (it may still
    // become a header), and where its text between white space begins and
    // ends; once it shows, what comes of it is shown as it comes.
    QString m_line;
    bool m_lineShown = false;
    qsizetype m_wordStart = -1;
    qsizetype m_wordEnd = 0;
};
