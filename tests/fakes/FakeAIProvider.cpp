#include "fakes/FakeAIProvider.h"

#include "Models/ProviderModels.h"
#include "Platform/KeychainService.h"
#include "Services/ProviderStore.h"
#include "Services/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

FakeAIProvider::FakeAIProvider(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &FakeHttpServer::requestReceived, this, &FakeAIProvider::requestReceived);
    m_server.setHandler([this](const FakeHttpRequest &) {
        FakeHttpResponse response;
        response.status = m_status;
        response.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/event-stream")});
        response.bodyPieces = m_pieces;
        return response;
    });
}

bool FakeAIProvider::listen()
{
    return m_server.listen();
}

void FakeAIProvider::close()
{
    m_server.close();
}

QString FakeAIProvider::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.port());
}

void FakeAIProvider::setAnswer(QList<QByteArray> pieces, int status)
{
    m_pieces = std::move(pieces);
    m_status = status;
}

void FakeAIProvider::setDeltaAnswer(const QStringList &texts)
{
    QList<QByteArray> pieces;
    for (const QString &text : texts) {
        pieces.append(deltaEvent(text));
    }
    pieces.append(QByteArrayLiteral("data: [DONE]\n\n"));
    setAnswer(std::move(pieces));
}

QByteArray FakeAIProvider::event(const QJsonObject &object)
{
    return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray FakeAIProvider::deltaEvent(const QString &text)
{
    const QJsonObject delta{{QStringLiteral("content"), text}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), delta}};
    return event(QJsonObject{{QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
                             {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                             {QStringLiteral("choices"), QJsonArray{choice}}});
}

QList<QByteArray> FakeAIProvider::cut(const QByteArray &bytes, qsizetype size)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size) {
        pieces.append(bytes.mid(at, size));
    }
    return pieces;
}

void FakeAIProvider::configure(UserDefaults &defaults, KeychainService &keychain,
                               const std::optional<QString> &apiKey, const QString &contentPath) const
{
    CustomAIProvider provider;
    provider.id = QStringLiteral("fake");
    provider.name = QStringLiteral("Fake provider");
    provider.baseUrl = baseUrl();
    provider.chatEndpoint = QString::fromLatin1(chatEndpoint);
    provider.authType = QStringLiteral("bearer");
    provider.defaultModel = QStringLiteral("fake-model-1");
    provider.responseContentPath = contentPath;
    provider.supportsStreaming = true;
    defaults.setData(ProviderStore::customAIProvidersKey, customAIProvidersToJsonData({provider}));
    ProviderStore::writeSelectedProvider(defaults, keychain, ProviderStore::selectedAIProviderKey,
                                         SelectedProvider{provider.id, provider.name, true, apiKey});
}
