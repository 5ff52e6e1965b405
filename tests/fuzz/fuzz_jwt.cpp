// JWT expiry: only the reader's own error comes out, and the time left is the
// exact difference, stopped at the ends of the 64-bit range.
#include "Utilities/JWT.h"
#include "fuzzsupport.h"

#include <QStringList>

#include <limits>

FUZZ_SETUP

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const auto nowMsecs = input.number<qint64>();
    const QByteArray rest = input.rest();
    const QString token = QString::fromUtf8(rest);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMsecs, Qt::UTC);
    try {
        const QDateTime expiry = JWT::expiry(token);
        FUZZ_CHECK(token.split(QLatin1Char('.'), Qt::SkipEmptyParts).size() == 3);
        FUZZ_CHECK(expiry.isValid());
        FUZZ_CHECK(expiry.timeSpec() == Qt::UTC);

        const __int128 exact = static_cast<__int128>(expiry.toMSecsSinceEpoch()) - nowMsecs;
        __int128 saturated = exact;
        saturated = std::min<__int128>(saturated, std::numeric_limits<qint64>::max());
        saturated = std::max<__int128>(saturated, std::numeric_limits<qint64>::min());
        FUZZ_CHECK(JWT::millisecondsLeft(expiry, now) == static_cast<qint64>(saturated));
    } catch (const JWT::Error &) {
    }
    return 0;
}
