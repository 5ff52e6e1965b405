#pragma once

#include "Models/ProviderModels.h"

#include <QList>
#include <QString>

#include <optional>

class KeychainService;
class UserDefaults;

// The custom AI-provider groups of the user-defaults store with their API
// keys, which live in the keychain and never in the stored JSON.
namespace ProviderStore {

inline const QString customAIProvidersKey = QStringLiteral("custom_ai_providers");
inline const QString selectedAIProviderKey = QStringLiteral("selected_ai_provider");
inline const QString customSTTProvidersKey = QStringLiteral("custom_stt_providers");
inline const QString selectedSTTProviderKey = QStringLiteral("selected_stt_provider");

// A chosen provider ("selected_ai_provider" or "selected_stt_provider"); its
// key comes from the keychain item of the same name or, failing that, from an
// "apiKey" member of the stored object. Nothing when absent or undecodable.
[[nodiscard]] std::optional<SelectedProvider>
readSelectedProvider(const UserDefaults &defaults, const KeychainService &keychain, const QString &groupKey);

// Stores the choice without its key and puts the key into the keychain, or
// removes the keychain item when the choice has no key.
void writeSelectedProvider(UserDefaults &defaults, KeychainService &keychain, const QString &groupKey,
                           const SelectedProvider &provider);

// The chat providers; an empty list when absent or undecodable as a whole.
[[nodiscard]] QList<CustomAIProvider> readCustomAIProviders(const UserDefaults &defaults);

// The speech-to-text providers, each with the key of its own keychain item
// or, failing that, of its stored object.
[[nodiscard]] QList<CustomSTTProvider> readCustomSTTProviders(const UserDefaults &defaults,
                                                              const KeychainService &keychain);

} // namespace ProviderStore
