#include "ViewModels/CompletionViewModel.h"

#include "Models/ChatModels.h"
#include "Services/CustomProviderCompletion.h"
#include "Services/DatabaseService.h"
#include "Services/KestroAPIService.h"
#include "Services/ProviderStore.h"
#include "Services/UserDefaults.h"
#include "Services/WebSocketService.h"
#include "fakes/FakeAIProvider.h"
#include "fakes/FakeSessionTokens.h"
#include "fakes/FixedMachineIdentity.h"
#include "fakes/InMemoryKeychain.h"
#include "fakes/TaskRunner.h"
#include "standins/FakeBackend.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

struct StoredMessage
{
    QString conversationId;
    QString role;
    QString content;
    std::optional<QString> attachedFiles;
};

// The messages as the SQLite file holds them, in the order written.
QList<StoredMessage> storedMessages(const QString &path)
{
    QList<StoredMessage> messages;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return messages;
    }
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT conversation_id, role, content, attached_files FROM messages ORDER BY rowid",
                       -1, &statement, nullptr);
    const auto text = [statement](int column) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
    };
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        messages.append(StoredMessage{text(0), text(1), text(2),
                                      sqlite3_column_type(statement, 3) == SQLITE_NULL
                                          ? std::nullopt
                                          : std::optional<QString>(text(3))});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return messages;
}

QMutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;

void recordingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&logMutex);
        logLines.append(message);
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

QJsonObject message(const QString &type, const QString &member = QString(), const QString &value = QString())
{
    QJsonObject object{{QStringLiteral("type"), type}};
    if (!member.isEmpty()) {
        object.insert(member, value);
    }
    return object;
}

QJsonObject chunk(const QString &text)
{
    return message(QStringLiteral("chat_chunk"), QStringLiteral("text"), text);
}

QJsonObject assessmentChunk(const QString &text)
{
    return message(QStringLiteral("assessment_chunk"), QStringLiteral("text"), text);
}

QJsonObject stage(const QString &name)
{
    return message(QStringLiteral("processing_status"), QStringLiteral("stage"), name);
}

} // namespace

class TestCompletionViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void stageLabels_data();
    void stageLabels();
    void titles_data();
    void titles();

    void blankInputChangesNothing();
    void answerRoundTrip();
    void labelClearedByAnswerAssessmentAndQuestions_data();
    void labelClearedByAnswerAssessmentAndQuestions();
    void assessmentStreamsAndGoesStale();
    void staleClearedBySessionAndEnd_data();
    void staleClearedBySessionAndEnd();
    void oneConversationPerRun();
    void endOfInterviewDuringAssessment();
    void emptyAnswerSavesNothing();
    void failedSendShowsError();
    void attachmentsGoWithTheUserMessage();

    void customProviderAnswer();
    void customProviderFailures_data();
    void customProviderFailures();
    void customProviderKeepsTheKeySecret();
    void modelGoneWhileAnswersStream();
    void streamedTextsAreBounded_data();
    void streamedTextsAreBounded();

private:
    // Sends the messages and waits until the service has handed on the last.
    [[nodiscard]] bool deliver(const QList<QJsonObject> &messages);
    [[nodiscard]] std::unique_ptr<QSignalSpy> spyFor(const QString &type);
    void submit(const QString &text);
    [[nodiscard]] bool waitForChat(qsizetype count);
    [[nodiscard]] QStringList chatMessages() const;
    [[nodiscard]] QString title() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseService> m_database;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<InMemoryKeychain> m_keychain;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeSessionTokens> m_tokens;
    std::unique_ptr<KestroAPIService> m_api;
    std::unique_ptr<WebSocketService> m_webSocket;
    std::unique_ptr<CompletionViewModel> m_model;
};

void TestCompletionViewModel::initTestCase()
{
    previousHandler = qInstallMessageHandler(recordingHandler);
}

