#include "Services/CustomProviderCompletion.h"

#include "Models/APIError.h"
#include "Models/JsonCoding.h"
#include "Models/ProviderModels.h"
#include "Platform/KeychainService.h"
#include "Services/ProviderStore.h"
#include "Services/UserDefaults.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroSignal>

namespace {

const QString systemPromptKey = QStringLiteral("system_prompt");
constexpr int requestTimeoutMs = 60'000;

// A piece of a path that reads as a whole decimal number: digits with an
// optional sign, within the signed 64-bit range.
std::optional<qint64> wholeNumber(const QString &piece)
{
    qsizetype start = 0;
    if (piece.startsWith(QLatin1Char('+')) || piece.startsWith(QLatin1Char('-'))) {
        start = 1;
    }
    if (piece.size() == start) {
        return std::nullopt;
    }
    for (qsizetype i = start; i < piece.size(); ++i) {
        if (piece[i] < QLatin1Char('0') || piece[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    // toLongLong takes no "+": drop it here.
    const qint64 value = (piece[0] == QLatin1Char('+') ? piece.mid(1) : piece).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The keychain may block on an unlock prompt: read it on a pool thread.
QFuture<std::optional<QString>> readKeyOffThread(std::shared_ptr<const KeychainService> keychain)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, keychain = std::move(keychain)] {
        promise->addResult(keychain->get(ProviderStore::selectedAIProviderKey));
        promise->finish();
    });
    return future;
}

} // namespace

std::optional<QString> extractContent(const QJsonObject &object, const QString &path)
{
    QJsonValue current(object);
    for (const QString &piece : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const std::optional<qint64> index = wholeNumber(piece);
        if (index && current.isArray()) {
            const QJsonArray array = current.toArray();
            if (*index < 0 || *index >= array.size()) {
                return std::nullopt;
            }
            current = array.at(static_cast<qsizetype>(*index));
            continue;
        }
        if (!current.isObject()) {
            return std::nullopt;
        }
        const QJsonObject member = current.toObject();
        const auto it = member.constFind(piece);
        if (it == member.constEnd()) {
            return std::nullopt;
        }
        current = it.value();
    }
    // No pieces leave the whole object, which is no text.
    if (!current.isString()) {
        return std::nullopt;
    }
    return current.toString();
}

CustomProviderError::CustomProviderError(Kind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{}

CustomProviderError CustomProviderError::lineTooLong(qsizetype limit)
{
    return CustomProviderError(
        Kind::lineTooLong, QStringLiteral("The AI provider sent a line longer than %1 bytes.").arg(limit));
}

ServerSentEventLineReader::ServerSentEventLineReader(qsizetype maxLineLength)
    : m_maxLineLength(maxLineLength)
{}

QList<QByteArray> ServerSentEventLineReader::feed(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    if (m_overflowed) {
        return lines;
    }
    qsizetype start = 0;
    if (m_afterCarriageReturn && !bytes.isEmpty()) {
        m_afterCarriageReturn = false;
        // The line feed of a pair split across two pieces ends nothing more.
        if (bytes.front() == '\n') {
            start = 1;
        }
    }
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') {
            continue;
        }
        const QByteArrayView tail = bytes.sliced(start, i - start);
        if (m_partial.size() + tail.size() > m_maxLineLength) {
            overflow();
            return lines;
        }
        m_partial.append(tail);
        lines.append(std::exchange(m_partial, QByteArray()));
        m_hasPartial = false;
        if (c == '\r') {
            if (i + 1 < bytes.size()) {
                if (bytes[i + 1] == '\n') {
                    ++i;
                }
            } else {
                m_afterCarriageReturn = true;
            }
        }
        start = i + 1;
    }
    const QByteArrayView rest = bytes.sliced(start);
    if (!rest.isEmpty()) {
        if (m_partial.size() + rest.size() > m_maxLineLength) {
            overflow();
            return lines;
        }
        m_partial.append(rest);
        m_hasPartial = true;
    }
    return lines;
}

