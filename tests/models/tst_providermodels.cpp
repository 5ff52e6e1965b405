#include "Models/JsonCoding.h"
#include "Models/ProviderModels.h"

#include <QJsonDocument>
#include <QTest>

namespace {

const QByteArray chatProviderJson =
    R"({"id":"p1","name":"Local","baseUrl":"http://127.0.0.1:9","chatEndpoint":"/v1/chat",
    "authType":"bearer","defaultModel":"m-large","responseContentPath":"choices[0].delta.content",
    "supportsStreaming":true,"supportsImages":false,"isCustom":true,"curl":"curl -X POST",
    "models":[{"id":"a","name":"Large","model":"m-large"},{"id":"b","name":"Small","model":"m-small"}]})";

const CustomAIProvider chatProvider{"p1",
                                    "Local",
                                    "http://127.0.0.1:9",
                                    "/v1/chat",
                                    "bearer",
                                    "m-large",
                                    "choices[0].delta.content",
                                    true,
                                    false,
                                    true,
                                    "curl -X POST",
                                    {{"a", "Large", "m-large"}, {"b", "Small", "m-small"}}};

const QByteArray sttProviderJson = R"({"id":"s1","name":"Whisper","baseUrl":"http://127.0.0.1:9",
    "endpoint":"/v1/audio","authType":"bearer","responseTranscriptionPath":"text","formDataAudioField":"file",
    "formDataFormat":"wav","isCustom":false,"curl":""})";

const CustomSTTProvider sttProvider{
    "s1", "Whisper", "http://127.0.0.1:9", "/v1/audio", "bearer", "", "text", "file", "wav", false, ""};

// The object of json with one member replaced by value, or removed when
// value is empty.
QJsonObject with(const QByteArray &json, const char *key, const QByteArray &value)
{
    QJsonObject object = QJsonDocument::fromJson(json).object();
    if (value.isEmpty()) {
        object.remove(QLatin1StringView(key));
    } else {
        object.insert(QLatin1StringView(key), QJsonDocument::fromJson("[" + value + "]").array().first());
    }
    return object;
}

// A list of two: the valid provider, then the altered one.
QByteArray listWith(const QByteArray &json, const char *key, const QByteArray &value)
{
    const QJsonArray array{QJsonDocument::fromJson(json).object(), with(json, key, value)};
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray objectWith(const QByteArray &json, const char *key, const QByteArray &value)
{
    return QJsonDocument(with(json, key, value)).toJson(QJsonDocument::Compact);
}

const QByteArray selectedJson = R"({"id":"p1","name":"Local","isConfigured":true})";

} // namespace

class TestProviderModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groups_data();
    void groups();
    void encoding();
    void equality();
};

