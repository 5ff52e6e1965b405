#pragma once

#include "Models/RawValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The locally kept chat history. Identifiers are a prefix ("conv_", "msg_")
// followed by a random UUID as 32 lower-case hex digits; times are whole
// milliseconds since 1970 (see Models/Timestamp.h).

enum class MessageRole {
    user,
    assistant,
    system,
};

template <>
struct RawValues<MessageRole>
{
    static constexpr std::array table{
        std::pair{MessageRole::user, "user"},
        std::pair{MessageRole::assistant, "assistant"},
        std::pair{MessageRole::system, "system"},
    };
};

struct Conversation
{
    QString id;
    QString title;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    [[nodiscard]] static QString newID();
    friend bool operator==(const Conversation &, const Conversation &) = default;
};

struct ChatMessage
{
    QString id;
    QString conversationId;
    MessageRole role = MessageRole::user;
    QString content;
    qint64 timestamp = 0;
    // The attached files as one JSON text (encodeAttachedFiles); absent when
    // the message has none.
    std::optional<QString> attachedFiles = std::nullopt;

    [[nodiscard]] static QString newID();
    friend bool operator==(const ChatMessage &, const ChatMessage &) = default;
};

struct AttachedFile
{
    QString id;
    QString name;
    QString type;
    QString base64;
    qint64 size = 0;

    [[nodiscard]] static AttachedFile fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const AttachedFile &, const AttachedFile &) = default;
};

// The attached-files text of a message: a compact JSON array of the files in
// list order. Decoding throws DecodingError; one bad file fails the whole text.
[[nodiscard]] QString encodeAttachedFiles(const QList<AttachedFile> &files);
[[nodiscard]] QList<AttachedFile> decodeAttachedFiles(const QString &text);
