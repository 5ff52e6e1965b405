#pragma once

#include "Platform/KeychainService.h"

#include <functional>
#include <memory>

// Where the identity-service client keeps its development-browser token.
struct DevBrowserStorage
{
    std::function<std::optional<QString>()> load;
    std::function<void(const QString &)> save;
    std::function<void()> clear;

    // The storage backed by the keychain item "clerk_dev_browser_jwt"; the
    // operations keep the keychain alive.
    [[nodiscard]] static DevBrowserStorage keychain(std::shared_ptr<KeychainService> keychain)
    {
        return DevBrowserStorage{
            [keychain] { return keychain->get(KeychainKeys::devBrowserJwt); },
            [keychain](const QString &token) { keychain->save(KeychainKeys::devBrowserJwt, token); },
            [keychain] { (void)keychain->remove(KeychainKeys::devBrowserJwt); },
        };
    }
};
