#include "Models/APIError.h"
#include "Models/ProviderModels.h"
#include "Services/CustomProviderCompletion.h"
#include "Services/ProviderStore.h"
#include "Services/UserDefaults.h"
#include "fakes/FakeAIProvider.h"
#include "fakes/InMemoryKeychain.h"
#include "fakes/TaskRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Lines = QList<QByteArray>;

namespace {

struct Collected
{
    QStringList texts;
    std::exception_ptr error;

    template <typename E>
    [[nodiscard]] std::optional<E> errorAs() const
    {
        return exceptionAs<E>(error);
    }
};

// Reads a whole answer the way the completion view model does.
QCoro::Task<Collected> collect(CustomProviderClient *client, QString message)
{
    Collected collected;
    try {
        std::unique_ptr<AIResponseStream> stream = co_await client->fetchAIResponseStream(message, {});
        while (std::optional<QString> text = co_await stream->next()) {
            collected.texts.append(*text);
        }
    } catch (...) {
        collected.error = std::current_exception();
    }
    co_return collected;
}

Lines readAll(ServerSentEventLineReader &reader, const QList<QByteArray> &pieces)
{
    Lines lines;
    for (const QByteArray &piece : pieces) {
        lines += reader.feed(piece);
    }
    if (std::optional<QByteArray> last = reader.finish()) {
        lines.append(*last);
    }
    return lines;
}

} // namespace

class TestCustomProviderCompletion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void extractContentPaths_data();
    void extractContentPaths();
    void lineReaderEndings_data();
    void lineReaderEndings();
    void lineReaderCap();
    void lineReaderKeepsLinesBeforeAnOverlongOne_data();
    void lineReaderKeepsLinesBeforeAnOverlongOne();

    void streamedAnswer_data();
    void streamedAnswer();
    void requestShape_data();
    void requestShape();
    void keyFromKeychainWins();
    void addressJoinedAsWritten();
    void invalidConfiguration_data();
    void invalidConfiguration();
    void errorStatus_data();
    void errorStatus();
    void refusedConnection();
    void overlongLineEndsTheStream();
    void overlongLineInOneReadWithEarlierEvents_data();
    void overlongLineInOneReadWithEarlierEvents();

private:
    [[nodiscard]] Collected run(const QString &message = QStringLiteral("Hello"));
    [[nodiscard]] QByteArray providersJson(const QString &baseUrl, const QString &endpoint) const;

    FakeAIProvider m_provider;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<InMemoryKeychain> m_keychain;
    std::unique_ptr<CustomProviderClient> m_client;
};

void TestCustomProviderCompletion::initTestCase()
{
    QVERIFY(m_provider.listen());
}

void TestCustomProviderCompletion::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath(QStringLiteral("defaults.conf")));
    m_keychain = std::make_shared<InMemoryKeychain>();
    m_client = std::make_unique<CustomProviderClient>(*m_defaults, m_keychain);
    m_provider.server().clearRequests();
    m_provider.setDeltaAnswer({QStringLiteral("Hi")});
    m_provider.configure(*m_defaults, *m_keychain);
}

void TestCustomProviderCompletion::cleanup()
{
    m_client.reset();
    m_defaults.reset();
    m_dir.reset();
}

Collected TestCustomProviderCompletion::run(const QString &message)
{
    TaskOutcome<Collected> outcome = runTask(collect(m_client.get(), message));
    return outcome.value.value_or(Collected{});
}

QByteArray TestCustomProviderCompletion::providersJson(const QString &baseUrl, const QString &endpoint) const
{
    CustomAIProvider provider;
    provider.id = QStringLiteral("fake");
    provider.baseUrl = baseUrl;
    provider.chatEndpoint = endpoint;
    provider.defaultModel = QStringLiteral("fake-model-1");
    provider.responseContentPath = QString::fromLatin1(FakeAIProvider::deltaContentPath);
    return customAIProvidersToJsonData({provider});
}

