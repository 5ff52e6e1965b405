#include "Models/ClerkModels.h"

#include <QTest>

#include <optional>
#include <type_traits>

using SignInEnvelope = ClerkEnvelope<ClerkSignIn>;
Q_DECLARE_METATYPE(std::optional<SignInEnvelope>)
Q_DECLARE_METATYPE(std::optional<ClerkTokenResponse>)
Q_DECLARE_METATYPE(std::optional<ClerkAPIError>)

// The client throws the decoded error body as it is.
static_assert(std::is_base_of_v<std::exception, ClerkAPIError>);

class TestClerkModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusTexts();
    void envelope_data();
    void envelope();
    void tokenResponse_data();
    void tokenResponse();
    void apiError_data();
    void apiError();
};

void TestClerkModels::statusTexts()
{
    const std::array<std::pair<ClerkSignInStatus, const char *>, 5> expected{{
        {ClerkSignInStatus::needsIdentifier, "needs_identifier"},
        {ClerkSignInStatus::needsFirstFactor, "needs_first_factor"},
        {ClerkSignInStatus::needsSecondFactor, "needs_second_factor"},
        {ClerkSignInStatus::complete, "complete"},
        {ClerkSignInStatus::abandoned, "abandoned"},
    }};
    QCOMPARE(allCases<ClerkSignInStatus>().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto &[status, text] = expected.at(i);
        QCOMPARE(allCases<ClerkSignInStatus>().at(i), status);
        QCOMPARE(rawValue(status), QString::fromLatin1(text));
        QCOMPARE(fromRawValue<ClerkSignInStatus>(QString::fromLatin1(text)), status);
    }
    QCOMPARE(fromRawValue<ClerkSignInStatus>(u"Complete"), std::nullopt);
}

void TestClerkModels::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<SignInEnvelope>>("expected");

    const std::optional<SignInEnvelope> fails;
    const ClerkSignIn minimal{QStringLiteral("sia_1"), ClerkSignInStatus::needsFirstFactor, {}, {}, {}};

    QTest::newRow("only id and status")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "needs_first_factor"}})")
        << std::optional(SignInEnvelope{minimal, {}});
    QTest::newRow("optionals null") << QByteArray(
                                           R"({"response": {"id": "sia_1", "status": "needs_first_factor",
                          "supported_first_factors": null, "created_session_id": null, "identifier": null},
                          "client": null})")
                                    << std::optional(SignInEnvelope{minimal, {}});
    QTest::newRow("empty factor list is not absent")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "needs_first_factor",
                          "supported_first_factors": []}})")
        << std::optional(SignInEnvelope{{QStringLiteral("sia_1"),
                                         ClerkSignInStatus::needsFirstFactor,
                                         QList<ClerkSupportedFirstFactor>{},
                                         {},
                                         {}},
                                        {}});

    const ClerkSignIn complete{
        QStringLiteral("sia_2"),
        ClerkSignInStatus::complete,
        QList<ClerkSupportedFirstFactor>{{QStringLiteral("email_code"), QStringLiteral("idn_1")},
                                         {QStringLiteral("password"), {}}},
        QStringLiteral("sess_1"),
        QStringLiteral("a@b.example"),
    };
    QTest::newRow("every field, unknown keys ignored")
        << QByteArray(R"({"object": "sign_in_envelope",
            "response": {"id": "sia_2", "status": "complete", "object": "sign_in_attempt",
                "supported_first_factors": [{"strategy": "email_code", "email_address_id": "idn_1"},
                                            {"strategy": "password", "safe_identifier": "a@b.example"}],
                "created_session_id": "sess_1", "identifier": "a@b.example"},
            "client": {"id": "client_1", "sign_in": {"id": "sia_2", "status": "complete"},
                "sessions": [{"id": "sess_1", "status": "active", "user_id": "user_1",
                              "last_active_at": 1700000000000},
                             {"id": "sess_0", "status": "ended", "last_active_at": null}],
                "last_active_session_id": "sess_1"}})")
        << std::optional(SignInEnvelope{
               complete, ClerkClientResource{
                             QStringLiteral("client_1"),
                             ClerkSignIn{QStringLiteral("sia_2"), ClerkSignInStatus::complete, {}, {}, {}},
                             QList<ClerkSession>{
                                 {QStringLiteral("sess_1"), QStringLiteral("active"),
                                  QStringLiteral("user_1"), qint64(1700000000000)},
                                 {QStringLiteral("sess_0"), QStringLiteral("ended"), {}, {}},
                             },
                             QStringLiteral("sess_1"),
                         }});

    QTest::newRow("status outside the five")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "pending"}})") << fails;
    QTest::newRow("status in other case")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "Complete"}})") << fails;
    QTest::newRow("status as number") << QByteArray(R"({"response": {"id": "sia_1", "status": 3}})") << fails;
    QTest::newRow("no status") << QByteArray(R"({"response": {"id": "sia_1"}})") << fails;
    QTest::newRow("id as number") << QByteArray(R"({"response": {"id": 1, "status": "complete"}})") << fails;
    QTest::newRow("identifier as number")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "complete", "identifier": 5}})") << fails;
    QTest::newRow("no response") << QByteArray(R"({"client": {}})") << fails;
    QTest::newRow("response null") << QByteArray(R"({"response": null})") << fails;
    QTest::newRow("factor without strategy")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "needs_first_factor",
                          "supported_first_factors": [{"email_address_id": "idn_1"}]}})")
        << fails;
    QTest::newRow("factor address id as number")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "needs_first_factor",
                          "supported_first_factors": [{"strategy": "email_code", "email_address_id": 1}]}})")
        << fails;
    QTest::newRow("factors as object")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "needs_first_factor",
                          "supported_first_factors": {"strategy": "email_code"}}})")
        << fails;
    QTest::newRow("client session without status")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "complete"},
                          "client": {"sessions": [{"id": "sess_1"}]}})")
        << fails;
    QTest::newRow("client session last_active_at with fraction")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "complete"},
                          "client": {"sessions": [{"id": "sess_1", "status": "active", "last_active_at": 1.5}]}})")
        << fails;
    QTest::newRow("client sign-in malformed")
        << QByteArray(R"({"response": {"id": "sia_1", "status": "complete"},
                          "client": {"sign_in": {"id": "sia_1", "status": "done"}}})")
        << fails;
    QTest::newRow("client as text") << QByteArray(R"({"response": {"id": "sia_1", "status": "complete"},
                                                      "client": "client_1"})")
                                    << fails;
    QTest::newRow("top level array") << QByteArray(R"([{"response": {"id": "sia_1", "status": "complete"}}])")
                                     << fails;
    QTest::newRow("not JSON") << QByteArray("<html>Bad Gateway</html>") << fails;
}