void TestCompletionViewModel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = std::make_unique<DatabaseService>(m_dir->path());
    QVERIFY(m_database->isOpen());
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath(QStringLiteral("defaults.conf")));
    m_keychain = std::make_shared<InMemoryKeychain>();

    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->listen());
    m_tokens = std::make_unique<FakeSessionTokens>();
    m_api = std::make_unique<KestroAPIService>(
        m_backend->baseURL(), m_tokens.get(),
        std::make_shared<FixedMachineIdentity>(QStringLiteral("MACHINE-1")));
    m_webSocket = std::make_unique<WebSocketService>();
    m_webSocket->setAPIService(m_api.get());
    m_webSocket->setAuth(m_tokens.get());
    QSignalSpy fresh(m_webSocket.get(), &WebSocketService::sessionFresh);
    QVERIFY(runTask(m_webSocket->connect(m_backend->baseURL())).ok());
    QVERIFY(fresh.count() > 0 || fresh.wait());

    m_model = std::make_unique<CompletionViewModel>(*m_webSocket, m_api.get(), *m_database, *m_defaults,
                                                    m_keychain);
}

void TestCompletionViewModel::cleanup()
{
    m_model.reset();
    if (m_webSocket) {
        m_webSocket->disconnect();
    }
    m_webSocket.reset();
    m_api.reset();
    m_tokens.reset();
    m_backend.reset();
    m_database.reset();
    m_defaults.reset();
    m_dir.reset();
}

std::unique_ptr<QSignalSpy> TestCompletionViewModel::spyFor(const QString &type)
{
    WebSocketService *ws = m_webSocket.get();
    if (type == QLatin1String("chat_chunk")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::chatChunk);
    }
    if (type == QLatin1String("chat_done")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::chatComplete);
    }
    if (type == QLatin1String("assessment_chunk")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::assessmentChunk);
    }
    if (type == QLatin1String("assessment_done") || type == QLatin1String("assessment")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::assessmentComplete);
    }
    if (type == QLatin1String("processing_status")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::processingStatus);
    }
    if (type == QLatin1String("chat_questions")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::interviewQuestions);
    }
    if (type == QLatin1String("chat_interview_plan")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::interviewPlan);
    }
    if (type == QLatin1String("candidate_speaking")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::candidateSpeaking);
    }
    if (type == QLatin1String("candidate_stopped_speaking")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::candidateStoppedSpeaking);
    }
    if (type == QLatin1String("end_interview_ack")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::endInterviewAck);
    }
    if (type == QLatin1String("session_resumed")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::sessionResumed);
    }
    if (type == QLatin1String("set_session")) {
        return std::make_unique<QSignalSpy>(ws, &WebSocketService::sessionFresh);
    }
    return nullptr;
}

bool TestCompletionViewModel::deliver(const QList<QJsonObject> &messages)
{
    // One socket keeps the order: once the last is handed on, so are all.
    const std::unique_ptr<QSignalSpy> spy =
        spyFor(messages.constLast().value(QStringLiteral("type")).toString());
    if (!spy) {
        return false;
    }
    for (const QJsonObject &message : messages) {
        m_backend->sendMessage(message);
    }
    return spy->wait(5000);
}

void TestCompletionViewModel::submit(const QString &text)
{
    m_model->setInput(text);
    m_model->submit();
}

QStringList TestCompletionViewModel::chatMessages() const
{
    QStringList chats;
    for (const QJsonObject &message : m_backend->textMessages()) {
        if (message.value(QStringLiteral("type")) == QLatin1String("chat")) {
            chats.append(message.value(QStringLiteral("message")).toString());
        }
    }
    return chats;
}

bool TestCompletionViewModel::waitForChat(qsizetype count)
{
    QSignalSpy spy(m_backend.get(), &FakeBackend::textReceived);
    while (chatMessages().size() < count) {
        if (!spy.wait(5000)) {
            return false;
        }
    }
    return true;
}

QString TestCompletionViewModel::title() const
{
    const QList<Conversation> conversations = m_database->getAllConversations();
    return conversations.isEmpty() ? QString() : conversations.constFirst().title;
}

