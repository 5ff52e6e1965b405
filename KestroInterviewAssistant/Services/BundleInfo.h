#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The program's information list: Info.json, written by the build beside the
// executable. It carries the version, the build number, the identity
// service's publishable key and the addresses a build for users sets.
class BundleInfo
{
public:
    BundleInfo() = default;
    explicit BundleInfo(QJsonObject values)
        : m_values(std::move(values))
    {}

    // Info.json beside the running executable.
    [[nodiscard]] static BundleInfo main();
    // The file at the path; a file that is missing or whose top level is not
    // a JSON object gives an empty list, so every lookup finds nothing.
    [[nodiscard]] static BundleInfo fromFile(const QString &path);

    // The value under the key; undefined when the key is absent.
    [[nodiscard]] QJsonValue value(const QString &key) const { return m_values.value(key); }
    // The value when it is a text.
    [[nodiscard]] std::optional<QString> string(const QString &key) const;

private:
    QJsonObject m_values;
};

namespace BundleKeys {
inline const QString shortVersion = QStringLiteral("CFBundleShortVersionString");
inline const QString version = QStringLiteral("CFBundleVersion");
inline const QString clerkPublishableKey = QStringLiteral("CLERK_PUBLISHABLE_KEY");
inline const QString platformURL = QStringLiteral("KESTRO_PLATFORM_URL");
inline const QString apiBaseURL = QStringLiteral("KESTRO_API_BASE_URL");
inline const QString updateServerURL = QStringLiteral("KESTRO_UPDATE_SERVER_URL");
// The Base64 of the 32-byte Ed25519 key that update archives are signed for.
inline const QString updatePublicKey = QStringLiteral("KESTRO_UPDATE_PUBLIC_KEY");
inline const QString onboardingVideoURL = QStringLiteral("KESTRO_ONBOARDING_VIDEO_URL");
} // namespace BundleKeys
