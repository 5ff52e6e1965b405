#include "ViewModels/ChatsViewModel.h"

#include "Services/DatabaseService.h"

ChatsViewModel::ChatsViewModel(DatabaseService &database, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_conversations(database.getAllConversations())
{}
