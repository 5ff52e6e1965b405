#pragma once

#include "Models/ChatModels.h"

#include <QList>
#include <QObject>

class DatabaseService;

// The conversation list of the dashboard, newest update first. It is read
// once when the model is made.
class ChatsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Conversation> conversations READ conversations NOTIFY conversationsChanged)

public:
    explicit ChatsViewModel(DatabaseService &database, QObject *parent = nullptr);

    [[nodiscard]] QList<Conversation> conversations() const { return m_conversations; }
    [[nodiscard]] DatabaseService &database() const { return m_database; }

Q_SIGNALS:
    void conversationsChanged();

private:
    DatabaseService &m_database;
    QList<Conversation> m_conversations;
};