void TestCustomProviderCompletion::extractContentPaths_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("text");

    const QByteArray delta = R"({"choices":[{"delta":{"content":"Hi"}}]})";
    const QByteArray oneChoice = R"({"choices":[{"text":"a"}]})";
    QTest::newRow("delta content") << delta << "choices.0.delta.content" << true << "Hi";
    QTest::newRow("delta with only a role") << QByteArray(R"({"choices":[{"delta":{"role":"assistant"}}]})")
                                            << "choices.0.delta.content" << false << "";
    QTest::newRow("index past the end") << oneChoice << "choices.1.text" << false << "";
    QTest::newRow("negative index") << oneChoice << "choices.-1.text" << false << "";
    QTest::newRow("index with a plus sign") << oneChoice << "choices.+0.text" << true << "a";
    QTest::newRow("doubled and trailing dots") << QByteArray(R"({"a":{"b":"x"}})") << "a..b." << true << "x";
    QTest::newRow("leading dot") << QByteArray(R"({"a":{"b":"x"}})") << ".a.b" << true << "x";
    QTest::newRow("empty path") << delta << "" << false << "";
    QTest::newRow("only dots") << delta << "..." << false << "";
    QTest::newRow("number names a member of an object")
        << QByteArray(R"({"items":{"0":"zero"}})") << "items.0" << true << "zero";
    QTest::newRow("name on an array") << QByteArray(R"({"a":["x"]})") << "a.first" << false << "";
    QTest::newRow("number past 64 bits names a member")
        << QByteArray(R"({"a":{"99999999999999999999":"big"}})") << "a.99999999999999999999" << true << "big";
    QTest::newRow("number past 64 bits on an array")
        << QByteArray(R"({"a":["x"]})") << "a.99999999999999999999" << false << "";
    QTest::newRow("blank before a digit is no number")
        << QByteArray(R"({"a":["x"]})") << "a. 0" << false << "";
    QTest::newRow("missing member") << QByteArray(R"({"a":{}})") << "a.b" << false << "";
    QTest::newRow("member of a text") << QByteArray(R"({"a":"t"})") << "a.b" << false << "";
    QTest::newRow("ends at a number") << QByteArray(R"({"a":1})") << "a" << false << "";
    QTest::newRow("ends at a Boolean") << QByteArray(R"({"a":true})") << "a" << false << "";
    QTest::newRow("ends at an object") << QByteArray(R"({"a":{}})") << "a" << false << "";
    QTest::newRow("ends at null") << QByteArray(R"({"a":null})") << "a" << false << "";
    QTest::newRow("ends at an array") << QByteArray(R"({"a":["x"]})") << "a" << false << "";
    QTest::newRow("empty text is a text") << QByteArray(R"({"a":""})") << "a" << true << "";
    QTest::newRow("member names are exact") << QByteArray(R"({"Content":"x"})") << "content" << false << "";
}

void TestCustomProviderCompletion::extractContentPaths()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    QFETCH(bool, found);
    QFETCH(QString, text);
    const std::optional<QString> result = extractContent(QJsonDocument::fromJson(json).object(), path);
    QCOMPARE(result.has_value(), found);
    if (found) {
        QCOMPARE(*result, text);
    }
}

void TestCustomProviderCompletion::lineReaderEndings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Lines>("lines");

    QTest::newRow("line feeds") << QByteArray("a\nb\n") << Lines{"a", "b"};
    QTest::newRow("CR LF pairs") << QByteArray("a\r\nb\r\n") << Lines{"a", "b"};
    QTest::newRow("carriage returns") << QByteArray("a\rb\r") << Lines{"a", "b"};
    QTest::newRow("LF then CR ends two lines") << QByteArray("a\n\rb") << Lines{"a", "", "b"};
    QTest::newRow("blank lines of each kind")
        << QByteArray("a\r\n\r\nb\n\nc\r\rd") << Lines{"a", "", "b", "", "c", "", "d"};
    QTest::newRow("last line without an ending") << QByteArray("data: x") << Lines{"data: x"};
    QTest::newRow("nothing") << QByteArray() << Lines{};
    QTest::newRow("one CR LF") << QByteArray("\r\n") << Lines{""};
    QTest::newRow("multi-byte text") << QByteArray("data: caf\xc3\xa9\r\n") << Lines{"data: caf\xc3\xa9"};
}

