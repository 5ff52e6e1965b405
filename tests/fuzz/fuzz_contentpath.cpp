// The content path of a provider's events: a path always finds the text that
// an object built along it holds, and on any object it gives either nothing or
// a text that the object holds.
#include "Services/CustomProviderCompletion.h"
#include "fuzzsupport.h"

#include <QJsonArray>
#include <QJsonDocument>

FUZZ_SETUP

namespace {

bool holdsText(const QJsonValue &value, const QString &text)
{
    if (value.isString()) {
        return value.toString() == text;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (holdsText(element, text)) {
                return true;
            }
        }
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (holdsText(it.value(), text)) {
                return true;
            }
        }
    }
    return false;
}

// A small index (an array element) when the piece reads as one the way the
// path does: an optional sign and decimal digits.
std::optional<qsizetype> smallIndex(const QString &piece)
{
    qsizetype start = (piece.startsWith(u'+') || piece.startsWith(u'-')) ? 1 : 0;
    if (piece.size() == start || piece.size() - start > 2) {
        return std::nullopt;
    }
    for (qsizetype i = start; i < piece.size(); ++i) {
        if (!piece[i].isDigit() || piece[i].unicode() > '9') {
            return std::nullopt;
        }
    }
    if (piece.startsWith(u'-')) {
        return std::nullopt;
    }
    return piece.mid(start).toLongLong();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::Input input(data, size);
    const QString path = QString::fromUtf8(input.piece());
    const QString text = QString::fromUtf8(input.piece());
    const QByteArray json = input.rest();

    // An object built along the path holds the text where the path ends.
    const QStringList pieces = path.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        QJsonValue built(text);
        for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
            if (const std::optional<qsizetype> index = smallIndex(pieces[i]); index && i > 0) {
                QJsonArray array;
                for (qsizetype k = 0; k < *index; ++k) {
                    array.append(QJsonValue(k));
                }
                array.append(built);
                built = array;
            } else {
                built = QJsonObject{{pieces[i], built}};
            }
        }
        if (built.isObject()) {
            FUZZ_CHECK(extractContent(built.toObject(), path) == std::optional<QString>(text));
        }
    }

    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isObject()) {
        const std::optional<QString> found = extractContent(document.object(), path);
        FUZZ_CHECK(!found || holdsText(document.object(), *found));
    }
    return 0;
}
