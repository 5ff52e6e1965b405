#include "Services/LoopbackOriginExecutor.h"

#include "Utilities/LoopbackAddress.h"

#include <stdexcept>

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(443) == b.port(443);
}

} // namespace

LoopbackOriginExecutor::LoopbackOriginExecutor(std::shared_ptr<ClerkHTTPExecutor> inner, QUrl serviceOrigin,
                                               QUrl loopbackOrigin)
    : m_inner(std::move(inner))
    , m_serviceOrigin(std::move(serviceOrigin))
    , m_loopbackOrigin(std::move(loopbackOrigin))
{
    if (!LoopbackAddress::isLoopbackHTTPURL(m_loopbackOrigin)) {
        throw std::invalid_argument("the stand-in identity service must be on a loopback address");
    }
}

QCoro::Task<ClerkHTTPResponse> LoopbackOriginExecutor::execute(ClerkHTTPRequest request)
{
    if (!sameOrigin(request.url, m_serviceOrigin)) {
        throw ClerkNetworkError(QNetworkReply::ProtocolUnknownError,
                                QStringLiteral("Refused a request outside the identity service"));
    }
    request.url.setScheme(m_loopbackOrigin.scheme());
    request.url.setHost(m_loopbackOrigin.host());
    request.url.setPort(m_loopbackOrigin.port());
    const std::shared_ptr<ClerkHTTPExecutor> inner = m_inner;
    QCoro::Task<ClerkHTTPResponse> sending = inner->execute(std::move(request));
    co_return co_await sending;
}
