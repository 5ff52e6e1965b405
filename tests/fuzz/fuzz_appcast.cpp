// The update feed and the order of versions. Every item the feed yields has
// an https download of a length from 1 byte to the most a download may be, a
// version of the known form and a display version; a signature, when there
// is one, is 64 bytes. Reading the same document twice gives the same
// answer. The versions of the items are in one consistent order: each pair
// compares the same from either side, and the order carries through three.
#include "Models/Appcast.h"
#include "fuzzsupport.h"

FUZZ_SETUP

namespace {

void checkOrder(const QList<AppVersion> &versions)
{
    for (const AppVersion &a : versions) {
        FUZZ_CHECK(a == a);
        for (const AppVersion &b : versions) {
            const std::weak_ordering ab = a <=> b;
            const std::weak_ordering ba = b <=> a;
            FUZZ_CHECK((ab < 0) == (ba > 0));
            FUZZ_CHECK((ab == 0) == (ba == 0));
            for (const AppVersion &c : versions) {
                if (a <= b && b <= c) {
                    FUZZ_CHECK(a <= c);
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    // The first line as a version of its own, against a few others.
    const QString firstLine = QString::fromUtf8(document.left(document.indexOf('\n')));
    QList<AppVersion> versions;
    for (const char *known : {"0", "1.0.0", "1.3", "1.3.0-beta.2", "1.3.0-beta.10", "1.3.0-1", "2"}) {
        versions.append(*AppVersion::parse(QString::fromLatin1(known)));
    }
    if (const std::optional<AppVersion> version = AppVersion::parse(firstLine)) {
        FUZZ_CHECK(version->text() == firstLine);
        FUZZ_CHECK(firstLine.size() <= AppVersion::maxLength);
        versions.append(*version);
    }

    std::optional<Appcast> feed;
    QString failure;
    try {
        feed = Appcast::parse(document);
    } catch (const Appcast::Error &error) {
        failure = error.reason();
        FUZZ_CHECK(!failure.isEmpty());
    }
    // The same answer the second time.
    try {
        const Appcast again = Appcast::parse(document);
        FUZZ_CHECK(feed && again.items == feed->items && again.refused.size() == feed->refused.size());
    } catch (const Appcast::Error &error) {
        FUZZ_CHECK(!feed && error.reason() == failure);
    }
    if (!feed) {
        checkOrder(versions);
        return 0;
    }
    for (const AppcastItem &item : feed->items) {
        FUZZ_CHECK(item.url.isValid() && item.url.scheme() == QLatin1String("https") &&
                   !item.url.host().isEmpty());
        FUZZ_CHECK(item.length >= 1 && item.length <= Appcast::maxDownloadSize);
        const std::optional<AppVersion> version = AppVersion::parse(item.version);
        FUZZ_CHECK(version.has_value());
        FUZZ_CHECK(!item.displayVersionString.isEmpty());
        FUZZ_CHECK(!item.signature || item.signature->size() == 64);
        if (versions.size() < 24) {
            versions.append(*version);
        }
    }
    for (const RefusedAppcastItem &refused : feed->refused) {
        FUZZ_CHECK(!refused.reason.isEmpty());
        FUZZ_CHECK(refused.version.isEmpty() || AppVersion::parse(refused.version).has_value());
    }
    checkOrder(versions);
    return 0;
}
