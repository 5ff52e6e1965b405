#include "ViewModels/CompletionViewModel.h"

#include "Models/APIError.h"
#include "Models/Timestamp.h"
#include "Models/WSModels.h"
#include "Services/CustomProviderCompletion.h"
#include "Services/DatabaseService.h"
#include "Services/KestroAPIService.h"
#include "Services/UserDefaults.h"
#include "Services/WebSocketService.h"

#include <QLoggingCategory>
#include <QTextBoundaryFinder>

#include <array>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcCompletion, "kestro.completion")

const QString kestroApiEnabledKey = QStringLiteral("kestro_api_enabled");

// The first length characters (all of a shorter text), or one fewer where
// that would split a pair.
QString cutAt(const QString &text, qsizetype length)
{
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}
constexpr int titleLength = 50;

} // namespace

QString CompletionViewModel::processingStageLabel(const QString &stage)
{
    static const std::array labels{
        std::pair{QStringLiteral("analyzing"), QStringLiteral("Reviewing your request...")},
        std::pair{QStringLiteral("preparing"), QStringLiteral("Preparing guidance...")},
        std::pair{QStringLiteral("building_prompt"), QStringLiteral("Preparing guidance...")},
        std::pair{QStringLiteral("processing_questions"), QStringLiteral("Preparing interview...")},
        std::pair{QStringLiteral("generating"), QStringLiteral("Drafting guidance...")},
        std::pair{QStringLiteral("assessing"), QStringLiteral("Reviewing the answer...")},
        std::pair{QStringLiteral("thinking"), QStringLiteral("Working...")},
    };
    for (const auto &[name, label] : labels) {
        if (name == stage) {
            return label;
        }
    }
    return QStringLiteral("Processing...");
}

QString CompletionViewModel::conversationTitle(const QString &answer)
{
    // Counted in what the user sees as characters: an emoji or a letter with
    // its accent is one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, answer);
    qsizetype end = 0;
    for (int count = 0; count < titleLength; ++count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        end = next;
    }
    QString title = answer.left(end);
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return title;
}

CompletionViewModel::CompletionViewModel(WebSocketService &webSocket, KestroAPIService *api,
                                         DatabaseService &database, UserDefaults &defaults,
                                         std::shared_ptr<const KeychainService> keychain, QObject *parent)
    : QObject(parent)
    , m_webSocket(&webSocket)
    , m_api(api)
    , m_database(database)
    , m_defaults(defaults)
    , m_customProvider(std::make_unique<CustomProviderClient>(defaults, std::move(keychain)))
{
    setupSubscriptions();
}

CompletionViewModel::~CompletionViewModel() = default;

void CompletionViewModel::setInput(const QString &input)
{
    m_input = input;
    Q_EMIT inputChanged();
}

void CompletionViewModel::setResponse(const QString &response)
{
    m_response = cutAt(response, maxTextLength);
    Q_EMIT responseReset();
    Q_EMIT responseChanged();
}

void CompletionViewModel::setIsLoading(bool isLoading)
{
    m_isLoading = isLoading;
    Q_EMIT isLoadingChanged();
}

QVariant CompletionViewModel::errorValue() const
{
    return m_error ? QVariant(*m_error) : QVariant();
}

void CompletionViewModel::setError(const std::optional<QString> &error)
{
    m_error = error;
    Q_EMIT errorChanged();
}

void CompletionViewModel::setAttachedFiles(const QList<AttachedFile> &files)
{
    m_attachedFiles = files;
    Q_EMIT attachedFilesChanged();
}

QVariant CompletionViewModel::currentConversationIdValue() const
{
    return m_currentConversationId ? QVariant(*m_currentConversationId) : QVariant();
}

void CompletionViewModel::setIsResponsePopoverOpen(bool open)
{
    m_isResponsePopoverOpen = open;
    Q_EMIT isResponsePopoverOpenChanged();
}

void CompletionViewModel::setIsRecordingAudio(bool recording)
{
    m_isRecordingAudio = recording;
    Q_EMIT isRecordingAudioChanged();
}

void CompletionViewModel::setAssessmentText(const QString &text)
{
    m_assessmentText = cutAt(text, maxTextLength);
    Q_EMIT assessmentReset();
    Q_EMIT assessmentTextChanged();
}

QVariant CompletionViewModel::processingStatusTextValue() const
{
    return m_processingStatusText ? QVariant(*m_processingStatusText) : QVariant();
}

// Every streamed chunk sets these three again: only a change is published,
// so that the views do not re-read everything several times per chunk.
void CompletionViewModel::setProcessingStatusText(const std::optional<QString> &text)
{
    if (m_processingStatusText == text) {
        return;
    }
    m_processingStatusText = text;
    Q_EMIT processingStatusTextChanged();
}

