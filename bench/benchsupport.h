#pragma once

// What the benchmarks share.

#include "Platform/KeychainService.h"

#include <optional>

// A keychain that holds nothing: the benchmarks sign nobody in.
class NoKeychain final : public KeychainService
{
public:
    NoKeychain()
        : KeychainService(QStringLiteral("bench"))
    {}
    std::optional<QString> get(const QString &) const override { return std::nullopt; }
    void save(const QString &, const QString &) override {}
    bool remove(const QString &) override { return false; }
};
