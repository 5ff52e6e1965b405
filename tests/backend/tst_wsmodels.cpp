#include "Models/APIError.h"
#include "Models/WSModels.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

class TestWSModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandJson_data();
    void commandJson();
    void speechStopText_data();
    void speechStopText();
    void speechStartText();
    void serverTypes();
    void sessionResumedPayload_data();
    void sessionResumedPayload();
    void apiErrorTexts_data();
    void apiErrorTexts();
};

void TestWSModels::commandJson_data()
{
    QTest::addColumn<WSCommand>("command");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("set_session") << WSCommand::setSession(QStringLiteral("M-1"))
                                 << QByteArray(R"({"session_id":"M-1","type":"set_session"})");
    QTest::newRow("chat") << WSCommand::chat(QStringLiteral("I want to start interview with id x \"q\""))
                          << QByteArray(
                                 R"({"message":"I want to start interview with id x \"q\"","type":"chat"})");
    QTest::newRow("interview_id")
        << WSCommand::interviewId(QStringLiteral("1b4e28ba-2fa1-41d2-883f-0016d3cca427"))
        << QByteArray(R"({"id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427","type":"interview_id"})");
    QTest::newRow("empty interview_id")
        << WSCommand::interviewId(QString()) << QByteArray(R"({"id":"","type":"interview_id"})");
    QTest::newRow("active_question") << WSCommand::activeQuestion(QStringLiteral("Why Qt?"))
                                     << QByteArray(R"({"question":"Why Qt?","type":"active_question"})");
    QTest::newRow("set_follow_ups true")
        << WSCommand::setFollowUps(true) << QByteArray(R"({"enabled":true,"type":"set_follow_ups"})");
    QTest::newRow("set_follow_ups false")
        << WSCommand::setFollowUps(false) << QByteArray(R"({"enabled":false,"type":"set_follow_ups"})");
    QTest::newRow("set_english_assessment true")
        << WSCommand::setEnglishAssessment(true)
        << QByteArray(R"({"enabled":true,"type":"set_english_assessment"})");
    QTest::newRow("set_english_assessment false")
        << WSCommand::setEnglishAssessment(false)
        << QByteArray(R"({"enabled":false,"type":"set_english_assessment"})");
    QTest::newRow("end_interview") << WSCommand::endInterview() << QByteArray(R"({"type":"end_interview"})");
}

void TestWSModels::commandJson()
{
    QFETCH(WSCommand, command);
    QFETCH(QByteArray, json);
    // Member order is not part of the protocol: compare parsed objects, and
    // the kinds of the values through them ("enabled" must be a boolean).
    const QJsonObject sent = QJsonDocument::fromJson(command.toJsonText()).object();
    const QJsonObject expected = QJsonDocument::fromJson(json).object();
    QCOMPARE(sent, expected);
    QCOMPARE(sent.value(QStringLiteral("type")).toString(), command.type());
    if (sent.contains(QStringLiteral("enabled"))) {
        QVERIFY(sent.value(QStringLiteral("enabled")).isBool());
    }
}

void TestWSModels::speechStopText_data()
{
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("now") << qint64(1717171717123)
                         << QByteArray(R"({"at":1717171717123,"type":"candidate_speech_stop"})");
    QTest::newRow("zero") << qint64(0) << QByteArray(R"({"at":0,"type":"candidate_speech_stop"})");
    QTest::newRow("before 1970") << qint64(-5) << QByteArray(R"({"at":-5,"type":"candidate_speech_stop"})");
    // Beyond what a double holds exactly.
    QTest::newRow("2^53 + 1") << qint64(9007199254740993)
                              << QByteArray(R"({"at":9007199254740993,"type":"candidate_speech_stop"})");
    QTest::newRow("max") << std::numeric_limits<qint64>::max()
                         << QByteArray(R"({"at":9223372036854775807,"type":"candidate_speech_stop"})");
}

void TestWSModels::speechStopText()
{
    QFETCH(qint64, at);
    QFETCH(QByteArray, text);
    QCOMPARE(WSSpeechEvent::stopText(at), text);
}

void TestWSModels::speechStartText()
{
    QCOMPARE(WSSpeechEvent::startText(), QByteArray(R"({"type":"candidate_speech_start"})"));
}

void TestWSModels::serverTypes()
{
    QCOMPARE(allCases<WSServerMessageType>().size(), size_t(17));
    for (const WSServerMessageType type : allCases<WSServerMessageType>()) {
        QCOMPARE(fromRawValue<WSServerMessageType>(rawValue(type)), std::optional(type));
    }
    // Exact and case-sensitive.
    QCOMPARE(fromRawValue<WSServerMessageType>(u"Set_Session"), std::nullopt);
    QCOMPARE(fromRawValue<WSServerMessageType>(u"chat_chunk "), std::nullopt);
    QCOMPARE(fromRawValue<WSServerMessageType>(u""), std::nullopt);
}

void TestWSModels::sessionResumedPayload_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<std::optional<QString>>("interviewId");

    QTest::newRow("both") << QByteArray(R"({"type":"session_resumed","session_id":"S","interview_id":"I"})")
                          << QStringLiteral("S") << std::optional<QString>(QStringLiteral("I"));
    QTest::newRow("no session id") << QByteArray(R"({"type":"session_resumed","interview_id":"I"})")
                                   << QString() << std::optional<QString>(QStringLiteral("I"));
    QTest::newRow("interview null")
        << QByteArray(R"({"type":"session_resumed","session_id":"S","interview_id":null})")
        << QStringLiteral("S") << std::optional<QString>();
    QTest::newRow("numbers") << QByteArray(R"({"type":"session_resumed","session_id":7,"interview_id":42})")
                             << QString() << std::optional<QString>();
}

void TestWSModels::sessionResumedPayload()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, sessionId);
    QFETCH(std::optional<QString>, interviewId);
    const SessionResumedPayload payload =
        SessionResumedPayload::fromMessage(QJsonDocument::fromJson(message).object());
    QCOMPARE(payload, (SessionResumedPayload{sessionId, interviewId}));
}

void TestWSModels::apiErrorTexts_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");

    QTest::newRow("http 500") << 500 << QStringLiteral("HTTP error 500");
    QTest::newRow("not http") << -1 << QStringLiteral("HTTP error -1");
    QTest::newRow("invalid configuration") << 0 << QStringLiteral("Invalid API configuration");
    QTest::newRow("unauthorized") << 1 << QStringLiteral("Unauthorized — please sign in again.");
}

void TestWSModels::apiErrorTexts()
{
    QFETCH(int, which);
    QFETCH(QString, text);
    const APIError error = which == 0   ? APIError::invalidConfiguration()
                           : which == 1 ? APIError::unauthorized()
                                        : APIError::httpError(which);
    QCOMPARE(error.errorDescription(), text);
    QCOMPARE(QString::fromUtf8(error.what()), text);
}

QTEST_GUILESS_MAIN(TestWSModels)
#include "tst_wsmodels.moc"
