#include "Services/ClerkConfig.h"

#include "Services/BundleInfo.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

struct KeyPrefix
{
    QLatin1StringView prefix;
    bool isDevelopment;
};

// The identity service's published prefixes of development and production
// publishable keys. Neither begins the other, so at most one matches.
constexpr std::array<KeyPrefix, 2> prefixes{
    KeyPrefix{QLatin1StringView("pk_test_"), true},
    KeyPrefix{QLatin1StringView("pk_live_"), false},
};

using Code = ClerkConfig::Error::Code;

} // namespace

const char *ClerkConfig::Error::what() const noexcept
{
    for (const auto &[code, text] : RawValues<Code>::table) {
        if (code == this->code()) {
            return text;
        }
    }
    return "unknown";
}

ClerkConfig::ClerkConfig(const QString &publishableKey)
{
    const KeyPrefix *matched = nullptr;
    for (const KeyPrefix &row : prefixes) {
        if (publishableKey.startsWith(row.prefix, Qt::CaseSensitive)) {
            matched = &row;
            break;
        }
    }
    if (matched == nullptr) {
        throw Error(Code::missingPrefix);
    }

    QString remainder = publishableKey.mid(matched->prefix.size());
    remainder.append(QString((4 - remainder.size() % 4) % 4, QLatin1Char('=')));
    // Only the standard alphabet: anything outside it (blanks, line breaks,
    // the URL-safe "-" and "_") fails the decoding, which the strict mode
    // checks. Non-Latin-1 characters cannot be Base64 either.
    bool latin1 = true;
    for (const QChar c : remainder) {
        latin1 = latin1 && c.unicode() < 0x80;
    }
    if (!latin1) {
        throw Error(Code::invalidBase64);
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(remainder.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw Error(Code::invalidBase64);
    }

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(decoded.decoded);
    if (utf8.hasError()) {
        throw Error(Code::invalidBase64);
    }
    if (!text.endsWith(QLatin1Char('$'))) {
        throw Error(Code::missingTrailingDollar);
    }
    const QString host = text.chopped(1);

    // A host that the parser reads differently (a port, a path, upper case,
    // anything it rewrites) does not name the Frontend API host.
    const QUrl url(QStringLiteral("https://") + host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.host() != host) {
        throw Error(Code::invalidHost);
    }

    m_publishableKey = publishableKey;
    m_frontendAPIURL = url;
    m_isDevelopment = matched->isDevelopment;
}

ClerkConfig ClerkConfig::fromBundle(const BundleInfo &bundle)
{
    const std::optional<QString> key = bundle.string(BundleKeys::clerkPublishableKey);
    if (!key || key->isEmpty()) {
        throw Error(Code::missingBundleKey);
    }
    return ClerkConfig(*key);
}
