// The URI of the desktop portal's screenshot file, which the program reads and
// then removes. Only a "file:" URI of this machine (no host, or "localhost")
// with an absolute path and no NUL gives a path, always the same one; and the
// path of a file URI made from an accepted path is that path again.
#include "Utilities/LocalFileURI.h"
#include "fuzzsupport.h"

#include <QUrl>

#include <algorithm>

FUZZ_SETUP

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString uri = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const std::optional<QString> path = LocalFileURI::path(uri);
    FUZZ_CHECK(LocalFileURI::path(uri) == path);
    if (path) {
        FUZZ_CHECK(uri.trimmed().startsWith(QLatin1String("file:"), Qt::CaseInsensitive));
        FUZZ_CHECK(path->startsWith(u'/'));
        FUZZ_CHECK(!path->contains(QChar(0)));
        const QUrl url(uri, QUrl::StrictMode);
        FUZZ_CHECK(url.host().isEmpty() ||
                   url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0);
        // "//name/..." is a local path here, but a file URI made of it names a
        // host; and Qt's QUrl does not carry Unicode noncharacters (U+FDD0 to
        // U+FDEF, U+FFFE and U+FFFF of every plane) through a URI it makes.
        const QList<uint> characters = path->toUcs4();
        const bool nonCharacter = std::any_of(characters.begin(), characters.end(),
                                              [](uint c) { return QChar::isNonCharacter(c); });
        if (!path->startsWith(QLatin1String("//")) && !nonCharacter) {
            FUZZ_CHECK(LocalFileURI::path(QUrl::fromLocalFile(*path).toString(QUrl::FullyEncoded)) == path);
        }
    }
    return 0;
}
