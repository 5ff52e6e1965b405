#pragma once

#include "Models/ChatModels.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class KeychainService;
class QNetworkAccessManager;
class QNetworkReply;
class UserDefaults;

// Completions from the AI provider the user configured instead of the
// backend: one chat request per submission, answered with server-sent events
// whose "data: " lines carry JSON; the text of each event sits at the
// provider's configured content path.

// The text at a dotted path ("choices.0.delta.content") in a JSON object, or
// nothing when the path leads nowhere or ends at something that is not a
// string. Empty pieces of the path are ignored; a whole decimal number picks an
// element of an array and names a member of an object.
[[nodiscard]] std::optional<QString> extractContent(const QJsonObject &object, const QString &path);

// A failure of the answer itself, as opposed to one of the connection.
class CustomProviderError : public std::exception
{
public:
    enum class Kind {
        lineTooLong,
    };

    [[nodiscard]] static CustomProviderError lineTooLong(qsizetype limit);

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] const QString &description() const noexcept { return m_description; }
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

private:
    CustomProviderError(Kind kind, QString description);

    Kind m_kind;
    QString m_description;
    QByteArray m_utf8;
};

// Cuts a byte stream that arrives in arbitrary pieces into lines. A line ends
// at a line feed, a carriage return, or a carriage return and line feed (also
// when the pair is split between two pieces). A line may not grow past the
// limit: a provider that never ends its line must not take all the memory.
class ServerSentEventLineReader
{
public:
    static constexpr qsizetype defaultMaxLineLength = 1024 * 1024;

    explicit ServerSentEventLineReader(qsizetype maxLineLength = defaultMaxLineLength);

    // The lines these bytes complete, without their endings, in order. When a
    // line passes the limit, the lines before it still come back, the reader
    // drops what it holds and overflowed() turns true; from then on it reads
    // nothing more.
    [[nodiscard]] QList<QByteArray> feed(QByteArrayView bytes);
    // The unfinished last line once the stream has ended, if there is one.
    [[nodiscard]] std::optional<QByteArray> finish();

    // Whether a line passed the limit.
    [[nodiscard]] bool overflowed() const { return m_overflowed; }
    [[nodiscard]] qsizetype maxLineLength() const { return m_maxLineLength; }
    // The bytes of the unfinished line held so far; never above the limit.
    [[nodiscard]] qsizetype pendingSize() const { return m_partial.size(); }

private:
    void overflow();

    qsizetype m_maxLineLength;
    QByteArray m_partial;
    bool m_hasPartial = false;
    bool m_afterCarriageReturn = false;
    bool m_overflowed = false;
};

// One streaming answer: reads the reply as it arrives, keeps the texts of its
// events until they are taken (without a limit on their number) and ends at
// "data: [DONE]", at the end of the body, or with a failure. An answer whose
// status is not 2xx ends with APIError::httpError and gives no text.
class AIResponseStream : public QObject
{
    Q_OBJECT

public:
    // Takes the reply over: it is aborted and deleted with the stream.
    AIResponseStream(QNetworkReply *reply, QString contentPath,
                     qsizetype maxLineLength = ServerSentEventLineReader::defaultMaxLineLength,
                     QObject *parent = nullptr);
    ~AIResponseStream() override;

    // The next text, in the order received; nothing once the stream has ended
    // normally and every text was taken. Throws the failure that ended it
    // (APIError, URLError, CustomProviderError) after the texts before it.
    [[nodiscard]] QCoro::Task<std::optional<QString>> next();

Q_SIGNALS:
    // Something for next(): a text or the end.
    void updated();

private:
    void onReadyRead();
    void onFinished();
    // False when the status ended the stream.
    bool checkStatus();
    // False when the line ended the stream.
    bool handleLine(const QByteArray &line);
    void end(std::exception_ptr failure);
    void notify();
    void releaseReply();

    QPointer<QNetworkReply> m_reply;
    QString m_contentPath;
    ServerSentEventLineReader m_reader;
    QList<QString> m_texts;
    bool m_statusChecked = false;
    bool m_ended = false;
    bool m_notifyPending = false;
    std::exception_ptr m_failure;
};

// What one chat request needs of the chosen provider.
struct CustomProviderRequest
{
    QUrl url;
    // Sent as "Authorization: Bearer <key>" when present, also when empty.
    std::optional<QString> apiKey;
    QString model;
    QString responseContentPath;
    bool supportsStreaming = false;
};

// Builds and sends the chat requests of the chosen provider. Settings and
// the provider list are read at every request; the key comes from the keychain
// through a pool thread, as the keychain may block on an unlock prompt.
class CustomProviderClient : public QObject
{
    Q_OBJECT

public:
    CustomProviderClient(const UserDefaults &defaults, std::shared_ptr<const KeychainService> keychain,
                         QObject *parent = nullptr);
    ~CustomProviderClient() override;

    // Reads the configuration, sends the request and gives its answer stream,
    // which reads on at once. Throws APIError::invalidConfiguration, before
    // anything is sent, when no provider is chosen, the list is missing or
    // unreadable, no provider has the chosen id or its address is no URL. The
    // attached files are not sent.
    [[nodiscard]] QCoro::Task<std::unique_ptr<AIResponseStream>>
    fetchAIResponseStream(QString message, QList<AttachedFile> attachedFiles);

    // The chosen provider's request as the settings give it; its key is the
    // one of the stored choice, which a key in the keychain replaces. Throws
    // APIError::invalidConfiguration.
    [[nodiscard]] static CustomProviderRequest readConfiguration(const UserDefaults &defaults);
    [[nodiscard]] static QNetworkRequest makeNetworkRequest(const CustomProviderRequest &request);
    // {"model", "messages", "stream"}; the system prompt goes first when it
    // is not empty. Texts go as they are.
    [[nodiscard]] static QByteArray makeBody(const CustomProviderRequest &request, const QString &message,
                                             const std::optional<QString> &systemPrompt);

    // The limit of one line of an answer; for tests.
    void setMaxLineLength(qsizetype maxLineLength) { m_maxLineLength = maxLineLength; }

private:
    const UserDefaults &m_defaults;
    std::shared_ptr<const KeychainService> m_keychain;
    std::unique_ptr<QNetworkAccessManager> m_network;
    qsizetype m_maxLineLength = ServerSentEventLineReader::defaultMaxLineLength;
};
