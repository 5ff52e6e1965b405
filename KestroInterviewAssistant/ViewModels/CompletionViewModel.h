#pragma once

#include "Models/ChatModels.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class AIResponseStream;
class CustomProviderClient;
class DatabaseService;
class KestroAPIService;
class KeychainService;
class UserDefaults;
class WebSocketService;

// What the backend writes into the response panel: the streamed answer, the
// running assessment with its streaming and staleness flags, the label of the
// backend's processing stage, the loading flag and the last error. It submits
// text as a chat message (or, with the backend switched off, to the user's own
// AI provider) and keeps the local record: one conversation per run of the
// program, holding the submitted texts and the completed answers.
//
// Lives on the main thread; every assignment of a property notifies, also one
// that repeats the value. The two streamed texts also tell how they changed:
// a piece appended at the end, or the whole text replaced, so that views
// follow them piece by piece and never read the whole text again.
//
// What the backend may make them hold is bounded: one streamed piece at
// maxPieceLength characters, the answer and the assessment at maxTextLength
// each; what goes beyond is left out, and a log line says so.
class CompletionViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QString response READ response WRITE setResponse NOTIFY responseChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    // Null while there is no error.
    Q_PROPERTY(QVariant error READ errorValue NOTIFY errorChanged)
    Q_PROPERTY(QList<AttachedFile> attachedFiles READ attachedFiles WRITE setAttachedFiles NOTIFY
                   attachedFilesChanged)
    // Null until the first submission.
    Q_PROPERTY(
        QVariant currentConversationId READ currentConversationIdValue NOTIFY currentConversationIdChanged)
    Q_PROPERTY(bool isResponsePopoverOpen READ isResponsePopoverOpen WRITE setIsResponsePopoverOpen NOTIFY
                   isResponsePopoverOpenChanged)
    Q_PROPERTY(
        bool isRecordingAudio READ isRecordingAudio WRITE setIsRecordingAudio NOTIFY isRecordingAudioChanged)
    Q_PROPERTY(
        QString assessmentText READ assessmentText WRITE setAssessmentText NOTIFY assessmentTextChanged)
    // Null while no stage is reported.
    Q_PROPERTY(
        QVariant processingStatusText READ processingStatusTextValue NOTIFY processingStatusTextChanged)
    Q_PROPERTY(bool isAssessmentStreaming READ isAssessmentStreaming WRITE setIsAssessmentStreaming NOTIFY
                   isAssessmentStreamingChanged)
    Q_PROPERTY(bool assessmentIsStale READ assessmentIsStale WRITE setAssessmentIsStale NOTIFY
                   assessmentIsStaleChanged)

public:
    // An assessment is a few thousand characters, an answer rarely more: the
    // bounds leave room for a hundred times that and keep memory, layout
    // and the database in check whatever the backend sends.
    static constexpr qsizetype maxPieceLength = 64 * 1024;
    static constexpr qsizetype maxTextLength = 1024 * 1024;

    // The label of a processing stage; "Processing..." for any stage not in
    // the table (the lookup is exact).
    [[nodiscard]] static QString processingStageLabel(const QString &stage);
    // The title of a conversation whose newest answer is this text: its first
    // 50 user-perceived characters, line feeds turned into blanks.
    [[nodiscard]] static QString conversationTitle(const QString &answer);

    // None of the services is owned; the API service may be null. The
    // settings decide at each submission which path it takes.
    CompletionViewModel(WebSocketService &webSocket, KestroAPIService *api, DatabaseService &database,
                        UserDefaults &defaults, std::shared_ptr<const KeychainService> keychain,
                        QObject *parent = nullptr);
    ~CompletionViewModel() override;

    [[nodiscard]] QString input() const { return m_input; }
    void setInput(const QString &input);
    [[nodiscard]] QString response() const { return m_response; }
    void setResponse(const QString &response);
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool isLoading);
    [[nodiscard]] std::optional<QString> error() const { return m_error; }
    [[nodiscard]] QVariant errorValue() const;
    void setError(const std::optional<QString> &error);
    [[nodiscard]] QList<AttachedFile> attachedFiles() const { return m_attachedFiles; }
    void setAttachedFiles(const QList<AttachedFile> &files);
    [[nodiscard]] std::optional<QString> currentConversationId() const { return m_currentConversationId; }
    [[nodiscard]] QVariant currentConversationIdValue() const;
    [[nodiscard]] bool isResponsePopoverOpen() const { return m_isResponsePopoverOpen; }
    void setIsResponsePopoverOpen(bool open);
    [[nodiscard]] bool isRecordingAudio() const { return m_isRecordingAudio; }
    void setIsRecordingAudio(bool recording);
    [[nodiscard]] QString assessmentText() const { return m_assessmentText; }
    void setAssessmentText(const QString &text);
    [[nodiscard]] std::optional<QString> processingStatusText() const { return m_processingStatusText; }
    [[nodiscard]] QVariant processingStatusTextValue() const;
    void setProcessingStatusText(const std::optional<QString> &text);
    [[nodiscard]] bool isAssessmentStreaming() const { return m_isAssessmentStreaming; }
    void setIsAssessmentStreaming(bool streaming);
    [[nodiscard]] bool assessmentIsStale() const { return m_assessmentIsStale; }
    void setAssessmentIsStale(bool stale);

    // Submits the trimmed input and returns at once; the answer streams in
    // later. An empty input without attached files does nothing at all.
    Q_INVOKABLE void submit();
    // A conversation titled "New Chat" becomes the current one.
    Q_INVOKABLE void startNewConversation();
    // What the end of an interview clears: the answer, the assessment, the
    // stage label, the panel, the loading and streaming flags, the error and
    // the input. The conversation and the staleness stay.
    Q_INVOKABLE void resetAnswerState();