void TestCustomProviderCompletion::lineReaderEndings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Lines, lines);
    // Every way of cutting the stream in two, and byte by byte, reads the same.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        ServerSentEventLineReader reader;
        QCOMPARE(readAll(reader, {bytes.left(cut), bytes.mid(cut)}), lines);
    }
    ServerSentEventLineReader reader;
    QCOMPARE(readAll(reader, FakeAIProvider::cut(bytes, 1)), lines);
}

void TestCustomProviderCompletion::lineReaderCap()
{
    {
        ServerSentEventLineReader reader(4);
        QCOMPARE(reader.feed("abcd\r\nef"), Lines{"abcd"});
        QCOMPARE(reader.feed("gh\n"), Lines{"efgh"});
        QVERIFY(!reader.overflowed());
    }
    {
        ServerSentEventLineReader reader(4);
        QCOMPARE(reader.feed("abcde\n"), Lines{});
        QVERIFY(reader.overflowed());
    }
    {
        // A line that never ends fails as soon as it passes the limit, and
        // the reader lets go of it and reads nothing more.
        ServerSentEventLineReader reader(4);
        QCOMPARE(reader.feed("ab"), Lines{});
        QCOMPARE(reader.feed("cd"), Lines{});
        QVERIFY(!reader.overflowed());
        QCOMPARE(reader.feed("e"), Lines{});
        QVERIFY(reader.overflowed());
        QCOMPARE(reader.pendingSize(), 0);
        QCOMPARE(reader.feed("\nok\n"), Lines{});
        QCOMPARE(reader.finish(), std::nullopt);
    }
}

void TestCustomProviderCompletion::lineReaderKeepsLinesBeforeAnOverlongOne_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Lines>("lines");
    QTest::newRow("ended over-long line") << QByteArray("a\nbb\r\nabcde\nc\n") << Lines{"a", "bb"};
    QTest::newRow("unended over-long line") << QByteArray("a\rbb\r\nabcdefgh") << Lines{"a", "bb"};
    QTest::newRow("blank lines first") << QByteArray("\n\r\n\rabcde") << Lines{"", "", ""};
}

void TestCustomProviderCompletion::lineReaderKeepsLinesBeforeAnOverlongOne()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Lines, lines);
    // However the stream is cut, the same lines come before the failure.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        ServerSentEventLineReader reader(4);
        QCOMPARE(readAll(reader, {bytes.left(cut), bytes.mid(cut)}), lines);
        QVERIFY(reader.overflowed());
    }
    ServerSentEventLineReader reader(4);
    QCOMPARE(readAll(reader, FakeAIProvider::cut(bytes, 1)), lines);
    QVERIFY(reader.overflowed());
}

