#pragma once

#include "Services/ClerkAuthService.h"
#include "Services/ClerkClient.h"
#include "Services/ClerkConfig.h"
#include "Services/DevBrowserStorage.h"
#include "fakes/InMemoryKeychain.h"
#include "fakes/OriginRewritingExecutor.h"
#include "standins/FakeClerkServer.h"

#include <memory>

// The identity-service client and account service wired to a stand-in server
// over real HTTP, the way the program wires them to the real service.
struct ClerkTestStack
{
    static QString key(bool development)
    {
        const QByteArray encoded = QByteArrayLiteral("clerk.kestro.example$").toBase64();
        return QString::fromLatin1((development ? "pk_test_" : "pk_live_") + encoded);
    }

    explicit ClerkTestStack(bool developmentKey = true, std::shared_ptr<KeychainService> keychainToUse = {})
        : development(developmentKey)
        , server(key(developmentKey), developmentKey)
        , keychain(keychainToUse ? std::move(keychainToUse) : std::make_shared<InMemoryKeychain>())
    {
        server.listen();
        executor = std::make_shared<OriginRewritingExecutor>(std::make_shared<URLSessionClerkExecutor>(),
                                                             server.port());
        client = makeClient();
    }

    [[nodiscard]] std::shared_ptr<ClerkClient> makeClient() const
    {
        return std::make_shared<ClerkClient>(ClerkConfig(key(development)), executor,
                                             DevBrowserStorage::keychain(keychain));
    }

    [[nodiscard]] std::unique_ptr<ClerkAuthService> makeAuth(ClerkAuthService::Clock clock = {}) const
    {
        return std::make_unique<ClerkAuthService>(client, keychain, std::move(clock));
    }

    bool development;
    FakeClerkServer server;
    std::shared_ptr<KeychainService> keychain;
    std::shared_ptr<OriginRewritingExecutor> executor;
    std::shared_ptr<ClerkClient> client;
};
