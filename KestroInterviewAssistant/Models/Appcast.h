#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <compare>
#include <exception>
#include <optional>

// A release version as the program and its update feed write it: numeric
// components separated by dots ("1.3", "1.3.0"), then optionally a
// pre-release after a hyphen ("1.4.0-beta.2") and build information after a
// plus, which does not take part in the order. Missing components count as
// zero, so "1.3" and "1.3.0" are the same release; a pre-release comes before
// its release; pre-release identifiers compare one by one, numbers by value,
// other identifiers as ASCII text, numbers before text, and a shorter list
// first when one list begins the other.
class AppVersion
{
public:
    static constexpr qsizetype maxLength = 64;

    // Nothing for a text that is not such a version (or longer than maxLength).
    [[nodiscard]] static std::optional<AppVersion> parse(const QString &text);

    [[nodiscard]] const QString &text() const { return m_text; }

    // Weak: "1.3" and "1.3.0+7" are the same release, written differently.
    friend std::weak_ordering operator<=>(const AppVersion &a, const AppVersion &b);
    friend bool operator==(const AppVersion &a, const AppVersion &b) { return (a <=> b) == 0; }

private:
    QString m_text;
    QStringList m_release;    // digits, without leading zeros
    QStringList m_preRelease; // empty for a release
};

// One release the update feed offers: an RSS item with the program's own
// elements (see Appcast).
struct AppcastItem
{
    QString title;
    // The version compared with the running program's.
    QString version;
    // The version to show; the compared one when the item names none.
    QString displayVersionString;
    // Plain text, possibly empty; never interpreted as markup.
    QString notes;
    // The archive: always an https address.
    QUrl url;
    qint64 length = 0;
    // The Ed25519 signature of the archive; nothing when the item carries
    // none or one that is not 64 bytes of Base64.
    std::optional<QByteArray> signature;
    // The processor the release is built for ("x86_64", "arm64"); empty for
    // any.
    QString architecture;

    friend bool operator==(const AppcastItem &, const AppcastItem &) = default;
};

// An item the feed offers but that cannot be used, and why.
struct RefusedAppcastItem
{
    // Empty when the item has no usable version.
    QString version;
    QString reason;
};

// The update feed: RSS 2.0 whose channel lists one item per release.
//
//   <rss version="2.0" xmlns:kv="https://kestro.example/xmlns/update">
//     <channel>
//       <item>
//         <title>Kestro Vettora 1.3</title>
//         <kv:version>1.3.0</kv:version>
//         <kv:displayVersion>1.3</kv:displayVersion>        (optional)
//         <description>Plain-text release notes</description> (optional)
//         <enclosure url="https://…/kestro-vettora-1.3.0.tar.gz" length="1234"
//                    type="application/gzip" kv:edSignature="…Base64…"
//                    kv:arch="x86_64"/>                        (kv:arch optional)
//       </item>
//     </channel>
//   </rss>
//
// An item without a valid version, without an enclosure whose address is
// https, or without a length from 1 byte to maxDownloadSize is refused and
// noted; the others are the feed's items, in feed order.
struct Appcast
{
    static inline const QString xmlNamespace = QStringLiteral("https://kestro.example/xmlns/update");
    static constexpr qint64 maxFeedSize = 1024 * 1024;
    static constexpr qint64 maxDownloadSize = qint64(1024) * 1024 * 1024;

    // Why a feed cannot be read.
    class Error : public std::exception
    {
    public:
        explicit Error(QString reason);
        [[nodiscard]] const QString &reason() const noexcept { return m_reason; }
        [[nodiscard]] const char *what() const noexcept override { return m_utf8.constData(); }

    private:
        QString m_reason;
        QByteArray m_utf8;
    };

    QList<AppcastItem> items;
    QList<RefusedAppcastItem> refused;

    // Throws Error for a document that is not well-formed XML, carries a
    // document type declaration, is larger than maxFeedSize or is no RSS
    // document with a channel.
    [[nodiscard]] static Appcast parse(const QByteArray &document);
};
