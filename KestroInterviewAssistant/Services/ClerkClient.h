#pragma once

#include "Models/ClerkModels.h"
#include "Services/ClerkConfig.h"
#include "Services/ClerkHTTPExecutor.h"
#include "Services/DevBrowserStorage.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

struct ClerkSignInResult
{
    ClerkSignIn signIn;
    std::optional<QString> clientToken;
};

// The client of the identity service's Frontend API: create a sign-in, try
// the e-mailed code, fetch a session token, end a session. It keeps no sign-in
// state apart from the development-browser token; the caller passes the
// client token and session in. It lives on one thread and must outlive the
// operations it runs.
class ClerkClient
{
public:
    using DevBrowserStorage = ::DevBrowserStorage;

    // Failures of the client itself. Service error bodies are thrown as
    // ClerkAPIError, transport failures as ClerkNetworkError.
    class Error : public std::exception
    {
    public:
        enum class Kind {
            decoding,        // a 2xx answer that is not the expected record
            http,            // a failure status whose body is not an error body
            invalidResponse, // not an HTTP answer, or no development-browser token
        };

        [[nodiscard]] static Error decoding(QString underlying);
        [[nodiscard]] static Error http(int status, QByteArray body);
        [[nodiscard]] static Error invalidResponse();

        [[nodiscard]] Kind kind() const noexcept { return m_kind; }
        [[nodiscard]] const QString &underlying() const noexcept { return m_underlying; }
        [[nodiscard]] int status() const noexcept { return m_status; }
        [[nodiscard]] const QByteArray &body() const noexcept { return m_body; }
        // A sentence for the user; a failure status names its code.
        [[nodiscard]] const char *what() const noexcept override;

    private:
        explicit Error(Kind kind);

        Kind m_kind;
        QString m_underlying;
        int m_status = 0;
        QByteArray m_body;
        QByteArray m_text;
    };

    ClerkClient(ClerkConfig config, std::shared_ptr<ClerkHTTPExecutor> executor, DevBrowserStorage storage);

    ClerkClient(const ClerkClient &) = delete;
    ClerkClient &operator=(const ClerkClient &) = delete;

    [[nodiscard]] QCoro::Task<ClerkSignInResult> createSignIn(QString email);
    [[nodiscard]] QCoro::Task<ClerkSignInResult> attemptFirstFactor(QString signInId, QString code,
                                                                    std::optional<QString> clientToken);
    [[nodiscard]] QCoro::Task<QString> createSessionToken(QString sessionId,
                                                          std::optional<QString> clientToken);
    [[nodiscard]] QCoro::Task<> signOut(QString sessionId, std::optional<QString> clientToken);

    // Forgets the development-browser token here and in the storage.
    void clearDevBrowserToken();

    [[nodiscard]] const ClerkConfig &config() const { return m_config; }
    [[nodiscard]] std::optional<QString> devBrowserToken() const { return m_devBrowserToken; }

    // A form body: every character but letters, marks and digits of any
    // script and "-._~" is percent-encoded as UTF-8 bytes.
    [[nodiscard]] static QByteArray formEncode(const QList<std::pair<QString, QString>> &fields);
    // The client token an answer carries: the "Authorization" header, else
    // the "__client" cookie it sets.
    [[nodiscard]] static std::optional<QString> extractClientToken(const ClerkHTTPResponse &response,
                                                                   const QUrl &fallbackURL);

private:
    [[nodiscard]] QCoro::Task<> ensureDevBrowser();
    [[nodiscard]] ClerkHTTPRequest makeRequest(const QString &path, const QByteArray &method,
                                               const QByteArray &body,
                                               const std::optional<QString> &clientToken) const;
    void throwIfError(const ClerkHTTPResponse &response) const;
    [[nodiscard]] QCoro::Task<ClerkSignInResult> sendSignIn(ClerkHTTPRequest request,
                                                            std::optional<QString> givenToken);

    ClerkConfig m_config;
    std::shared_ptr<ClerkHTTPExecutor> m_executor;
    DevBrowserStorage m_storage;
    // The one mutable field; confined to the client's thread.
    std::optional<QString> m_devBrowserToken;
};