void TestProviderModels::groups_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariant>("expected"); // invalid: the group fails to decode

    const QVariant fails;
    const QString chat = "custom_ai_providers";
    CustomAIProvider noModels = chatProvider;
    noModels.models.clear();
    QTest::newRow("chat list") << chat << "[" + chatProviderJson + "]"
                               << QVariant::fromValue(QList<CustomAIProvider>{chatProvider});
    QTest::newRow("chat empty list") << chat << QByteArray("[]")
                                     << QVariant::fromValue(QList<CustomAIProvider>{});
    QTest::newRow("chat empty models") << chat << "[" + objectWith(chatProviderJson, "models", "[]") + "]"
                                       << QVariant::fromValue(QList<CustomAIProvider>{noModels});
    // One bad provider fails the whole list.
    QTest::newRow("chat one lacks curl") << chat << listWith(chatProviderJson, "curl", {}) << fails;
    QTest::newRow("chat one lacks models") << chat << listWith(chatProviderJson, "models", {}) << fails;
    QTest::newRow("chat models not a list") << chat << listWith(chatProviderJson, "models", "{}") << fails;
    QTest::newRow("chat model lacks model")
        << chat << listWith(chatProviderJson, "models", R"([{"id":"a","name":"Large"}])") << fails;
    QTest::newRow("chat streaming flag as text")
        << chat << listWith(chatProviderJson, "supportsStreaming", R"("true")") << fails;
    QTest::newRow("chat isCustom null") << chat << listWith(chatProviderJson, "isCustom", "null") << fails;
    QTest::newRow("chat element not an object") << chat << QByteArray(R"([1])") << fails;
    QTest::newRow("chat object instead of list") << chat << chatProviderJson << fails;

    const QString stt = "custom_stt_providers";
    CustomSTTProvider sttWithKey = sttProvider;
    sttWithKey.apiKey = "sk-stored";
    QTest::newRow("stt list without key")
        << stt << "[" + sttProviderJson + "]" << QVariant::fromValue(QList<CustomSTTProvider>{sttProvider});
    QTest::newRow("stt stored key") << stt
                                    << "[" + objectWith(sttProviderJson, "apiKey", R"("sk-stored")") + "]"
                                    << QVariant::fromValue(QList<CustomSTTProvider>{sttWithKey});
    QTest::newRow("stt key not a string ignored")
        << stt << "[" + objectWith(sttProviderJson, "apiKey", "42") + "]"
        << QVariant::fromValue(QList<CustomSTTProvider>{sttProvider});
    QTest::newRow("stt one lacks formDataFormat")
        << stt << listWith(sttProviderJson, "formDataFormat", {}) << fails;
    QTest::newRow("stt curl as number") << stt << listWith(sttProviderJson, "curl", "1") << fails;

    const QString selected = "selected_provider";
    QTest::newRow("selected without key")
        << selected << selectedJson
        << QVariant::fromValue(SelectedProvider{"p1", "Local", true, std::nullopt});
    QTest::newRow("selected stored key")
        << selected << objectWith(selectedJson, "apiKey", R"("sk-old")")
        << QVariant::fromValue(SelectedProvider{"p1", "Local", true, "sk-old"});
    QTest::newRow("selected key null")
        << selected << objectWith(selectedJson, "apiKey", "null")
        << QVariant::fromValue(SelectedProvider{"p1", "Local", true, std::nullopt});
    // The key is not part of the coded form, so a mistyped one is no key.
    QTest::newRow("selected key not a string")
        << selected << objectWith(selectedJson, "apiKey", "{}")
        << QVariant::fromValue(SelectedProvider{"p1", "Local", true, std::nullopt});
    QTest::newRow("selected lacks isConfigured")
        << selected << objectWith(selectedJson, "isConfigured", {}) << fails;
    QTest::newRow("selected isConfigured as text")
        << selected << objectWith(selectedJson, "isConfigured", R"("yes")") << fails;
    QTest::newRow("selected id null") << selected << objectWith(selectedJson, "id", "null") << fails;
    QTest::newRow("selected list instead of object") << selected << QByteArray("[]") << fails;
}

void TestProviderModels::groups()
{
    QFETCH(QString, group);
    QFETCH(QByteArray, json);
    QFETCH(QVariant, expected);
    if (group == "custom_ai_providers") {
        if (!expected.isValid()) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, (void)customAIProvidersFromJsonData(json));
            return;
        }
        const QList<CustomAIProvider> decoded = customAIProvidersFromJsonData(json);
        QVERIFY(decoded == expected.value<QList<CustomAIProvider>>());
        QVERIFY(customAIProvidersFromJsonData(customAIProvidersToJsonData(decoded)) == decoded);
    } else if (group == "custom_stt_providers") {
        if (!expected.isValid()) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, (void)customSTTProvidersFromJsonData(json));
            return;
        }
        QVERIFY(customSTTProvidersFromJsonData(json) == expected.value<QList<CustomSTTProvider>>());
    } else {
        if (!expected.isValid()) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, (void)SelectedProvider::fromJsonData(json));
            return;
        }
        QVERIFY(SelectedProvider::fromJsonData(json) == expected.value<SelectedProvider>());
    }
}

void TestProviderModels::encoding()
{
    // The API key never reaches the stored JSON.
    const SelectedProvider selected{"p1", "Local", true, "sk-secret"};
    QCOMPARE(selected.toJsonData(), QByteArray(R"({"id":"p1","isConfigured":true,"name":"Local"})"));
    QCOMPARE(SelectedProvider::fromJsonData(selected.toJsonData()),
             (SelectedProvider{"p1", "Local", true, std::nullopt}));

    CustomSTTProvider stt = sttProvider;
    stt.apiKey = "sk-secret";
    const QByteArray sttData = customSTTProvidersToJsonData({stt});
    QVERIFY(!sttData.contains("apiKey") && !sttData.contains("sk-secret"));
    QCOMPARE(QJsonDocument::fromJson(sttData).array().first().toObject(),
             QJsonDocument::fromJson(sttProviderJson).object());

    QCOMPARE(QJsonDocument::fromJson(customAIProvidersToJsonData({chatProvider})).array().first().toObject(),
             QJsonDocument::fromJson(chatProviderJson).object());
}

void TestProviderModels::equality()
{
    CustomAIProvider reordered = chatProvider;
    std::swap(reordered.models[0], reordered.models[1]);
    QVERIFY(!(reordered == chatProvider));
    QVERIFY(!(SelectedProvider{"p", "n", true, std::nullopt} == SelectedProvider{"p", "n", true, ""}));
}

QTEST_GUILESS_MAIN(TestProviderModels)
#include "tst_providermodels.moc"