Q_SIGNALS:
    void inputChanged();
    void responseChanged();
    void isLoadingChanged();
    void errorChanged();
    void attachedFilesChanged();
    void currentConversationIdChanged();
    void isResponsePopoverOpenChanged();
    void isRecordingAudioChanged();
    void assessmentTextChanged();
    void processingStatusTextChanged();
    void isAssessmentStreamingChanged();
    void assessmentIsStaleChanged();

    // The answer grew by this piece at its end; responseChanged follows.
    void responseAppended(const QString &piece);
    // The answer was replaced as a whole; responseChanged follows.
    void responseReset();
    // The same for the assessment; assessmentTextChanged follows each.
    void assessmentAppended(const QString &piece);
    void assessmentReset();

private:
    void setupSubscriptions();
    void saveCurrentConversation();
    [[nodiscard]] std::optional<QString> encodeAttachments() const;
    void submitViaKestro(const QString &text);
    [[nodiscard]] static QCoro::Task<> sendChat(QPointer<CompletionViewModel> self,
                                                QPointer<WebSocketService> webSocket, QString text);
    [[nodiscard]] static QCoro::Task<> submitViaCustomProvider(QPointer<CompletionViewModel> self,
                                                               QString text,
                                                               QList<AttachedFile> attachedFiles);
    [[nodiscard]] QCoro::Task<std::unique_ptr<AIResponseStream>>
    fetchAIResponseStream(const QString &message, const QList<AttachedFile> &attachedFiles);
    [[nodiscard]] bool kestroAPIEnabled() const;
    void appendResponse(const QString &text);
    void appendAssessment(const QString &text);
    // The part of a piece that the text may still take, logged when it is
    // less than the whole piece.
    [[nodiscard]] static QString bounded(const QString &text, const QString &piece, const char *name);
    void publishFailure(const QString &description);
    [[nodiscard]] static QString describe(const std::exception &error);

    QString m_input;
    QString m_response;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    QList<AttachedFile> m_attachedFiles;
    std::optional<QString> m_currentConversationId;
    bool m_isResponsePopoverOpen = false;
    bool m_isRecordingAudio = false;
    QString m_assessmentText;
    std::optional<QString> m_processingStatusText;
    bool m_isAssessmentStreaming = false;
    bool m_assessmentIsStale = false;

    QPointer<WebSocketService> m_webSocket;
    QPointer<KestroAPIService> m_api;
    DatabaseService &m_database;
    UserDefaults &m_defaults;
    std::unique_ptr<CustomProviderClient> m_customProvider;
    std::optional<QCoro::Task<>> m_currentStreamTask;
    bool m_responseStreamComplete = true;
    bool m_assessmentStreamComplete = true;
    bool m_isCandidateSpeaking = false;
};