void TestCompletionViewModel::stageLabels_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("label");

    QTest::newRow("analyzing") << "analyzing"
                               << "Reviewing your request...";
    QTest::newRow("preparing") << "preparing"
                               << "Preparing guidance...";
    QTest::newRow("building_prompt") << "building_prompt"
                                     << "Preparing guidance...";
    QTest::newRow("processing_questions") << "processing_questions"
                                          << "Preparing interview...";
    QTest::newRow("generating") << "generating"
                                << "Drafting guidance...";
    QTest::newRow("assessing") << "assessing"
                               << "Reviewing the answer...";
    QTest::newRow("thinking") << "thinking"
                              << "Working...";
    QTest::newRow("capital letter") << "Analyzing"
                                    << "Processing...";
    QTest::newRow("unknown stage") << "compiling"
                                   << "Processing...";
    QTest::newRow("empty stage") << ""
                                 << "Processing...";
}

void TestCompletionViewModel::stageLabels()
{
    QFETCH(QString, stage);
    QFETCH(QString, label);
    QSignalSpy changed(m_model.get(), &CompletionViewModel::processingStatusTextChanged);
    QVERIFY(deliver({::stage(stage)}));
    QCOMPARE(m_model->processingStatusText(), std::optional<QString>(label));
    QCOMPARE(m_model->processingStatusTextValue(), QVariant(label));
    QCOMPARE(changed.count(), 1);
}

void TestCompletionViewModel::titles_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("title");

    const QString fifty = QString(50, QLatin1Char('a'));
    QTest::newRow("short") << "Hello"
                           << "Hello";
    QTest::newRow("cut at 50") << fifty + "bcd" << fifty;
    QTest::newRow("line feed at 11 becomes a blank") << "0123456789\nrest"
                                                     << "0123456789 rest";
    // Emoji with a skin tone, a flag and a letter with a combining accent
    // each count as one character.
    const QString wide = QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd") +
                         QString::fromUtf8("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa") +
                         QString::fromUtf8("e\xcc\x81");
    QTest::newRow("user-perceived characters")
        << wide + QString(47, QLatin1Char('x')) + "yz" << wide + QString(47, QLatin1Char('x'));
    QTest::newRow("CR LF is one character")
        << QString(49, QLatin1Char('a')) + "\r\nz" << QString(49, QLatin1Char('a')) + "\r ";
}

void TestCompletionViewModel::titles()
{
    QFETCH(QString, answer);
    QFETCH(QString, title);
    QCOMPARE(CompletionViewModel::conversationTitle(answer), title);
}

void TestCompletionViewModel::blankInputChangesNothing()
{
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject &meta = CompletionViewModel::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        spies.push_back(std::make_unique<QSignalSpy>(m_model.get(), meta.property(i).notifySignal()));
    }
    m_model->setInput(QStringLiteral(" \n\t  \r\n"));
    for (const auto &spy : spies) {
        spy->clear();
    }
    m_model->submit();
    for (const auto &spy : spies) {
        QCOMPARE(spy->count(), 0);
    }
    QCOMPARE(m_model->input(), QStringLiteral(" \n\t  \r\n"));
    QCOMPARE(m_model->currentConversationId(), std::nullopt);
    QVERIFY(m_database->getAllConversations().isEmpty());

    // Nothing went out: the next chat sent is the first the server sees.
    submit(QStringLiteral("real"));
    QVERIFY(waitForChat(1));
    QCOMPARE(chatMessages(), QStringList{"real"});
}

