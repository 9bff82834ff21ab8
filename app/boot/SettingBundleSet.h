#pragma once

#include "app/flow/SettingServices.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <vector>

class ISettingResources;
class KRMessageManager;

// The package names of the current setting, asked of the resource system by message: the
// setting's "PackfileList", then the packages its saved entity instances name, each name once.
// Every "SettingBundleLoaded" (whatever package it names) lets the setting change go on.
class SettingBundleSet final : public ISettingBundleSet, public KRUListener {
public:
    // Neither is owned; both outlive the set. resources lets expired resources go between
    // two packages.
    SettingBundleSet(KRMessageManager* messages, ISettingResources* resources);
    ~SettingBundleSet() override;
    SettingBundleSet(const SettingBundleSet&) = delete;
    SettingBundleSet& operator=(const SettingBundleSet&) = delete;

    void SetLoadCallback(ISettingLoadCallback* callback) override { m_callback = callback; }
    void RemoveAll() override;
    void Collect(const IKRPropertyContainer& setting, const KRPropertyVector* saved) override;
    bool AddAll() override;
    void OnMessage(KRMessage* message) override;

    const std::vector<UnicodeStringToken>& GetNames() const { return m_names; }

private:
    void CollectList(const KRPropertyVector* list);

    ISettingResources* m_resources;
    ISettingLoadCallback* m_callback = nullptr;
    std::vector<UnicodeStringToken> m_names;
};
