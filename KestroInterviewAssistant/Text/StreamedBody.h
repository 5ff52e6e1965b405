#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringView>

// The body of an assistant card while its text streams in, as blocks of
// rendered inline markdown: its paragraphs (split at blank lines), and a long
// paragraph cut into blocks of about a thousand characters. Text only ever
// grows at the end, so each new piece touches the last block alone: the cost
// of a piece, to render it and to lay it out, does not depend on how much
// text came before it. A paragraph is cut after a line ending, a sentence or
// a blank where none of its markdown is open (no emphasis, link, code span
// or HTML that more text could still close), so that the blocks show what
// the whole paragraph would show; one that stays open for a few thousand
// characters is cut all the same. The body is the text trimmed at both ends:
// leading white space is dropped, trailing white space waits until more
// text follows it.
class StreamedBody : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)

public:
    enum Role {
        htmlRole = Qt::UserRole + 1,
        rawRole,
        // The block goes on with the paragraph of the block before it.
        continuesRole,
    };

    // A block is cut once it holds blockLength characters and nothing is
    // open, and at blockLimit whatever is open.
    static constexpr qsizetype blockLength = 1024;
    static constexpr qsizetype blockLimit = 4096;

    explicit StreamedBody(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool isEmpty() const { return m_blocks.isEmpty(); }
    // The body as shown: the paragraphs joined by blank lines.
    [[nodiscard]] QString text() const;

    // Appends to the text, trimming as above.
    void append(QStringView piece);
    // The text replaced as a whole.
    void setText(QStringView text);
    void clear();

Q_SIGNALS:
    void isEmptyChanged();

private:
    struct Block
    {
        QString raw;
        QString html;
        bool continues = false;
    };

    void appendShown(QStringView piece);
    // Grows the last block by a piece of its paragraph, cutting it where it
    // grew long, and renders what is the last block then.
    void growLast(QStringView piece);
    // Cuts the last block in two, when it is time to; false when it is not.
    bool cutLast();
    void renderLast();

    QList<Block> m_blocks;
    // Where the last block was last looked at for a cut that more text
    // could not change.
    qsizetype m_lastLookedAt = 0;
    QString m_heldSpace;
    bool m_started = false;
};
