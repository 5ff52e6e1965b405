// What the stand-in backend reads from an interview identifier, and how it
// cuts streamed text.
#include "standins/InterviewScript.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

class TestStandInsScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identifiers_data();
    void identifiers();
    void sameIdentifierSameInterview();
    void chunksKeepEveryCharacter();
};

void TestStandInsScript::identifiers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("interview");
    QTest::addColumn<bool>("plan");

    QTest::newRow("version 4, ends in e") << "8b1f3c2e-4d5a-4b6c-9d7e-0f1a2b3c4d5e" << true << false;
    QTest::newRow("version 4, ends in 1") << "3f6c1a9e-2b7d-4c8e-a1f0-5d9e7b3c2a41" << true << true;
    QTest::newRow("upper case, ends in B") << "3F6C1A9E-2B7D-4C8E-A1F0-5D9E7B3C2A4B" << true << true;
    QTest::newRow("in braces, ends in 0") << "{7c9e6679-7425-40de-944b-e07fc1f09ae0}" << true << false;
    QTest::newRow("blanks around") << "  7c9e6679-7425-40de-944b-e07fc1f090a7 " << true << true;
    QTest::newRow("version 1") << "6ba7b810-9dad-11d1-80b4-00c04fd430c8" << false << false;
    QTest::newRow("version 4, other variant") << "7c9e6679-7425-40de-c44b-e07fc1f090ae" << false << false;
    QTest::newRow("no hyphens") << "7c9e6679742540de944be07fc1f090ae" << false << false;
    QTest::newRow("one digit short") << "7c9e6679-7425-40de-944b-e07fc1f090a" << false << false;
    QTest::newRow("text after it") << "7c9e6679-7425-40de-944b-e07fc1f090ae please" << false << false;
    QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestStandInsScript::identifiers()
{
    QFETCH(QString, text);
    QFETCH(bool, interview);
    QFETCH(bool, plan);
    const std::optional<QUuid> id = StandIn::parseVersion4(text);
    QCOMPARE(id.has_value(), interview);
    if (id) {
        QCOMPARE(StandIn::usesPlanForm(*id), plan);
        QCOMPARE(StandIn::interviewFor(*id).planForm, plan);
    }
}

// After a reconnect or a restart the server rebuilds the interview from its
// identifier alone: the same topics and questions in the same order.
void TestStandInsScript::sameIdentifierSameInterview()
{
    QSet<QString> differentPlans;
    for (int i = 0; i < 8; ++i) {
        const QUuid id = QUuid::createUuid();
        const StandIn::Interview first = StandIn::interviewFor(id);
        const StandIn::Interview again = StandIn::interviewFor(id);
        QCOMPARE(StandIn::questionsObject(again), StandIn::questionsObject(first));
        QCOMPARE(again.role, first.role);
        QVERIFY(first.topics.size() >= 3 && first.topics.size() <= 4);
        differentPlans.insert(QString::fromUtf8(QJsonDocument(StandIn::planObject(first)).toJson()));
    }
    // Not one interview for everybody.
    QVERIFY(differentPlans.size() > 1);
}

void TestStandInsScript::chunksKeepEveryCharacter()
{
    QString text;
    for (int i = 0; i < 40; ++i) {
        text += QStringLiteral("Résumé \U0001F600 \u201Cquoted\u201D %1 ").arg(i);
    }
    QRandomGenerator random(7);
    const QStringList chunks = StandIn::chunked(text, random);
    QCOMPARE(chunks.join(QString()), text);
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QString &chunk = chunks.at(i);
        QVERIFY2(!chunk.front().isLowSurrogate() && !chunk.back().isHighSurrogate(), qPrintable(chunk));
        // One more unit when the cut would split a pair.
        QVERIFY2(chunk.size() <= 41 && (chunk.size() >= 20 || i == chunks.size() - 1), qPrintable(chunk));
    }
}

QTEST_GUILESS_MAIN(TestStandInsScript)
#include "tst_standinsscript.moc"
