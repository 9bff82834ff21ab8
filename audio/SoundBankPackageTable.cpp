/*
 * Keeps a list of bank aliases for each package and hands the whole list to the owning
 * SoundSystem; loading or removing a package that is not held does nothing.
 */
#include "audio/SoundBankPackageTable.h"

#include "audio/SoundSystem.h"

#include <algorithm>

void SoundBankPackageTable::Add(const StringToken& package, const StringToken& alias) {
    // Creates an empty list when the package is new.
    std::vector<StringToken>& aliases = m_packages[package];
    if (std::find(aliases.begin(), aliases.end(), alias) == aliases.end()) {
        aliases.push_back(alias);
    }
}

void SoundBankPackageTable::Load(const StringToken& package) {
    auto found = m_packages.find(package);
    if (found != m_packages.end()) {
        m_owner.PrecacheBanks(found->second);
    }
}

void SoundBankPackageTable::Remove(const StringToken& package) {
    auto found = m_packages.find(package);
    if (found != m_packages.end()) {
        // Must come before the erase, which destroys the list being passed.
        m_owner.UnloadBanks(found->second);
        m_packages.erase(found);
    }
}

const std::vector<StringToken>* SoundBankPackageTable::Find(const StringToken& package) const {
    auto found = m_packages.find(package);
    return found != m_packages.end() ? &found->second : nullptr;
}
