// Identity-service records: every answer body decodes to the same record
// each time or fails with DecodingError, never anything else; a token answer
// carries its "jwt" text as it is.
#include "Models/ClerkModels.h"
#include "fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonObject>

FUZZ_SETUP

namespace {

template <typename T>
std::optional<T> decode(const QByteArray &body)
{
    try {
        std::optional<T> first = T::fromJsonData(body);
        FUZZ_CHECK(T::fromJsonData(body) == *first);
        return first;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    (void)decode<ClerkEnvelope<ClerkSignIn>>(body);
    (void)decode<ClerkEnvelope<ClerkClientResource>>(body);
    (void)decode<ClerkAPIError>(body);

    if (const std::optional<ClerkTokenResponse> token = decode<ClerkTokenResponse>(body)) {
        const QJsonValue jwt = QJsonDocument::fromJson(body).object().value(QStringLiteral("jwt"));
        FUZZ_CHECK(jwt.isString() && jwt.toString() == token->jwt);
    }
    return 0;
}
