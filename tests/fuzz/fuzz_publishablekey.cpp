// The publishable key: only the configuration's own error comes out; a key
// that is accepted names exactly the host it encodes, over https with nothing
// else in the address, and the key made anew from that host reads the same.
#include "Services/ClerkConfig.h"
#include "fuzzsupport.h"

FUZZ_SETUP

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString key = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    std::optional<ClerkConfig> config;
    try {
        config.emplace(key);
    } catch (const ClerkConfig::Error &) {
        return 0;
    }
    const bool development = key.startsWith(QLatin1String("pk_test_"));
    FUZZ_CHECK(development || key.startsWith(QLatin1String("pk_live_")));
    FUZZ_CHECK(config->isDevelopment() == development);
    FUZZ_CHECK(config->publishableKey() == key);

    const QUrl &url = config->frontendAPIURL();
    FUZZ_CHECK(url.isValid());
    FUZZ_CHECK(url.scheme() == QLatin1String("https"));
    FUZZ_CHECK(!url.host().isEmpty());
    FUZZ_CHECK(url.port() == -1);
    FUZZ_CHECK(url.userInfo().isEmpty());
    FUZZ_CHECK(url.path().isEmpty() && !url.hasQuery() && !url.hasFragment());
    FUZZ_CHECK(url.toString() == QLatin1String("https://") + url.host());

    const QByteArray encoded = (url.host() + QLatin1Char('$')).toUtf8().toBase64();
    const ClerkConfig again(key.left(8) + QString::fromLatin1(encoded));
    FUZZ_CHECK(again.frontendAPIURL() == url);
    FUZZ_CHECK(again.isDevelopment() == development);
    return 0;
}
