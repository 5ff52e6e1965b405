#pragma once

#include "Services/ClerkHTTPExecutor.h"

#include <QList>

#include <memory>

// Sends the identity-service requests to a stand-in on 127.0.0.1 through the
// real executor: only the origin changes, so every header, cookie and query
// item crosses real HTTP. It keeps the requests as the client made them.
class OriginRewritingExecutor final : public ClerkHTTPExecutor
{
public:
    OriginRewritingExecutor(std::shared_ptr<ClerkHTTPExecutor> inner, quint16 port)
        : m_inner(std::move(inner))
        , m_port(port)
    {}

    [[nodiscard]] QCoro::Task<ClerkHTTPResponse> execute(ClerkHTTPRequest request) override
    {
        m_sent.append(request);
        request.url.setScheme(QStringLiteral("http"));
        request.url.setHost(QStringLiteral("127.0.0.1"));
        request.url.setPort(m_port);
        const std::shared_ptr<ClerkHTTPExecutor> inner = m_inner;
        QCoro::Task<ClerkHTTPResponse> sending = inner->execute(std::move(request));
        co_return co_await sending;
    }

    [[nodiscard]] const QList<ClerkHTTPRequest> &sent() const { return m_sent; }

private:
    std::shared_ptr<ClerkHTTPExecutor> m_inner;
    quint16 m_port;
    QList<ClerkHTTPRequest> m_sent;
};
