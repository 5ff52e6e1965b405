// The settings, provider and shortcut groups: a group that decodes re-encodes
// to JSON that decodes to the same group and encodes to the same bytes.
// Decoding fails only with DecodingError.
#include "Models/JsonCoding.h"
#include "Models/ProviderModels.h"
#include "Models/SettingsModels.h"
#include "Models/ShortcutModels.h"
#include "fuzzsupport.h"

FUZZ_SETUP

namespace {

template <typename T, typename Decode, typename Encode>
void roundTrip(const QByteArray &data, Decode decode, Encode encode)
{
    std::optional<T> first;
    try {
        first = decode(data);
    } catch (const DecodingError &) {
        return;
    }
    const QByteArray encoded = encode(*first);
    std::optional<T> second;
    try {
        second = decode(encoded);
    } catch (const DecodingError &) {
        FUZZ_CHECK(!"an encoded group does not decode");
    }
    FUZZ_CHECK(*second == *first);
    FUZZ_CHECK(encode(*second) == encoded);
}

template <typename T>
void group(const QByteArray &data)
{
    roundTrip<T>(
        data, [](const QByteArray &bytes) { return T::fromJsonData(bytes); },
        [](const T &value) { return value.toJsonData(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const uint8_t which = input.byte();
    const QByteArray json = input.rest();
    switch (which % 8) {
    case 0:
        group<CustomizableState>(json);
        break;
    case 1:
        group<ScreenshotConfig>(json);
        break;
    case 2:
        group<ResponseSettings>(json);
        break;
    case 3:
        group<SelectedAudioDevices>(json);
        break;
    case 4:
        group<SelectedProvider>(json);
        break;
    case 5:
        roundTrip<QList<CustomAIProvider>>(json, customAIProvidersFromJsonData, customAIProvidersToJsonData);
        break;
    case 6:
        roundTrip<QList<CustomSTTProvider>>(json, customSTTProvidersFromJsonData,
                                            customSTTProvidersToJsonData);
        break;
    case 7:
        group<ShortcutsConfig>(json);
        break;
    }
    return 0;
}
