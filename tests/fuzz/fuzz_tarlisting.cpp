// The lines of tar's listing of an update archive. A line that is read
// yields a name, and the line ends with it, or for a link with the name, the
// separator and the target; a file's size is what its column says, nothing
// else has one; the same line reads the same twice.
#include "Utilities/TarListing.h"
#include "fuzzsupport.h"

FUZZ_SETUP

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<TarListingEntry> entry = TarListing::parseLine(line);
    FUZZ_CHECK(entry == TarListing::parseLine(line));
    if (!entry) {
        return 0;
    }
    FUZZ_CHECK(!entry->name.isEmpty());
    FUZZ_CHECK(line.startsWith(entry->type));
    FUZZ_CHECK(entry->size >= 0);
    FUZZ_CHECK(entry->type == QLatin1Char('-') || entry->size == 0);
    if (entry->type == QLatin1Char('h')) {
        FUZZ_CHECK(line.endsWith(entry->name + QStringLiteral(" link to ") + entry->linkTarget));
        FUZZ_CHECK(!entry->name.contains(QStringLiteral(" link to ")));
    } else if (entry->type == QLatin1Char('l')) {
        FUZZ_CHECK(line.endsWith(entry->name + QStringLiteral(" -> ") + entry->linkTarget));
        FUZZ_CHECK(!entry->name.contains(QStringLiteral(" -> ")));
    } else {
        FUZZ_CHECK(entry->linkTarget.isEmpty());
        FUZZ_CHECK(line.endsWith(entry->name));
    }
    return 0;
}
