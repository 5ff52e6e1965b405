#include "Services/UpdateSignature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace UpdateSignature {

std::optional<QByteArray> publicKeyFromBase64(const QString &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != publicKeySize) {
        return std::nullopt;
    }
    return decoded.decoded;
}

bool verify(QByteArrayView publicKey, QByteArrayView signature, QByteArrayView message)
{
    if (publicKey.size() != publicKeySize || signature.size() != signatureSize) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.data()),
                                    static_cast<size_t>(publicKey.size())),
        &EVP_PKEY_free);
    if (!key) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Ed25519 signs the whole message in one pass; there is no streaming form.
    static const unsigned char nothing = 0;
    const auto *bytes =
        message.isEmpty() ? &nothing : reinterpret_cast<const unsigned char *>(message.data());
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                            static_cast<size_t>(signature.size()), bytes,
                            static_cast<size_t>(message.size())) == 1;
}

bool verifyFile(QByteArrayView publicKey, QByteArrayView signature, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = file.size();
    if (size == 0) {
        return verify(publicKey, signature, QByteArrayView());
    }
    // Mapped, not read: an archive may be large.
    uchar *mapped = file.map(0, size);
    if (mapped == nullptr) {
        return false;
    }
    const bool valid =
        verify(publicKey, signature, QByteArrayView(reinterpret_cast<const char *>(mapped), size));
    file.unmap(mapped);
    return valid;
}

} // namespace UpdateSignature
