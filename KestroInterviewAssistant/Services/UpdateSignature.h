#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The Ed25519 signatures of update archives: the maker signs the archive's
// bytes with a private key that never leaves the maker; the program checks
// them with the public key in its information list before anything of the
// archive is used.
namespace UpdateSignature {

inline constexpr qsizetype publicKeySize = 32;
inline constexpr qsizetype signatureSize = 64;

// The raw key of its Base64 text; nothing when the text is not 32 bytes of
// Base64.
[[nodiscard]] std::optional<QByteArray> publicKeyFromBase64(const QString &text);

// True only when the signature is the key's signature of the message.
[[nodiscard]] bool verify(QByteArrayView publicKey, QByteArrayView signature, QByteArrayView message);

// The same for the whole content of a file; false when it cannot be read.
[[nodiscard]] bool verifyFile(QByteArrayView publicKey, QByteArrayView signature, const QString &path);

} // namespace UpdateSignature