void ServerSentEventLineReader::overflow()
{
    m_overflowed = true;
    m_partial = QByteArray();
    m_hasPartial = false;
    m_afterCarriageReturn = false;
}

std::optional<QByteArray> ServerSentEventLineReader::finish()
{
    if (!m_hasPartial) {
        return std::nullopt;
    }
    m_hasPartial = false;
    return std::exchange(m_partial, QByteArray());
}

AIResponseStream::AIResponseStream(QNetworkReply *reply, QString contentPath, qsizetype maxLineLength,
                                   QObject *parent)
    : QObject(parent)
    , m_reply(reply)
    , m_contentPath(std::move(contentPath))
    , m_reader(maxLineLength)
{
    connect(reply, &QNetworkReply::readyRead, this, &AIResponseStream::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &AIResponseStream::onFinished);
    // A reply that goes with its network manager ends the answer.
    connect(reply, &QObject::destroyed, this, [this] {
        if (!m_ended) {
            end(std::make_exception_ptr(URLError(URLError::Code::cancelled, QStringLiteral("cancelled"))));
        }
    });
}

AIResponseStream::~AIResponseStream()
{
    releaseReply();
}

QCoro::Task<std::optional<QString>> AIResponseStream::next()
{
    // The caller owns the stream for as long as it waits here.
    while (m_texts.isEmpty() && !m_ended) {
        co_await qCoro(this, &AIResponseStream::updated);
    }
    if (!m_texts.isEmpty()) {
        co_return m_texts.takeFirst();
    }
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    co_return std::nullopt;
}

bool AIResponseStream::checkStatus()
{
    if (m_statusChecked) {
        return true;
    }
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No answer yet (or none at all): the transport decides.
        return true;
    }
    m_statusChecked = true;
    const int code = status.toInt();
    if (code < 200 || code > 299) {
        // A rejected key or a failing provider must not pass for an empty
        // answer.
        end(std::make_exception_ptr(APIError::httpError(code)));
        return false;
    }
    return true;
}

void AIResponseStream::onReadyRead()
{
    if (m_ended || m_reply.isNull() || !checkStatus()) {
        return;
    }
    const QByteArray bytes = m_reply->readAll();
    // The lines completed before an over-long one still count, and once
    // "[DONE]" has ended the answer nothing after it does.
    for (const QByteArray &line : m_reader.feed(bytes)) {
        if (!handleLine(line)) {
            return;
        }
    }
    if (m_reader.overflowed()) {
        end(std::make_exception_ptr(CustomProviderError::lineTooLong(m_reader.maxLineLength())));
    }
}

void AIResponseStream::onFinished()
{
    if (m_ended || m_reply.isNull() || !checkStatus()) {
        return;
    }
    if (m_reply->bytesAvailable() > 0) {
        onReadyRead();
        if (m_ended) {
            return;
        }
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        end(std::make_exception_ptr(URLError::fromReply(*m_reply)));
        return;
    }
    if (std::optional<QByteArray> last = m_reader.finish()) {
        if (!handleLine(*last)) {
            return;
        }
    }
    end(nullptr);
}

bool AIResponseStream::handleLine(const QByteArray &line)
{
    static const QByteArray prefix = QByteArrayLiteral("data: ");
    if (!line.startsWith(prefix)) {
        return true;
    }
    const QByteArrayView data = QByteArrayView(line).sliced(prefix.size());
    if (data == QByteArrayView("[DONE]")) {
        end(nullptr);
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray());
    if (!document.isObject()) {
        return true;
    }
    std::optional<QString> text = extractContent(document.object(), m_contentPath);
    if (text && !text->isEmpty()) {
        m_texts.append(std::move(*text));
        notify();
    }
    return true;
}

void AIResponseStream::end(std::exception_ptr failure)
{
    m_ended = true;
    m_failure = std::move(failure);
    releaseReply();
    notify();
}

