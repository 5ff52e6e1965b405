#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// AI services the user configures instead of the backend. The groups are
// stored as JSON in the user-defaults store; an API key is never written into
// that JSON (the keychain holds it). Decoding is strict: a missing or
// mistyped member fails the whole group, for a list the whole list.

struct AIModel
{
    QString id;
    QString name;
    QString model;

    [[nodiscard]] static AIModel fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const AIModel &, const AIModel &) = default;
};

struct CustomAIProvider
{
    QString id;
    QString name;
    QString baseUrl;
    QString chatEndpoint;
    QString authType;
    QString defaultModel;
    QString responseContentPath;
    bool supportsStreaming = false;
    bool supportsImages = false;
    bool isCustom = false;
    QString curl;
    QList<AIModel> models;

    [[nodiscard]] static CustomAIProvider fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const CustomAIProvider &, const CustomAIProvider &) = default;
};

struct CustomSTTProvider
{
    QString id;
    QString name;
    QString baseUrl;
    QString endpoint;
    QString authType;
    // Never encoded. Decoding takes a string "apiKey" member if the stored
    // object has one (the fallback when the keychain holds no key), and leaves
    // the field empty otherwise.
    QString apiKey;
    QString responseTranscriptionPath;
    QString formDataAudioField;
    QString formDataFormat;
    bool isCustom = false;
    QString curl;

    [[nodiscard]] static CustomSTTProvider fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const CustomSTTProvider &, const CustomSTTProvider &) = default;
};

struct SelectedProvider
{
    QString id;
    QString name;
    bool isConfigured = false;
    // Never encoded. Decoding takes a string "apiKey" member if the stored
    // object has one (the fallback when the keychain holds no key); anything
    // else leaves it absent.
    std::optional<QString> apiKey = std::nullopt;

    [[nodiscard]] static SelectedProvider fromJson(const QJsonObject &object);
    [[nodiscard]] static SelectedProvider fromJsonData(const QByteArray &data);
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] QByteArray toJsonData() const;
    friend bool operator==(const SelectedProvider &, const SelectedProvider &) = default;
};

// The list groups are JSON arrays of the objects in list order.
[[nodiscard]] QList<CustomAIProvider> decodeCustomAIProviders(const QJsonArray &array);
[[nodiscard]] QList<CustomAIProvider> customAIProvidersFromJsonData(const QByteArray &data);
[[nodiscard]] QByteArray customAIProvidersToJsonData(const QList<CustomAIProvider> &providers);

[[nodiscard]] QList<CustomSTTProvider> decodeCustomSTTProviders(const QJsonArray &array);
[[nodiscard]] QList<CustomSTTProvider> customSTTProvidersFromJsonData(const QByteArray &data);
[[nodiscard]] QByteArray customSTTProvidersToJsonData(const QList<CustomSTTProvider> &providers);
