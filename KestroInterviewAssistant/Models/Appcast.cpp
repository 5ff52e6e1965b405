#include "Models/Appcast.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <variant>

namespace {

// A number without its leading zeros ("007" is "7", "0" stays).
QString withoutLeadingZeros(const QString &digits)
{
    qsizetype start = 0;
    while (start + 1 < digits.size() && digits.at(start) == QLatin1Char('0')) {
        ++start;
    }
    return digits.mid(start);
}

bool isNumber(const QString &text)
{
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
}

// Two numbers without leading zeros, of any length.
std::weak_ordering compareNumbers(const QString &a, const QString &b)
{
    if (a.size() != b.size()) {
        return a.size() <=> b.size();
    }
    const int order = a.compare(b);
    return order < 0   ? std::weak_ordering::less
           : order > 0 ? std::weak_ordering::greater
                       : std::weak_ordering::equivalent;
}

std::weak_ordering compareIdentifiers(const QString &a, const QString &b)
{
    const bool aNumber = isNumber(a);
    const bool bNumber = isNumber(b);
    if (aNumber && bNumber) {
        return compareNumbers(withoutLeadingZeros(a), withoutLeadingZeros(b));
    }
    if (aNumber != bNumber) {
        return aNumber ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    const int order = a.compare(b, Qt::CaseSensitive);
    return order < 0   ? std::weak_ordering::less
           : order > 0 ? std::weak_ordering::greater
                       : std::weak_ordering::equivalent;
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

std::optional<AppVersion> AppVersion::parse(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]+(?:\.[0-9]+)*)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"));
    if (text.size() > maxLength) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    AppVersion version;
    version.m_text = text;
    for (const QString &component : match.captured(1).split(QLatin1Char('.'))) {
        version.m_release.append(withoutLeadingZeros(component));
    }
    // Trailing zeros say nothing: "1.3.0" is "1.3".
    while (version.m_release.size() > 1 && version.m_release.last() == QLatin1String("0")) {
        version.m_release.removeLast();
    }
    if (match.hasCaptured(2)) {
        version.m_preRelease = match.captured(2).split(QLatin1Char('.'));
    }
    return version;
}

std::weak_ordering operator<=>(const AppVersion &a, const AppVersion &b)
{
    const qsizetype components = std::max(a.m_release.size(), b.m_release.size());
    for (qsizetype i = 0; i < components; ++i) {
        const QString left = i < a.m_release.size() ? a.m_release.at(i) : QStringLiteral("0");
        const QString right = i < b.m_release.size() ? b.m_release.at(i) : QStringLiteral("0");
        if (const std::weak_ordering order = compareNumbers(left, right); order != 0) {
            return order;
        }
    }
    // A pre-release comes before its release.
    if (a.m_preRelease.isEmpty() != b.m_preRelease.isEmpty()) {
        return a.m_preRelease.isEmpty() ? std::weak_ordering::greater : std::weak_ordering::less;
    }
    const qsizetype shared = std::min(a.m_preRelease.size(), b.m_preRelease.size());
    for (qsizetype i = 0; i < shared; ++i) {
        if (const std::weak_ordering order = compareIdentifiers(a.m_preRelease.at(i), b.m_preRelease.at(i));
            order != 0) {
            return order;
        }
    }
    return a.m_preRelease.size() <=> b.m_preRelease.size();
}

Appcast::Error::Error(QString reason)
    : m_reason(std::move(reason))
    , m_utf8(m_reason.toUtf8())
{}

namespace {

struct RawItem
{
    QString title;
    QString version;
    QString displayVersion;
    QString notes;
    bool hasEnclosure = false;
    QString url;
    QString length;
    QString signature;
    QString architecture;
};

bool isOwn(const QXmlStreamReader &xml, QLatin1StringView name)
{
    return xml.namespaceUri() == Appcast::xmlNamespace && xml.name() == name;
}

bool isPlain(const QXmlStreamReader &xml, QLatin1StringView name)
{
    return xml.namespaceUri().isEmpty() && xml.name() == name;
}

RawItem readItem(QXmlStreamReader &xml)
{
    RawItem item;
    while (xml.readNextStartElement()) {
        if (isPlain(xml, QLatin1StringView("title"))) {
            item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isPlain(xml, QLatin1StringView("description"))) {
            item.notes = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isOwn(xml, QLatin1StringView("version"))) {
            item.version = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isOwn(xml, QLatin1StringView("displayVersion"))) {
            item.displayVersion = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isPlain(xml, QLatin1StringView("enclosure")) && !item.hasEnclosure) {
            // The first enclosure is the release's archive.
            const QXmlStreamAttributes attributes = xml.attributes();
            item.hasEnclosure = true;
            item.url = attributes.value(QLatin1StringView("url")).toString().trimmed();
            item.length = attributes.value(QLatin1StringView("length")).toString().trimmed();
            item.signature = attributes.value(Appcast::xmlNamespace, QLatin1StringView("edSignature"))
                                 .toString()
                                 .trimmed();
            item.architecture =
                attributes.value(Appcast::xmlNamespace, QLatin1StringView("arch")).toString().trimmed();
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    return item;
}

// The item as the program uses it, or why it cannot.
std::variant<AppcastItem, RefusedAppcastItem> check(const RawItem &raw)
{
    const std::optional<AppVersion> version = AppVersion::parse(raw.version);
    if (!version) {
        return RefusedAppcastItem{QString(), QStringLiteral("it has no valid version")};
    }
    if (!raw.hasEnclosure) {
        return RefusedAppcastItem{raw.version, QStringLiteral("it has no download")};
    }
    const QUrl url(raw.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return RefusedAppcastItem{raw.version,
                                  QStringLiteral("its download address is not an https address")};
    }
    bool numeric = false;
    const qint64 length = raw.length.toLongLong(&numeric);
    if (!numeric || length < 1 || length > Appcast::maxDownloadSize) {
        return RefusedAppcastItem{raw.version, QStringLiteral("its download has no valid length")};
    }
    AppcastItem item;
    item.title = raw.title;
    item.version = raw.version;
    item.displayVersionString = nonEmpty(raw.displayVersion).value_or(raw.version);
    item.notes = raw.notes;
    item.url = url;
    item.length = length;
    item.architecture = raw.architecture;
    const auto decoded =
        QByteArray::fromBase64Encoding(raw.signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!raw.signature.isEmpty() && decoded && decoded.decoded.size() == 64) {
        item.signature = decoded.decoded;
    }
    return item;
}

} // namespace

Appcast Appcast::parse(const QByteArray &document)
{
    if (document.size() > maxFeedSize) {
        throw Error(QStringLiteral("the feed is larger than %1 bytes").arg(maxFeedSize));
    }
    QXmlStreamReader xml(document);
    const auto nextToken = [&xml] {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            // Nothing in a feed needs one, and its entities could make a small
            // document expand without bound.
            throw Error(QStringLiteral("the feed carries a document type declaration"));
        }
        return token;
    };
    while (!xml.atEnd() && nextToken() != QXmlStreamReader::StartElement) {
    }
    if (xml.hasError() && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError &&
        xml.tokenType() != QXmlStreamReader::StartElement) {
        throw Error(QStringLiteral("the feed is empty"));
    }
    Appcast feed;
    bool sawChannel = false;
    if (!xml.hasError()) {
        if (!isPlain(xml, QLatin1StringView("rss"))) {
            throw Error(QStringLiteral("the feed is not an RSS document"));
        }
        while (xml.readNextStartElement()) {
            if (!isPlain(xml, QLatin1StringView("channel")) || sawChannel) {
                xml.skipCurrentElement();
                continue;
            }
            sawChannel = true;
            while (xml.readNextStartElement()) {
                if (!isPlain(xml, QLatin1StringView("item"))) {
                    xml.skipCurrentElement();
                    continue;
                }
                std::visit(
                    [&feed](auto &&value) {
                        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, AppcastItem>) {
                            feed.items.append(value);
                        } else {
                            feed.refused.append(value);
                        }
                    },
                    check(readItem(xml)));
            }
        }
        // Read to the end: a document that breaks off later is no feed either.
        while (!xml.atEnd()) {
            nextToken();
        }
    }
    if (xml.hasError()) {
        throw Error(QStringLiteral("%1 (line %2, column %3)")
                        .arg(xml.errorString())
                        .arg(xml.lineNumber())
                        .arg(xml.columnNumber()));
    }
    if (!sawChannel) {
        throw Error(QStringLiteral("the feed has no channel"));
    }
    return feed;
}