void TestCompletionViewModel::answerRoundTrip()
{
    const QString sentence =
        QStringLiteral("I want to start interview with id 3f2a9c1e-8b7d-4e6f-9a0b-1c2d3e4f5a6b");
    m_model->setError(QStringLiteral("old"));
    submit(QStringLiteral("  ") + sentence + QStringLiteral(" \n"));

    // The answer state is reset at once.
    QCOMPARE(m_model->input(), QString());
    QCOMPARE(m_model->response(), QString());
    QVERIFY(m_model->isLoading());
    QVERIFY(m_model->isResponsePopoverOpen());
    QCOMPARE(m_model->error(), std::nullopt);
    QVERIFY(m_model->currentConversationId());
    QVERIFY(m_model->currentConversationId()->startsWith(QLatin1String("conv_")));
    QCOMPARE(title(), QStringLiteral("New Chat"));

    QVERIFY(waitForChat(1));
    QCOMPARE(chatMessages(), QStringList{sentence});

    QVERIFY(deliver({stage("analyzing")}));
    QCOMPARE(m_model->processingStatusText(), std::optional<QString>("Reviewing your request..."));
    QVERIFY(deliver({stage("thinking")}));
    QCOMPARE(m_model->processingStatusText(), std::optional<QString>("Working..."));

    // Server text goes into the database as data, never as SQL.
    const QString tricky = QStringLiteral("lo'); DROP TABLE messages; --");
    QVERIFY(deliver({chunk("Hel")}));
    QCOMPARE(m_model->processingStatusText(), std::nullopt);
    QCOMPARE(m_model->response(), QStringLiteral("Hel"));
    QVERIFY(m_model->isLoading());
    QVERIFY(deliver({chunk(tricky), message("chat_done")}));
    QCOMPARE(m_model->response(), "Hel" + tricky);
    QVERIFY(!m_model->isLoading());

    const QList<StoredMessage> messages = storedMessages(m_database->dbPath());
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[0].role, QStringLiteral("user"));
    QCOMPARE(messages[0].content, sentence);
    QCOMPARE(messages[0].attachedFiles, std::nullopt);
    QCOMPARE(messages[1].role, QStringLiteral("assistant"));
    QCOMPARE(messages[1].content, "Hel" + tricky);
    QCOMPARE(messages[1].conversationId, *m_model->currentConversationId());
    QCOMPARE(title(), "Hel" + tricky);

    // A chunk after a finished answer starts the next one.
    QVERIFY(deliver({chunk("Next")}));
    QCOMPARE(m_model->response(), QStringLiteral("Next"));
    QCOMPARE(storedMessages(m_database->dbPath()).size(), 2);
}

void TestCompletionViewModel::labelClearedByAnswerAssessmentAndQuestions_data()
{
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<bool>("clears");

    QTest::newRow("answer chunk") << chunk("x") << true;
    QTest::newRow("answer done") << message("chat_done") << true;
    QTest::newRow("assessment chunk") << assessmentChunk("x") << true;
    QTest::newRow("assessment done") << message("assessment_done") << true;
    QTest::newRow("assessment") << message("assessment") << true;
    QTest::newRow("questions") << QJsonObject{{"type", "chat_questions"}, {"questions", QJsonObject{}}}
                               << true;
    QTest::newRow("plan") << QJsonObject{{"type", "chat_interview_plan"}, {"plan", QJsonObject{}}} << false;
    QTest::newRow("candidate speaking") << message("candidate_speaking") << false;
}

void TestCompletionViewModel::labelClearedByAnswerAssessmentAndQuestions()
{
    QFETCH(QJsonObject, event);
    QFETCH(bool, clears);
    QVERIFY(deliver({stage("generating"), event}));
    QCOMPARE(m_model->processingStatusText(),
             clears ? std::nullopt : std::optional<QString>("Drafting guidance..."));
}

void TestCompletionViewModel::assessmentStreamsAndGoesStale()
{
    submit(QStringLiteral("start"));
    QVERIFY(deliver({assessmentChunk("Good ")}));
    QCOMPARE(m_model->assessmentText(), QStringLiteral("Good "));
    QVERIFY(m_model->isAssessmentStreaming());
    QVERIFY(!m_model->assessmentIsStale());

    QVERIFY(deliver({message("candidate_speaking")}));
    QVERIFY(m_model->assessmentIsStale());
    QVERIFY(deliver({assessmentChunk("answer")}));
    QVERIFY(m_model->assessmentIsStale());
    // Stopping does not make the text current by itself.
    QVERIFY(deliver({message("candidate_stopped_speaking")}));
    QVERIFY(m_model->assessmentIsStale());
    QVERIFY(deliver({assessmentChunk(".")}));
    QVERIFY(!m_model->assessmentIsStale());
    QCOMPARE(m_model->assessmentText(), QStringLiteral("Good answer."));

    QVERIFY(deliver({message("assessment_done")}));
    QVERIFY(!m_model->isAssessmentStreaming());
    QVERIFY(!m_model->isLoading());
    QCOMPARE(m_model->assessmentText(), QStringLiteral("Good answer."));

    // A new assessment after a completed one starts from empty.
    QVERIFY(deliver({assessmentChunk("Weak")}));
    QCOMPARE(m_model->assessmentText(), QStringLiteral("Weak"));
    QVERIFY(m_model->isAssessmentStreaming());
}