void TestCustomProviderCompletion::streamedAnswer_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("texts");

    const QByteArray hel = FakeAIProvider::deltaEvent(QStringLiteral("Hel"));
    const QByteArray lo = FakeAIProvider::deltaEvent(QStringLiteral("lo"));
    const QByteArray done = "data: [DONE]\n\n";
    QByteArray crlf = hel + lo + done;
    crlf.replace("\n", "\r\n");

    QTest::newRow("one event per piece") << QList<QByteArray>{hel, lo, done} << QStringList{"Hel", "lo"};
    QTest::newRow("CR LF cut between CR and LF")
        << FakeAIProvider::cut(crlf, crlf.indexOf('\r') + 1) << QStringList{"Hel", "lo"};
    QTest::newRow("three-byte pieces") << FakeAIProvider::cut(crlf, 3) << QStringList{"Hel", "lo"};
    QTest::newRow("carriage returns only")
        << QList<QByteArray>{QByteArray(hel + lo).replace('\n', '\r')} << QStringList{"Hel", "lo"};
    QTest::newRow("multi-byte letter cut in two")
        << FakeAIProvider::cut(FakeAIProvider::deltaEvent(QStringLiteral("café")), 33) << QStringList{"café"};
    QTest::newRow("done ends the answer") << QList<QByteArray>{hel + done + lo, lo} << QStringList{"Hel"};
    QTest::newRow("done needs the blank")
        << QList<QByteArray>{hel, "data:[DONE]\n", lo} << QStringList{"Hel", "lo"};
    QTest::newRow("done with a trailing blank is data")
        << QList<QByteArray>{hel, "data: [DONE] \n", lo} << QStringList{"Hel", "lo"};
    QTest::newRow("other lines are skipped") << QList<QByteArray>{": keep-alive\n", "event: delta\nid: 7\n",
                                                                  hel, "data:" + lo.mid(6), "retry: 5\n"}
                                             << QStringList{"Hel"};
    QTest::newRow("data that is no object is skipped")
        << QList<QByteArray>{"data: not json\n", "data: [1,2]\n", "data: \"text\"\n", hel}
        << QStringList{"Hel"};
    QTest::newRow("events without text are skipped")
        << QList<QByteArray>{"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n",
                             FakeAIProvider::deltaEvent(QString()),
                             "data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n", lo}
        << QStringList{"lo"};
    QTest::newRow("last event without a line break")
        << QList<QByteArray>{hel, lo.trimmed()} << QStringList{"Hel", "lo"};
    QTest::newRow("body ends without done") << QList<QByteArray>{hel, lo} << QStringList{"Hel", "lo"};
}

void TestCustomProviderCompletion::streamedAnswer()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, texts);
    m_provider.setAnswer(pieces);
    const Collected collected = run();
    QVERIFY(!collected.error);
    QCOMPARE(collected.texts, texts);
    QCOMPARE(m_provider.requests().size(), 1);
}

void TestCustomProviderCompletion::requestShape_data()
{
    QTest::addColumn<std::optional<QString>>("systemPrompt");
    QTest::addColumn<std::optional<QString>>("apiKey");
    QTest::addColumn<QJsonArray>("messages");

    const QJsonObject user{{"role", "user"}, {"content", "  Tell me\nmore  "}};
    QTest::newRow("no prompt, a key")
        << std::optional<QString>() << std::optional<QString>("sk-1") << QJsonArray{user};
    QTest::newRow("empty prompt, empty key")
        << std::optional<QString>("") << std::optional<QString>("") << QJsonArray{user};
    QTest::newRow("a prompt, no key")
        << std::optional<QString>("Be brief.") << std::optional<QString>()
        << QJsonArray{QJsonObject{{"role", "system"}, {"content", "Be brief."}}, user};
}

void TestCustomProviderCompletion::requestShape()
{
    QFETCH(std::optional<QString>, systemPrompt);
    QFETCH(std::optional<QString>, apiKey);
    QFETCH(QJsonArray, messages);
    if (systemPrompt) {
        m_defaults->set(QStringLiteral("system_prompt"), *systemPrompt);
    }
    m_provider.configure(*m_defaults, *m_keychain, apiKey);

    const Collected collected = run(QStringLiteral("  Tell me\nmore  "));
    QVERIFY(!collected.error);
    QCOMPARE(m_provider.requests().size(), 1);
    const FakeHttpRequest &request = m_provider.requests().constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray(FakeAIProvider::chatEndpoint));
    QCOMPARE(request.header("Content-Type"), std::optional<QByteArray>("application/json"));
    // (the server drops the blank that ends "Bearer " with an empty key)
    QCOMPARE(request.header("Authorization"),
             apiKey ? std::optional<QByteArray>(("Bearer " + apiKey->toUtf8()).trimmed()) : std::nullopt);

    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.keys(), (QStringList{"messages", "model", "stream"}));
    QCOMPARE(body.value("model"), QJsonValue("fake-model-1"));
    QCOMPARE(body.value("stream"), QJsonValue(true));
    QCOMPARE(body.value("messages").toArray(), messages);
}

