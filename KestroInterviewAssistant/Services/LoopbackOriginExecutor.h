#pragma once

#include "Services/ClerkHTTPExecutor.h"

#include <QUrl>

#include <memory>

// Sends the identity-service requests to a stand-in on this machine: a
// request to the configured service's origin goes to the loopback origin
// instead, with everything else (path, query, headers, body) unchanged. Any
// other request is refused, so nothing reaches another host by accident.
class LoopbackOriginExecutor final : public ClerkHTTPExecutor
{
public:
    // The loopback origin must be an http or https address of a loopback host.
    LoopbackOriginExecutor(std::shared_ptr<ClerkHTTPExecutor> inner, QUrl serviceOrigin, QUrl loopbackOrigin);

    [[nodiscard]] QCoro::Task<ClerkHTTPResponse> execute(ClerkHTTPRequest request) override;

private:
    std::shared_ptr<ClerkHTTPExecutor> m_inner;
    QUrl m_serviceOrigin;
    QUrl m_loopbackOrigin;
};
