#include "Services/ProviderStore.h"

#include "Models/JsonCoding.h"
#include "Platform/KeychainService.h"
#include "Services/UserDefaults.h"

namespace ProviderStore {

std::optional<SelectedProvider> readSelectedProvider(const UserDefaults &defaults,
                                                     const KeychainService &keychain, const QString &groupKey)
{
    const std::optional<QByteArray> data = defaults.data(groupKey);
    if (!data) {
        return std::nullopt;
    }
    try {
        SelectedProvider provider = SelectedProvider::fromJsonData(*data);
        if (std::optional<QString> key = keychain.get(groupKey)) {
            provider.apiKey = std::move(key);
        }
        return provider;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

void writeSelectedProvider(UserDefaults &defaults, KeychainService &keychain, const QString &groupKey,
                           const SelectedProvider &provider)
{
    defaults.setData(groupKey, provider.toJsonData());
    if (provider.apiKey) {
        keychain.save(groupKey, *provider.apiKey);
    } else {
        (void)keychain.remove(groupKey);
    }
}

QList<CustomAIProvider> readCustomAIProviders(const UserDefaults &defaults)
{
    const std::optional<QByteArray> data = defaults.data(customAIProvidersKey);
    if (!data) {
        return {};
    }
    try {
        return customAIProvidersFromJsonData(*data);
    } catch (const DecodingError &) {
        return {};
    }
}

QList<CustomSTTProvider> readCustomSTTProviders(const UserDefaults &defaults, const KeychainService &keychain)
{
    const std::optional<QByteArray> data = defaults.data(customSTTProvidersKey);
    if (!data) {
        return {};
    }
    try {
        QList<CustomSTTProvider> providers = customSTTProvidersFromJsonData(*data);
        for (CustomSTTProvider &provider : providers) {
            if (std::optional<QString> key = keychain.get(KeychainKeys::sttProviderKey(provider.id))) {
                provider.apiKey = *key;
            }
        }
        return providers;
    } catch (const DecodingError &) {
        return {};
    }
}

} // namespace ProviderStore