void TestCompletionViewModel::staleClearedBySessionAndEnd_data()
{
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<bool>("stale");

    QTest::newRow("end of interview acknowledged") << message("end_interview_ack") << false;
    QTest::newRow("session resumed") << QJsonObject{{"type", "session_resumed"}, {"session_id", "MACHINE-1"}}
                                     << false;
    QTest::newRow("fresh session") << message("set_session") << false;
    QTest::newRow("assessment done") << message("assessment_done") << true;
    QTest::newRow("answer done") << message("chat_done") << true;
}

void TestCompletionViewModel::staleClearedBySessionAndEnd()
{
    QFETCH(QJsonObject, event);
    QFETCH(bool, stale);
    QVERIFY(deliver({message("candidate_speaking")}));
    QVERIFY(m_model->assessmentIsStale());
    QVERIFY(deliver({event}));
    QCOMPARE(m_model->assessmentIsStale(), stale);
}

void TestCompletionViewModel::oneConversationPerRun()
{
    submit(QStringLiteral("first"));
    const std::optional<QString> conversation = m_model->currentConversationId();
    QVERIFY(deliver({chunk("First answer"), message("chat_done")}));
    QCOMPARE(title(), QStringLiteral("First answer"));

    // A second submission in the same run writes into the same conversation;
    // its newest answer retitles it.
    QVERIFY(deliver({message("candidate_speaking")}));
    submit(QStringLiteral("second"));
    QCOMPARE(m_model->currentConversationId(), conversation);
    QVERIFY(m_model->assessmentIsStale());
    const QString answer = QStringLiteral("Line one\nline two goes on and on and on past fifty characters");
    QVERIFY(deliver({chunk(answer), message("chat_done")}));

    QCOMPARE(m_database->getAllConversations().size(), 1);
    QCOMPARE(title(), CompletionViewModel::conversationTitle(answer));
    QCOMPARE(title(), QStringLiteral("Line one line two goes on and on and on past fifty"));
    QStringList contents;
    for (const StoredMessage &stored : storedMessages(m_database->dbPath())) {
        QCOMPARE(stored.conversationId, *conversation);
        contents.append(stored.role + ':' + stored.content);
    }
    QCOMPARE(contents,
             (QStringList{"user:first", "assistant:First answer", "user:second", "assistant:" + answer}));
}

void TestCompletionViewModel::endOfInterviewDuringAssessment()
{
    submit(QStringLiteral("start"));
    QVERIFY(deliver({stage("assessing"), assessmentChunk("Half an assess")}));
    QVERIFY(deliver({message("candidate_speaking")}));
    m_model->setIsRecordingAudio(true);
    m_model->resetAnswerState();

    QCOMPARE(m_model->response(), QString());
    QCOMPARE(m_model->assessmentText(), QString());
    QCOMPARE(m_model->processingStatusText(), std::nullopt);
    QVERIFY(!m_model->isResponsePopoverOpen());
    QVERIFY(!m_model->isLoading());
    QVERIFY(!m_model->isAssessmentStreaming());
    QCOMPARE(m_model->error(), std::nullopt);
    // What the end of an interview leaves alone.
    QVERIFY(m_model->currentConversationId());
    QVERIFY(m_model->assessmentIsStale());
    QVERIFY(m_model->isRecordingAudio());

    QVERIFY(deliver({assessmentChunk("ment")}));
    QCOMPARE(m_model->assessmentText(), QStringLiteral("ment"));
}

void TestCompletionViewModel::emptyAnswerSavesNothing()
{
    submit(QStringLiteral("question"));
    QVERIFY(deliver({message("chat_done")}));
    QVERIFY(!m_model->isLoading());
    QCOMPARE(storedMessages(m_database->dbPath()).size(), 1);
    QCOMPARE(title(), QStringLiteral("New Chat"));
}