void TestCustomProviderCompletion::keyFromKeychainWins()
{
    // A key left in the stored choice counts only while the keychain has none.
    m_provider.configure(*m_defaults, *m_keychain, std::nullopt);
    m_defaults->setData(ProviderStore::selectedAIProviderKey,
                        R"({"id":"fake","name":"Fake","isConfigured":true,"apiKey":"sk-stored"})");
    (void)run();
    QCOMPARE(m_provider.requests().constLast().header("Authorization"),
             std::optional<QByteArray>("Bearer sk-stored"));

    m_keychain->save(ProviderStore::selectedAIProviderKey, QStringLiteral("sk-keychain"));
    (void)run();
    QCOMPARE(m_provider.requests().constLast().header("Authorization"),
             std::optional<QByteArray>("Bearer sk-keychain"));
}

void TestCustomProviderCompletion::addressJoinedAsWritten()
{
    m_defaults->setData(ProviderStore::customAIProvidersKey,
                        providersJson(m_provider.baseUrl() + "/api/", QStringLiteral("/chat")));
    const Collected collected = run();
    QVERIFY(!collected.error);
    QCOMPARE(m_provider.requests().size(), 1);
    QCOMPARE(m_provider.requests().constFirst().path, QByteArray("/api//chat"));
}

void TestCustomProviderCompletion::invalidConfiguration_data()
{
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<QByteArray>("providers");

    const QByteArray selected = R"({"id":"fake","name":"Fake","isConfigured":true})";
    const QByteArray providers = providersJson(m_provider.baseUrl(), FakeAIProvider::chatEndpoint);
    QTest::newRow("no chosen provider") << QByteArray() << providers;
    QTest::newRow("chosen provider undecodable") << QByteArray(R"({"id":"fake"})") << providers;
    QTest::newRow("no provider list") << selected << QByteArray();
    QTest::newRow("provider list undecodable") << selected << QByteArray(R"([{"id":"fake"}])");
    QTest::newRow("unknown provider id")
        << QByteArray(R"({"id":"Fake","name":"Fake","isConfigured":true})") << providers;
    QTest::newRow("address is no URL") << selected << providersJson("http://exa mple.test", "/chat");
    QTest::newRow("address is empty") << selected << providersJson("", "");
}

void TestCustomProviderCompletion::invalidConfiguration()
{
    QFETCH(QByteArray, selected);
    QFETCH(QByteArray, providers);
    m_defaults->remove(ProviderStore::selectedAIProviderKey);
    m_defaults->remove(ProviderStore::customAIProvidersKey);
    if (!selected.isEmpty()) {
        m_defaults->setData(ProviderStore::selectedAIProviderKey, selected);
    }
    if (!providers.isEmpty()) {
        m_defaults->setData(ProviderStore::customAIProvidersKey, providers);
    }
    const Collected collected = run();
    QCOMPARE(collected.errorAs<APIError>(), std::optional<APIError>(APIError::invalidConfiguration()));
    QCOMPARE(collected.errorAs<APIError>()->errorDescription(), QStringLiteral("Invalid API configuration"));
    QVERIFY(collected.texts.isEmpty());

    // A request that had gone out would arrive before the one of a sound
    // configuration.
    m_provider.configure(*m_defaults, *m_keychain);
    QVERIFY(!run().error);
    QCOMPARE(m_provider.requests().size(), 1);
}

