// The links that reach the program: a "kestro://interview/<id>" link and the
// message a later start hands to the running one. An identifier is taken
// only from a link whose scheme and host are written exactly so; it is never
// empty nor "interview", comes from the link's last path component, and is
// the same however often the link is read. A message is decoded only when
// every link in it is a kestro link without control characters, or it names
// one shortcut's action by its raw value and nothing else, and it encodes
// again to what decodes the same.
#include "App/SingleInstance.h"
#include "Models/ShortcutModels.h"
#include "Utilities/DeepLink.h"
#include "fuzzsupport.h"

#include <QUrl>

FUZZ_SETUP

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString link = QString::fromUtf8(bytes);

    const std::optional<QString> id = DeepLink::interviewId(link);
    FUZZ_CHECK(DeepLink::interviewId(link) == id);
    if (id) {
        FUZZ_CHECK(link.startsWith(QLatin1String("kestro://")));
        FUZZ_CHECK(!id->isEmpty() && *id != QLatin1String("interview"));
        FUZZ_CHECK(QUrl(link, QUrl::StrictMode).isValid());
        // Made from the link's own path: its percent-encoded form is there.
        const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(*id));
        FUZZ_CHECK(link.contains(*id) || QUrl::fromPercentEncoding(link.toUtf8()).contains(*id) ||
                   link.contains(encoded, Qt::CaseInsensitive));
        // A link built around the identifier gives it back.
        FUZZ_CHECK(DeepLink::interviewId(QStringLiteral("kestro://interview/") + encoded) == id);
    }

    const std::optional<SingleInstance::Message> message = SingleInstance::decode(bytes);
    if (message) {
        FUZZ_CHECK(bytes.size() <= SingleInstance::maxMessageSize);
        if (!message->shortcut.isEmpty()) {
            FUZZ_CHECK(message->urls.isEmpty());
            FUZZ_CHECK(fromRawValue<ShortcutAction>(message->shortcut).has_value());
        }
        for (const QString &url : message->urls) {
            FUZZ_CHECK(url.startsWith(QLatin1String("kestro:"), Qt::CaseInsensitive));
            for (const QChar c : url) {
                FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f);
            }
        }
        FUZZ_CHECK(SingleInstance::decode(SingleInstance::encode(*message)) == message);
    }
    return 0;
}