void CompletionViewModel::setIsAssessmentStreaming(bool streaming)
{
    if (m_isAssessmentStreaming == streaming) {
        return;
    }
    m_isAssessmentStreaming = streaming;
    Q_EMIT isAssessmentStreamingChanged();
}

void CompletionViewModel::setAssessmentIsStale(bool stale)
{
    if (m_assessmentIsStale == stale) {
        return;
    }
    m_assessmentIsStale = stale;
    Q_EMIT assessmentIsStaleChanged();
}

QString CompletionViewModel::bounded(const QString &text, const QString &piece, const char *name)
{
    const qsizetype left = maxTextLength - text.size();
    if (left <= 0) {
        // Said when the text filled up.
        return {};
    }
    QString kept = piece;
    const qsizetype room = std::min(maxPieceLength, left);
    if (kept.size() > room) {
        kept = cutAt(piece, room);
        qCWarning(lcCompletion).noquote()
            << QStringLiteral("[Completion] A piece of the %1 of %2 characters was cut to %3")
                   .arg(QLatin1String(name))
                   .arg(piece.size())
                   .arg(kept.size());
    }
    if (kept.size() == left) {
        qCWarning(lcCompletion).noquote()
            << QStringLiteral(
                   "[Completion] The %1 reached its limit of %2 characters: what follows is left out")
                   .arg(QLatin1String(name))
                   .arg(maxTextLength);
    }
    return kept;
}

void CompletionViewModel::appendResponse(const QString &text)
{
    const QString piece = bounded(m_response, text, "answer");
    if (piece.isEmpty() && !text.isEmpty()) {
        return;
    }
    // Appending in place keeps a long answer's cost per chunk flat: nothing
    // else holds the text, so it is not copied.
    m_response.append(piece);
    Q_EMIT responseAppended(piece);
    Q_EMIT responseChanged();
}

void CompletionViewModel::appendAssessment(const QString &text)
{
    const QString piece = bounded(m_assessmentText, text, "assessment");
    if (piece.isEmpty() && !text.isEmpty()) {
        return;
    }
    m_assessmentText.append(piece);
    Q_EMIT assessmentAppended(piece);
    Q_EMIT assessmentTextChanged();
}

void CompletionViewModel::submit()
{
    const QString text = m_input.trimmed();
    if (text.isEmpty() && m_attachedFiles.isEmpty()) {
        return;
    }
    if (!m_currentConversationId) {
        startNewConversation();
    }
    m_database.saveMessage(ChatMessage{ChatMessage::newID(), *m_currentConversationId, MessageRole::user,
                                       text, currentTimeMillis(), encodeAttachments()});

    setResponse(QString());
    setAssessmentText(QString());
    setProcessingStatusText(std::nullopt);
    setIsLoading(true);
    setIsResponsePopoverOpen(true);
    setError(std::nullopt);
    setInput(QString());

    if (kestroAPIEnabled()) {
        submitViaKestro(text);
        return;
    }
    // An earlier answer that still streams goes on; only its handle is let go.
    m_currentStreamTask.emplace(
        submitViaCustomProvider(QPointer<CompletionViewModel>(this), text, m_attachedFiles));
    setAttachedFiles({});
}

void CompletionViewModel::startNewConversation()
{
    const QString id = Conversation::newID();
    const qint64 now = currentTimeMillis();
    m_database.createConversation(Conversation{id, QStringLiteral("New Chat"), now, now});

    m_currentConversationId = id;
    Q_EMIT currentConversationIdChanged();
    setResponse(QString());
    setAssessmentText(QString());
    setAssessmentIsStale(false);
    m_isCandidateSpeaking = false;
    setError(std::nullopt);
}

void CompletionViewModel::resetAnswerState()
{
    setResponse(QString());
    setAssessmentText(QString());
    setProcessingStatusText(std::nullopt);
    setIsResponsePopoverOpen(false);
    setIsLoading(false);
    setIsAssessmentStreaming(false);
    setError(std::nullopt);
    setInput(QString());
}

bool CompletionViewModel::kestroAPIEnabled() const
{
    return !m_defaults.contains(kestroApiEnabledKey) || m_defaults.boolValue(kestroApiEnabledKey);
}

std::optional<QString> CompletionViewModel::encodeAttachments() const
{
    if (m_attachedFiles.isEmpty()) {
        return std::nullopt;
    }
    return encodeAttachedFiles(m_attachedFiles);
}

void CompletionViewModel::saveCurrentConversation()
{
    if (!m_currentConversationId || m_response.isEmpty()) {
        return;
    }
    m_database.saveMessage(ChatMessage{ChatMessage::newID(), *m_currentConversationId, MessageRole::assistant,
                                       m_response, currentTimeMillis(), std::nullopt});
    m_database.updateConversation(*m_currentConversationId, conversationTitle(m_response));
}