void TestClerkModels::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<SignInEnvelope>, expected);
    if (expected) {
        QCOMPARE(SignInEnvelope::fromJsonData(body), *expected);
    } else {
        QVERIFY_THROWS_EXCEPTION(DecodingError, (void)SignInEnvelope::fromJsonData(body));
    }
}

void TestClerkModels::tokenResponse_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<ClerkTokenResponse>>("expected");

    const std::optional<ClerkTokenResponse> fails;
    QTest::newRow("jwt and further keys")
        << QByteArray(R"({"object": "token", "jwt": "a.b.c", "ttl": 60})")
        << std::optional(ClerkTokenResponse{QStringLiteral("a.b.c"), QStringLiteral("token")});
    QTest::newRow("jwt only") << QByteArray(R"({"jwt": "a.b.c"})")
                              << std::optional(ClerkTokenResponse{QStringLiteral("a.b.c"), {}});
    QTest::newRow("no jwt") << QByteArray(R"({"object": "token"})") << fails;
    QTest::newRow("jwt null") << QByteArray(R"({"jwt": null})") << fails;
    QTest::newRow("jwt as number") << QByteArray(R"({"jwt": 1})") << fails;
    QTest::newRow("object as number") << QByteArray(R"({"jwt": "a.b.c", "object": 1})") << fails;
}

void TestClerkModels::tokenResponse()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<ClerkTokenResponse>, expected);
    if (expected) {
        QCOMPARE(ClerkTokenResponse::fromJsonData(body), *expected);
    } else {
        QVERIFY_THROWS_EXCEPTION(DecodingError, (void)ClerkTokenResponse::fromJsonData(body));
    }
}

void TestClerkModels::apiError_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<ClerkAPIError>>("expected");

    const std::optional<ClerkAPIError> fails;
    QTest::newRow("no items") << QByteArray(R"({"errors": []})") << std::optional(ClerkAPIError{});
    QTest::newRow("items")
        << QByteArray(R"({"errors": [
            {"code": "form_identifier_not_found", "message": "Couldn't find your account.",
             "long_message": "No account.", "meta": {"param_name": "identifier"}},
            {"code": "form_code_incorrect", "message": "Incorrect code", "long_message": null}],
            "clerk_trace_id": "t"})")
        << std::optional(ClerkAPIError({
               {QStringLiteral("form_identifier_not_found"), QStringLiteral("Couldn't find your account."),
                QStringLiteral("No account.")},
               {QStringLiteral("form_code_incorrect"), QStringLiteral("Incorrect code"), {}},
           }));
    QTest::newRow("no errors key") << QByteArray(R"({"message": "Bad Gateway"})") << fails;
    QTest::newRow("errors null") << QByteArray(R"({"errors": null})") << fails;
    QTest::newRow("errors as object") << QByteArray(R"({"errors": {"code": "x", "message": "y"}})") << fails;
    QTest::newRow("item without message") << QByteArray(R"({"errors": [{"code": "x"}]})") << fails;
    QTest::newRow("item without code") << QByteArray(R"({"errors": [{"message": "y"}]})") << fails;
    QTest::newRow("long_message as number")
        << QByteArray(R"({"errors": [{"code": "x", "message": "y", "long_message": 1}]})") << fails;
    QTest::newRow("empty body") << QByteArray() << fails;
}

void TestClerkModels::apiError()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<ClerkAPIError>, expected);
    if (expected) {
        QCOMPARE(ClerkAPIError::fromJsonData(body), *expected);
    } else {
        QVERIFY_THROWS_EXCEPTION(DecodingError, (void)ClerkAPIError::fromJsonData(body));
    }
}

QTEST_GUILESS_MAIN(TestClerkModels)
#include "tst_clerkmodels.moc"