void TestCustomProviderCompletion::errorStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<QByteArray>>("pieces");

    const QByteArray event = FakeAIProvider::deltaEvent(QStringLiteral("Hi"));
    QTest::newRow("401 with an error body")
        << 401 << QList<QByteArray>{R"({"error":{"message":"Incorrect API key"}})"};
    QTest::newRow("401 with no body") << 401 << QList<QByteArray>{};
    QTest::newRow("500 with events") << 500 << QList<QByteArray>{event, "data: [DONE]\n\n"};
    QTest::newRow("429") << 429 << QList<QByteArray>{event};
}

void TestCustomProviderCompletion::errorStatus()
{
    QFETCH(int, status);
    QFETCH(QList<QByteArray>, pieces);
    m_provider.setAnswer(pieces, status);
    const Collected collected = run();
    QCOMPARE(collected.errorAs<APIError>(), std::optional<APIError>(APIError::httpError(status)));
    QCOMPARE(collected.errorAs<APIError>()->errorDescription(), QStringLiteral("HTTP error %1").arg(status));
    QVERIFY(collected.texts.isEmpty());
}

void TestCustomProviderCompletion::refusedConnection()
{
    FakeAIProvider closed;
    QVERIFY(closed.listen());
    closed.configure(*m_defaults, *m_keychain);
    closed.close();
    const Collected collected = run();
    const std::optional<URLError> error = collected.errorAs<URLError>();
    QVERIFY(error);
    QCOMPARE(error->code(), URLError::Code::cannotConnectToHost);
    QVERIFY(!error->description().isEmpty());
    QVERIFY(collected.texts.isEmpty());
}

void TestCustomProviderCompletion::overlongLineEndsTheStream()
{
    m_client->setMaxLineLength(256);
    const QByteArray endless = "data: {\"choices\":[{\"delta\":{\"content\":\"" + QByteArray(400, 'x');
    m_provider.setAnswer(
        {FakeAIProvider::deltaEvent(QStringLiteral("Hi")), endless.left(200), endless.mid(200)});
    const Collected collected = run();
    QCOMPARE(collected.texts, QStringList{"Hi"});
    const std::optional<CustomProviderError> error = collected.errorAs<CustomProviderError>();
    QVERIFY(error);
    QCOMPARE(error->kind(), CustomProviderError::Kind::lineTooLong);
    QVERIFY(error->description().contains(QStringLiteral("256")));
}

void TestCustomProviderCompletion::overlongLineInOneReadWithEarlierEvents_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("fails");

    const QByteArray hel = FakeAIProvider::deltaEvent(QStringLiteral("Hel"));
    const QByteArray lo = FakeAIProvider::deltaEvent(QStringLiteral("lo"));
    const QByteArray overlong = "data: " + QByteArray(400, 'x') + "\n";
    QTest::newRow("events, then the over-long line")
        << hel + lo + overlong << QStringList{"Hel", "lo"} << true;
    QTest::newRow("over-long line without an end")
        << hel + lo + overlong.chopped(1) << QStringList{"Hel", "lo"} << true;
    QTest::newRow("done, then the over-long line")
        << hel + "data: [DONE]\n\n" + overlong + lo << QStringList{"Hel"} << false;
}

void TestCustomProviderCompletion::overlongLineInOneReadWithEarlierEvents()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, texts);
    QFETCH(bool, fails);
    m_client->setMaxLineLength(256);
    // One piece, so that the events and the over-long line come in one read.
    m_provider.setAnswer({answer});
    const Collected collected = run();
    QCOMPARE(collected.texts, texts);
    const std::optional<CustomProviderError> error = collected.errorAs<CustomProviderError>();
    QCOMPARE(error.has_value(), fails);
    if (!fails) {
        QVERIFY(!collected.error);
    }
}

QTEST_GUILESS_MAIN(TestCustomProviderCompletion)
#include "tst_customprovidercompletion.moc"