void CompletionViewModel::submitViaKestro(const QString &text)
{
    // Not kept: the answer comes back through the server's events.
    (void)sendChat(QPointer<CompletionViewModel>(this), m_webSocket, text);
    setAttachedFiles({});
}

QCoro::Task<> CompletionViewModel::sendChat(QPointer<CompletionViewModel> self,
                                            QPointer<WebSocketService> webSocket, QString text)
{
    std::optional<QString> failure;
    try {
        if (webSocket.isNull()) {
            throw URLError::notConnected();
        }
        co_await webSocket->send(WSCommand::chat(text));
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!failure || self.isNull()) {
        co_return;
    }
    // The failure shows after submit() has returned, as for a send that
    // fails later.
    QMetaObject::invokeMethod(
        self.data(),
        [self, description = *failure] {
            if (self) {
                self->publishFailure(description);
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<> CompletionViewModel::submitViaCustomProvider(QPointer<CompletionViewModel> self, QString text,
                                                           QList<AttachedFile> attachedFiles)
{
    try {
        std::unique_ptr<AIResponseStream> stream = co_await self->fetchAIResponseStream(text, attachedFiles);
        while (true) {
            std::optional<QString> piece = co_await stream->next();
            if (self.isNull()) {
                co_return;
            }
            if (!piece) {
                break;
            }
            self->appendResponse(*piece);
        }
        self->setIsLoading(false);
        self->saveCurrentConversation();
    } catch (const std::exception &error) {
        if (self) {
            // What arrived before the failure stays shown but is not saved.
            self->publishFailure(describe(error));
        }
    }
}

QCoro::Task<std::unique_ptr<AIResponseStream>>
CompletionViewModel::fetchAIResponseStream(const QString &message, const QList<AttachedFile> &attachedFiles)
{
    return m_customProvider->fetchAIResponseStream(message, attachedFiles);
}

void CompletionViewModel::publishFailure(const QString &description)
{
    setError(description);
    setIsLoading(false);
}

QString CompletionViewModel::describe(const std::exception &error)
{
    if (const auto *apiError = dynamic_cast<const APIError *>(&error)) {
        return apiError->errorDescription();
    }
    if (const auto *urlError = dynamic_cast<const URLError *>(&error)) {
        return urlError->description();
    }
    if (const auto *streamError = dynamic_cast<const CustomProviderError *>(&error)) {
        return streamError->description();
    }
    return QString::fromUtf8(error.what());
}

void CompletionViewModel::setupSubscriptions()
{
    WebSocketService *ws = m_webSocket.data();
    // The view model is the context of every connection: events for one that
    // is gone are dropped.
    connect(ws, &WebSocketService::processingStatus, this,
            [this](const QString &stage) { setProcessingStatusText(processingStageLabel(stage)); });
    connect(ws, &WebSocketService::chatChunk, this, [this](const QString &text) {
        setProcessingStatusText(std::nullopt);
        if (m_responseStreamComplete) {
            setResponse(QString());
            m_responseStreamComplete = false;
        }
        appendResponse(text);
    });
    connect(ws, &WebSocketService::chatComplete, this, [this] {
        setProcessingStatusText(std::nullopt);
        setIsLoading(false);
        m_responseStreamComplete = true;
        saveCurrentConversation();
    });
    connect(ws, &WebSocketService::assessmentChunk, this, [this](const QString &text) {
        setProcessingStatusText(std::nullopt);
        if (m_assessmentStreamComplete) {
            setAssessmentText(QString());
            m_assessmentStreamComplete = false;
        }
        setIsAssessmentStreaming(true);
        appendAssessment(text);
        if (!m_isCandidateSpeaking) {
            setAssessmentIsStale(false);
        }
    });
    connect(ws, &WebSocketService::assessmentComplete, this, [this] {
        setProcessingStatusText(std::nullopt);
        setIsLoading(false);
        m_assessmentStreamComplete = true;
        setIsAssessmentStreaming(false);
    });
    connect(ws, &WebSocketService::interviewQuestions, this,
            [this] { setProcessingStatusText(std::nullopt); });
    connect(ws, &WebSocketService::candidateSpeaking, this, [this] {
        m_isCandidateSpeaking = true;
        setAssessmentIsStale(true);
    });
    connect(ws, &WebSocketService::candidateStoppedSpeaking, this, [this] { m_isCandidateSpeaking = false; });
    connect(ws, &WebSocketService::endInterviewAck, this, [this] { setAssessmentIsStale(false); });
    connect(ws, &WebSocketService::sessionResumed, this, [this] { setAssessmentIsStale(false); });
    connect(ws, &WebSocketService::sessionFresh, this, [this] { setAssessmentIsStale(false); });
}