void TestCompletionViewModel::failedSendShowsError()
{
    m_webSocket->disconnect();
    QTRY_VERIFY(!m_webSocket->isConnected());
    submit(QStringLiteral("hello"));
    QTRY_VERIFY(!m_model->isLoading());
    QCOMPARE(m_model->error(), std::optional<QString>("The Internet connection appears to be offline."));
    QCOMPARE(m_model->response(), QString());
    // The user's text was kept even so.
    QCOMPARE(storedMessages(m_database->dbPath()).size(), 1);
}

void TestCompletionViewModel::attachmentsGoWithTheUserMessage()
{
    const QList<AttachedFile> files{AttachedFile{"file_1", "notes.txt", "text/plain", "aGk=", 2}};
    m_model->setAttachedFiles(files);
    // Attached files alone are enough to submit.
    submit(QStringLiteral("   "));
    QVERIFY(m_model->attachedFiles().isEmpty());
    QVERIFY(waitForChat(1));
    QCOMPARE(chatMessages(), QStringList{QString()});
    const QList<StoredMessage> messages = storedMessages(m_database->dbPath());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].content, QString());
    QVERIFY(messages[0].attachedFiles);
    QCOMPARE(decodeAttachedFiles(*messages[0].attachedFiles), files);
}

void TestCompletionViewModel::customProviderAnswer()
{
    FakeAIProvider provider;
    QVERIFY(provider.listen());
    provider.configure(*m_defaults, *m_keychain);
    m_defaults->set(QStringLiteral("kestro_api_enabled"), false);
    QByteArray body;
    for (const QString &text : {QStringLiteral("Hel"), QStringLiteral("lo "), QStringLiteral("wörld")}) {
        body += FakeAIProvider::deltaEvent(text);
    }
    body += "data: [DONE]\r\n\r\n" + FakeAIProvider::deltaEvent(QStringLiteral("never"));
    body.replace("\n\n", "\r\n\r\n");
    // Pieces of 7 bytes split the lines, the CR LF pairs and the "ö".
    provider.setAnswer(FakeAIProvider::cut(body, 7));
    m_model->setAttachedFiles({AttachedFile{"file_1", "a.png", "image/png", "AA==", 1}});

    QSignalSpy responses(m_model.get(), &CompletionViewModel::responseChanged);
    submit(QStringLiteral("Tell me"));
    QVERIFY(m_model->attachedFiles().isEmpty());
    // The answer arrives later, one change per text.
    responses.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!m_model->isLoading(), 10000);
    QCOMPARE(m_model->error(), std::nullopt);
    QCOMPARE(m_model->response(), QStringLiteral("Hello wörld"));
    QCOMPARE(responses.count(), 3);

    QCOMPARE(provider.requests().size(), 1);
    QVERIFY(!provider.requests().constFirst().body.contains("a.png"));
    const QList<StoredMessage> messages = storedMessages(m_database->dbPath());
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[1].role, QStringLiteral("assistant"));
    QCOMPARE(messages[1].content, QStringLiteral("Hello wörld"));
    QCOMPARE(title(), QStringLiteral("Hello wörld"));

    // No chat went to the backend: a later one through it is the first.
    m_defaults->set(QStringLiteral("kestro_api_enabled"), true);
    submit(QStringLiteral("via backend"));
    QVERIFY(waitForChat(1));
    QCOMPARE(chatMessages(), QStringList{"via backend"});
}

void TestCompletionViewModel::customProviderFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown provider id") << "unknown id"
                                         << "Invalid API configuration";
    QTest::newRow("rejected key") << "401"
                                  << "HTTP error 401";
    QTest::newRow("refused connection") << "refused"
                                        << "";
    QTest::newRow("line without end") << "long line"
                                      << "";
}

