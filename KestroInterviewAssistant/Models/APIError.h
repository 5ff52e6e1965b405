#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the backend's HTTP interface, with the text the user sees.
class APIError : public std::exception
{
public:
    enum class Kind {
        httpError,
        invalidConfiguration,
        unauthorized,
    };

    // statusCode -1 stands for an answer that was not an HTTP answer.
    [[nodiscard]] static APIError httpError(int statusCode);
    [[nodiscard]] static APIError invalidConfiguration();
    [[nodiscard]] static APIError unauthorized();

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    // The status of httpError; 0 for the other kinds.
    [[nodiscard]] int statusCode() const noexcept { return m_statusCode; }
    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

    friend bool operator==(const APIError &a, const APIError &b) noexcept
    {
        return a.m_kind == b.m_kind && a.m_statusCode == b.m_statusCode;
    }

private:
    APIError(Kind kind, int statusCode);

    Kind m_kind;
    int m_statusCode;
    QByteArray m_utf8;
};

// A transport failure: no connection, a time-out, a connection that broke.
// Its text is the network layer's own description.
class QNetworkReply;

class URLError : public std::exception
{
public:
    enum class Code {
        notConnectedToInternet,
        timedOut,
        cannotConnectToHost,
        networkConnectionLost,
        cancelled,
        unknown,
    };

    URLError(Code code, QString description);
    // No connection to send on.
    [[nodiscard]] static URLError notConnected();
    // The transport failure of a finished reply, by Qt's error code.
    [[nodiscard]] static URLError fromReply(const QNetworkReply &reply);

    [[nodiscard]] Code code() const noexcept { return m_code; }
    [[nodiscard]] const QString &description() const noexcept { return m_description; }
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Code m_code;
    QString m_description;
    QByteArray m_utf8;
};
