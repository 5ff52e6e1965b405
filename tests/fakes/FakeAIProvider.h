#pragma once

#include "standins/FakeHttpServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class KeychainService;
class UserDefaults;

// A stand-in AI chat provider: a real HTTP server on 127.0.0.1 that answers
// every request with a scripted status and a server-sent-event body written in
// the pieces the test chooses, so that lines and CR/LF pairs arrive split
// across reads. It records what it receives.
class FakeAIProvider : public QObject
{
    Q_OBJECT

public:
    // The chat endpoint the configurations below point at.
    static constexpr const char *chatEndpoint = "/v1/chat/completions";
    // Where an OpenAI-style delta event carries its text.
    static constexpr const char *deltaContentPath = "choices.0.delta.content";

    explicit FakeAIProvider(QObject *parent = nullptr);

    bool listen();
    // Stops accepting, so that later requests are refused.
    void close();
    // "http://127.0.0.1:<port>"
    [[nodiscard]] QString baseUrl() const;

    // Every later request gets this status and this body, written piece by
    // piece.
    void setAnswer(QList<QByteArray> pieces, int status = 200);
    // The deltas as "data: " events, then "data: [DONE]", each event one piece.
    void setDeltaAnswer(const QStringList &texts);

    [[nodiscard]] const QList<FakeHttpRequest> &requests() const { return m_server.requests(); }
    [[nodiscard]] FakeHttpServer &server() { return m_server; }

    // One event: "data: " + compact JSON + "\n\n".
    [[nodiscard]] static QByteArray event(const QJsonObject &object);
    // An OpenAI-style streaming delta that carries the text.
    [[nodiscard]] static QByteArray deltaEvent(const QString &text);
    // The bytes cut into pieces of at most `size` bytes.
    [[nodiscard]] static QList<QByteArray> cut(const QByteArray &bytes, qsizetype size);

    // Stores a provider list holding one provider "fake" that points at this
    // server, and selects it with the key (kept in the keychain).
    void configure(UserDefaults &defaults, KeychainService &keychain,
                   const std::optional<QString> &apiKey = QStringLiteral("sk-test-secret"),
                   const QString &contentPath = QString::fromLatin1(deltaContentPath)) const;

Q_SIGNALS:
    void requestReceived();

private:
    FakeHttpServer m_server;
    QList<QByteArray> m_pieces;
    int m_status = 200;
};