void TestCompletionViewModel::customProviderFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, error);
    FakeAIProvider provider;
    QVERIFY(provider.listen());
    provider.configure(*m_defaults, *m_keychain);
    m_defaults->set(QStringLiteral("kestro_api_enabled"), false);
    const QByteArray partial = FakeAIProvider::deltaEvent(QStringLiteral("Partial"));
    if (failure == QLatin1String("unknown id")) {
        m_defaults->setData(ProviderStore::selectedAIProviderKey,
                            SelectedProvider{"other", "Other", true, std::nullopt}.toJsonData());
    } else if (failure == QLatin1String("401")) {
        provider.setAnswer({R"({"error":{"message":"Incorrect API key provided"}})"}, 401);
    } else if (failure == QLatin1String("refused")) {
        provider.close();
    } else {
        // Far past the line limit, with no line break.
        QByteArray endless(ServerSentEventLineReader::defaultMaxLineLength + 1024, 'x');
        provider.setAnswer({partial, "data: " + endless.left(300'000), endless.mid(300'000)});
    }

    submit(QStringLiteral("Tell me"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_model->isLoading(), 10000);
    QVERIFY(m_model->error());
    QVERIFY(!m_model->error()->isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(*m_model->error(), error);
    }
    if (failure == QLatin1String("long line")) {
        // What came before the failure stays shown.
        QCOMPARE(m_model->response(), QStringLiteral("Partial"));
    } else {
        QCOMPARE(m_model->response(), QString());
    }
    if (failure == QLatin1String("unknown id")) {
        QVERIFY(provider.requests().isEmpty());
    }
    // Nothing of a failed answer is saved.
    QCOMPARE(storedMessages(m_database->dbPath()).size(), 1);
    QCOMPARE(title(), QStringLiteral("New Chat"));
}

