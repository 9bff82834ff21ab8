#pragma once

#include "core/strings/StringToken.h"

#include <map>
#include <vector>

class SoundSystem;

// Package name to the bank aliases its sounds need: loading a package precaches them, removing
// it unloads them.
class SoundBankPackageTable {
public:
    explicit SoundBankPackageTable(SoundSystem& owner) : m_owner(owner) {}

    // An alias already held by the package is not added again.
    void Add(const StringToken& package, const StringToken& alias);
    void Load(const StringToken& package);
    void Remove(const StringToken& package);
    // Null when the package is not held.
    const std::vector<StringToken>* Find(const StringToken& package) const;

private:
    SoundSystem& m_owner;
    std::map<StringToken, std::vector<StringToken>> m_packages;
};