void AIResponseStream::notify()
{
    // The reader wakes from the event loop, never inside the reply's own
    // signals, so that it may drop the stream as soon as it has ended.
    if (m_notifyPending) {
        return;
    }
    m_notifyPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_notifyPending = false;
            Q_EMIT updated();
        },
        Qt::QueuedConnection);
}

void AIResponseStream::releaseReply()
{
    if (m_reply.isNull()) {
        return;
    }
    QNetworkReply *reply = m_reply.data();
    m_reply.clear();
    reply->disconnect(this);
    // Deleting a reply that still runs closes its connection.
    reply->deleteLater();
}

CustomProviderClient::CustomProviderClient(const UserDefaults &defaults,
                                           std::shared_ptr<const KeychainService> keychain, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_keychain(std::move(keychain))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    // The key must not follow a redirect to another host.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

CustomProviderClient::~CustomProviderClient() = default;

CustomProviderRequest CustomProviderClient::readConfiguration(const UserDefaults &defaults)
{
    const std::optional<QByteArray> selectedData = defaults.data(ProviderStore::selectedAIProviderKey);
    const std::optional<QByteArray> providersData = defaults.data(ProviderStore::customAIProvidersKey);
    if (!selectedData || !providersData) {
        throw APIError::invalidConfiguration();
    }
    SelectedProvider selected;
    QList<CustomAIProvider> providers;
    try {
        selected = SelectedProvider::fromJsonData(*selectedData);
        providers = customAIProvidersFromJsonData(*providersData);
    } catch (const DecodingError &) {
        throw APIError::invalidConfiguration();
    }
    const auto provider = std::find_if(providers.cbegin(), providers.cend(),
                                       [&](const CustomAIProvider &p) { return p.id == selected.id; });
    if (provider == providers.cend()) {
        throw APIError::invalidConfiguration();
    }
    // Joined as written: a doubled or missing slash is the provider's own.
    const QUrl url(provider->baseUrl + provider->chatEndpoint, QUrl::StrictMode);
    if (url.isEmpty() || !url.isValid()) {
        throw APIError::invalidConfiguration();
    }
    return CustomProviderRequest{url, selected.apiKey, provider->defaultModel, provider->responseContentPath,
                                 provider->supportsStreaming};
}

QNetworkRequest CustomProviderClient::makeNetworkRequest(const CustomProviderRequest &request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(requestTimeoutMs);
    networkRequest.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    if (request.apiKey) {
        networkRequest.setRawHeader(QByteArrayLiteral("Authorization"),
                                    QByteArrayLiteral("Bearer ") + request.apiKey->toUtf8());
    }
    return networkRequest;
}

QByteArray CustomProviderClient::makeBody(const CustomProviderRequest &request, const QString &message,
                                          const std::optional<QString> &systemPrompt)
{
    QJsonArray messages;
    if (systemPrompt && !systemPrompt->isEmpty()) {
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                    {QStringLiteral("content"), *systemPrompt}});
    }
    messages.append(
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), message}});
    const QJsonObject body{{QStringLiteral("model"), request.model},
                           {QStringLiteral("messages"), messages},
                           {QStringLiteral("stream"), request.supportsStreaming}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<std::unique_ptr<AIResponseStream>>
CustomProviderClient::fetchAIResponseStream(QString message, QList<AttachedFile> attachedFiles)
{
    // The files stay on this machine: the request carries text only.
    Q_UNUSED(attachedFiles);
    CustomProviderRequest request = readConfiguration(m_defaults);
    const std::optional<QString> systemPrompt = m_defaults.string(systemPromptKey);

    QPointer<CustomProviderClient> self(this);
    std::optional<QString> key = co_await readKeyOffThread(m_keychain);
    if (self.isNull()) {
        throw URLError(URLError::Code::cancelled, QStringLiteral("cancelled"));
    }
    if (key) {
        request.apiKey = std::move(key);
    }

    const QByteArray body = makeBody(request, message, systemPrompt);
    QNetworkReply *reply = m_network->post(makeNetworkRequest(request), body);
    co_return std::make_unique<AIResponseStream>(reply, request.responseContentPath, m_maxLineLength);
}