void TestCompletionViewModel::customProviderKeepsTheKeySecret()
{
    const QString key = QStringLiteral("sk-live-5ecret-9f8e7d6c5b4a");
    FakeAIProvider provider;
    QVERIFY(provider.listen());
    provider.configure(*m_defaults, *m_keychain, key);
    m_defaults->set(QStringLiteral("kestro_api_enabled"), false);
    {
        QMutexLocker lock(&logMutex);
        logLines.clear();
    }
    StdoutCapture output;
    for (int status : {200, 401}) {
        provider.setAnswer({FakeAIProvider::deltaEvent(QStringLiteral("ok")), "data: [DONE]\n"}, status);
        submit(QStringLiteral("Tell me"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->isLoading(), 10000);
    }
    QCOMPARE(m_model->error(), std::optional<QString>("HTTP error 401"));

    QCOMPARE(provider.requests().size(), 2);
    QCOMPARE(provider.requests().constFirst().header("Authorization"),
             std::optional<QByteArray>("Bearer " + key.toUtf8()));
    QVERIFY(!provider.requests().constFirst().target.contains(key.toUtf8()));
    QVERIFY(!provider.requests().constFirst().body.contains(key.toUtf8()));
    {
        QMutexLocker lock(&logMutex);
        for (const QString &line : std::as_const(logLines)) {
            QVERIFY2(!line.contains(key), qPrintable(line));
        }
    }
    QVERIFY(!output.text().contains(key));
    QFile settings(m_defaults->filePath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(!settings.readAll().contains(key.toUtf8()));
    for (const QString &name : QDir(m_dir->path()).entryList(QDir::Files)) {
        QFile file(m_dir->filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(key.toUtf8()), qPrintable(name));
    }
}

void TestCompletionViewModel::modelGoneWhileAnswersStream()
{
    // Both paths keep running after the view model has gone and must touch
    // nothing of it.
    FakeAIProvider provider;
    QVERIFY(provider.listen());
    provider.configure(*m_defaults, *m_keychain);
    QList<QByteArray> pieces;
    for (int i = 0; i < 20; ++i) {
        pieces.append(FakeAIProvider::deltaEvent(QStringLiteral("part ")));
    }
    provider.setAnswer(pieces);
    QSignalSpy answered(&provider.server(), &FakeHttpServer::piecesEnded);
    m_defaults->set(QStringLiteral("kestro_api_enabled"), false);
    submit(QStringLiteral("custom"));
    m_defaults->set(QStringLiteral("kestro_api_enabled"), true);
    submit(QStringLiteral("backend"));
    QTRY_VERIFY(m_model->response().startsWith(QLatin1String("part")));

    m_model.reset();
    QVERIFY(deliver({chunk("late"), message("chat_done")}));
    // The provider's answer ends, and a time for the stream to wind down,
    // which must touch nothing of the model.
    QVERIFY(answered.wait(10000) || !answered.isEmpty());
    QTest::qWait(50);
    QCOMPARE(provider.requests().size(), 1);
}

void TestCompletionViewModel::streamedTextsAreBounded_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("answer") << QStringLiteral("chat_chunk");
    QTest::newRow("assessment") << QStringLiteral("assessment_chunk");
}

// What the backend streams is bounded: a piece at maxPieceLength characters,
// a text at maxTextLength, never half a character, each cut said once in the
// log; what is kept goes on to the views as the piece it is.
void TestCompletionViewModel::streamedTextsAreBounded()
{
    QFETCH(QString, type);
    const bool answer = type == QLatin1String("chat_chunk");
    const auto text = [this, answer] { return answer ? m_model->response() : m_model->assessmentText(); };
    const auto completionLines = [] {
        QMutexLocker lock(&logMutex);
        QStringList lines;
        for (const QString &line : std::as_const(logLines)) {
            if (line.startsWith(QLatin1String("[Completion] "))) {
                lines.append(line);
            }
        }
        return lines;
    };
    const auto piece = [&type](const QString &value) { return message(type, QStringLiteral("text"), value); };
    const QString name = answer ? QStringLiteral("answer") : QStringLiteral("assessment");
    QSignalSpy appended(m_model.get(), answer ? &CompletionViewModel::responseAppended
                                              : &CompletionViewModel::assessmentAppended);
    {
        QMutexLocker lock(&logMutex);
        logLines.clear();
    }
    submit(QStringLiteral("start"));

    // The cut falls between the two halves of an emoji: it moves before it.
    const qsizetype pieceLength = CompletionViewModel::maxPieceLength;
    const QString first = QString(pieceLength - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600b");
    QVERIFY(deliver({piece(first)}));
    QCOMPARE(text(), first.left(pieceLength - 1));
    QCOMPARE(appended.count(), 1);
    QCOMPARE(appended.last().at(0).toString(), text());
    QCOMPARE(completionLines(),
             QStringList{QStringLiteral("[Completion] A piece of the %1 of %2 characters was cut to %3")
                             .arg(name)
                             .arg(first.size())
                             .arg(pieceLength - 1)});

    // Up to one character below the text's bound, nothing is cut.
    const qsizetype full = CompletionViewModel::maxTextLength;
    for (qsizetype at = text().size(); at < full - 1; at += pieceLength) {
        QVERIFY(deliver({piece(QString(std::min(pieceLength, full - 1 - at), QLatin1Char('b')))}));
    }
    QCOMPARE(text().size(), full - 1);
    QCOMPARE(completionLines().size(), 1);

    // The piece that reaches the bound is cut there, and said so; what comes
    // after it changes nothing and is not said again.
    QVERIFY(deliver({piece(QStringLiteral("xyz"))}));
    QCOMPARE(text().size(), full);
    QVERIFY(text().endsWith(QLatin1String("bx")));
    const qsizetype appendedAtTheBound = appended.count();
    QVERIFY(deliver({piece(QStringLiteral("more"))}));
    QVERIFY(deliver({piece(QString(pieceLength * 2, QLatin1Char('c')))}));
    QCOMPARE(text().size(), full);
    QCOMPARE(appended.count(), appendedAtTheBound);
    QCOMPARE(completionLines().size(), 3);
    QCOMPARE(
        completionLines().at(2),
        QStringLiteral("[Completion] The %1 reached its limit of %2 characters: what follows is left out")
            .arg(name)
            .arg(full));

    // A new text starts empty, with the whole bound before it.
    QVERIFY(deliver({message(answer ? QStringLiteral("chat_done") : QStringLiteral("assessment_done")),
                     piece(QStringLiteral("Fresh"))}));
    QCOMPARE(text(), QStringLiteral("Fresh"));
    if (answer) {
        // The answer that was stored is the bounded one.
        const QList<StoredMessage> stored = storedMessages(m_database->dbPath());
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.last().role, QStringLiteral("assistant"));
        QCOMPARE(stored.last().content.size(), full);
    }
}

QTEST_GUILESS_MAIN(TestCompletionViewModel)
#include "tst_completionviewmodel.moc"
