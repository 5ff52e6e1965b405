#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringView>

// The body of an assistant card while its text streams in, as paragraphs
// (split at blank lines) of rendered inline markdown. Text only ever grows
// at the end, so each new piece touches the last paragraph alone: the cost
// of a piece does not depend on how much text came before it. The body is
// the text trimmed at both ends: leading white space is dropped, trailing
// white space waits until more text follows it.
class StreamedBody : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)

public:
    enum Role {
        htmlRole = Qt::UserRole + 1,
        rawRole,
    };

    explicit StreamedBody(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool isEmpty() const { return m_paragraphs.isEmpty(); }
    // The body as shown: the paragraphs joined by blank lines.
    [[nodiscard]] QString text() const;

    // Appends to the text, trimming as above.
    void append(QStringView piece);
    // The whole text: what extends the text so far is appended, anything
    // else starts over.
    void setText(const QString &text);
    void clear();

Q_SIGNALS:
    void isEmptyChanged();

private:
    void feed(QStringView piece);
    void appendShown(QStringView piece);

    // The raw text so far, for setText().
    QString m_raw;
    QList<QString> m_paragraphs;
    QList<QString> m_html;
    QString m_heldSpace;
    bool m_started = false;
};
