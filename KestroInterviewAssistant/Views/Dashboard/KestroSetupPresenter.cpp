#include "Views/Dashboard/KestroSetupPresenter.h"

#include "Utilities/LoopbackAddress.h"

#include <QUrl>

namespace {

// Unicode separators (Z*), U+0009 to U+000D and U+0085.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0d) || u == 0x85 || c.category() == QChar::Separator_Space ||
           c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

} // namespace

KestroSetupPresenter::KestroSetupPresenter(QObject *parent)
    : Presenter(parent)
{}

QString KestroSetupPresenter::trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start))) {
        ++start;
    }
    while (end > start && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

QString KestroSetupPresenter::normalized(const QString &text, const QString &defaultURL)
{
    QString url = trimmed(text);
    if (url.isEmpty()) {
        url = defaultURL;
    }
    qsizetype start = 0;
    qsizetype end = url.size();
    while (start < end && url.at(start) == QLatin1Char('/')) {
        ++start;
    }
    while (end > start && url.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    return url.mid(start, end - start);
}

std::optional<QString> KestroSetupPresenter::refusal(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("ws")) &&
        !LoopbackAddress::isLoopbackHost(parsed.host())) {
        return QStringLiteral(
                   "Not saved: over http the session token would travel unencrypted to %1. Use an "
                   "https address, or http only for a server on this computer (localhost, 127.0.0.1, ::1).")
            .arg(parsed.host().isEmpty() ? QStringLiteral("another computer") : parsed.host());
    }
    return std::nullopt;
}

void KestroSetupPresenter::setWebSocket(WebSocketService *webSocket)
{
    m_webSocket = webSocket;
    watch({follow(webSocket, &WebSocketService::isConnectedChanged, &WebSocketService::isReconnectingChanged,
                  &WebSocketService::authErrorChanged)});
    Q_EMIT inputsChanged();
}

void KestroSetupPresenter::setBackendAddress(BackendAddress *address)
{
    m_backendAddress = address;
    Q_EMIT inputsChanged();
}

void KestroSetupPresenter::setApiUrl(const QString &url)
{
    if (url == m_apiUrl) {
        return;
    }
    m_apiUrl = url;
    m_refusal.reset();
    Q_EMIT stateChanged();
}

QString KestroSetupPresenter::defaultApiUrl() const
{
    return m_backendAddress ? m_backendAddress->defaultURL() : QString();
}

bool KestroSetupPresenter::urlDirty() const
{
    return trimmed(m_apiUrl) != m_savedUrl;
}

QVariant KestroSetupPresenter::urlRefusal() const
{
    return m_refusal ? QVariant(*m_refusal) : QVariant();
}

QVariant KestroSetupPresenter::authError() const
{
    if (!m_webSocket || !m_webSocket->authError()) {
        return {};
    }
    return *m_webSocket->authError();
}

QString KestroSetupPresenter::status() const
{
    if (m_webSocket && m_webSocket->isConnected()) {
        return QStringLiteral("connected");
    }
    if (m_webSocket && m_webSocket->isReconnecting()) {
        return QStringLiteral("reconnecting");
    }
    return QStringLiteral("disconnected");
}

bool KestroSetupPresenter::showReconnect() const
{
    return !m_webSocket || !m_webSocket->isConnected();
}

void KestroSetupPresenter::loadSettings()
{
    if (!m_backendAddress) {
        return;
    }
    // For a run against a stand-in backend, the address in effect is shown.
    const QString url = m_backendAddress->current();
    m_apiUrl = url;
    m_savedUrl = url;
    m_refusal.reset();
    Q_EMIT stateChanged();
}

void KestroSetupPresenter::saveUrl()
{
    if (saveDisabled() || !m_backendAddress) {
        return;
    }
    const QString url = normalized(m_apiUrl, defaultApiUrl());
    if (const std::optional<QString> reason = refusal(url)) {
        // The field keeps what was typed, to be mended.
        m_refusal = reason;
        Q_EMIT stateChanged();
        return;
    }
    m_apiUrl = url;
    m_savedUrl = url;
    m_refusal.reset();
    // Stored, and taken by the HTTP client at once.
    m_backendAddress->save(url);
    m_isSavingUrl = true;
    Q_EMIT stateChanged();
    (void)reconnectTo(this, m_webSocket, url);
}

QCoro::Task<> KestroSetupPresenter::reconnectTo(QPointer<KestroSetupPresenter> self,
                                                QPointer<WebSocketService> webSocket, QString url)
{
    if (webSocket) {
        QCoro::Task<> connecting = webSocket->connect(url);
        co_await connecting;
    }
    if (self) {
        self->m_isSavingUrl = false;
        Q_EMIT self->stateChanged();
    }
}

void KestroSetupPresenter::reconnect()
{
    if (m_webSocket) {
        m_webSocket->manualReconnect();
    }
}
