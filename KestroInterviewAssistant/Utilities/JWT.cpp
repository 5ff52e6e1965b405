#include "Utilities/JWT.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <QtNumeric>

#include <cmath>
#include <limits>

namespace JWT {

namespace {

QJsonObject decodePayload(const QString &piece)
{
    // Base64URL to standard Base64, padded to a whole number of quads.
    QByteArray base64 = piece.toUtf8();
    base64.replace('-', '+').replace('_', '/');
    if (const qsizetype r = base64.size() % 4; r != 0) {
        base64.append(4 - r, '=');
    }

    // Strict: any character outside the alphabet, or a length that no
    // padding can mend, fails instead of being skipped.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw Error(Error::Code::invalidPayload);
    }

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(decoded.decoded, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw Error(Error::Code::invalidPayload);
    }
    return document.object();
}

QDateTime fromSeconds(double seconds)
{
    // Clamped so that an absurd "exp" cannot overflow the conversion; such a
    // token simply never expires (or has long expired).
    const double millis = std::round(seconds * 1000.0);
    constexpr double limit = 0x1p63;
    qint64 ms = 0;
    if (millis >= limit) {
        ms = std::numeric_limits<qint64>::max();
    } else if (millis <= -limit) {
        ms = std::numeric_limits<qint64>::min();
    } else {
        ms = static_cast<qint64>(millis);
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

const char *Error::what() const noexcept
{
    return "unreadable JSON Web Token";
}

QDateTime expiry(const QString &token)
{
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3) {
        throw Error(Error::Code::malformed);
    }

    const QJsonObject payload = decodePayload(pieces.at(1));

    const QJsonValue exp = payload.value(QLatin1String("exp"));
    if (!exp.isDouble()) {
        throw Error(Error::Code::missingExp);
    }
    return fromSeconds(exp.toDouble());
}

qint64 millisecondsLeft(const QDateTime &expiry, const QDateTime &now)
{
    const qint64 end = expiry.toMSecsSinceEpoch();
    const qint64 start = now.toMSecsSinceEpoch();
    qint64 left = 0;
    if (qSubOverflow(end, start, &left)) {
        return end > start ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return left;
}

} // namespace JWT
