/*
 * Thin views through which the screens query the token economy, the family catalogue, the instance
 * store and the current setting. Each call goes to the service behind the view, and a missing
 * service gives zero, false, empty or null instead of a crash. The exhibit context starts from the
 * place of the setting manager on every call, so its answers follow setting changes. The economy
 * view lends out a single statistics view that it points at a new target on each request.
 */
#include "boot/ui/ScreenServicesBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/StoryDataReads.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/ExhibitRanks.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyVector.h"
#include "world/setting/InstanceDataStore.h"

// Zero means there are no statistics, so a caller that divides accumulated hearts by this step has
// to check it first. The star step below behaves the same way.
uint32_t SettingStatsView::GetHeartStep() const {
    return m_stats != nullptr ? m_stats->GetCurrentRank().HeartsPerStar() : 0u;
}

uint32_t SettingStatsView::GetHeartsAccumulated() const {
    return m_stats != nullptr ? m_stats->GetHeartCounter().GetAccumulated() : 0u;
}

uint32_t SettingStatsView::GetStarStep() const {
    return m_stats != nullptr ? m_stats->GetCurrentRank().StarsToNextRank() : 0u;
}

uint32_t SettingStatsView::GetStarsAccumulated() const {
    return m_stats != nullptr ? m_stats->GetStarCounter().GetAccumulated() : 0u;
}

// Index 0 is also the answer without statistics; GetRankCount returning 0 tells that case from the
// first rank.
int32_t SettingStatsView::GetCurrentRankIndex() const {
    return m_stats != nullptr ? m_stats->GetCurrentRank().index : 0;
}

int32_t SettingStatsView::GetRankCount() const {
    return m_stats != nullptr ? m_stats->GetRankCount() : 0;
}

// Walks the linked ranks from the first, index steps on, and refuses to go past the current one.
// If the current rank is third, index 2 takes two steps and returns its data, while index 3 finds
// rank equal to current on its third pass and returns null.
const IKRPropertyContainer* SettingStatsView::GetRankData(int32_t index) const {
    if (m_stats == nullptr || index < 0) {
        return nullptr;
    }
    const RankEntry* rank = &m_stats->GetFirstRank();
    const RankEntry* current = &m_stats->GetCurrentRank();
    for (int32_t i = 0; i < index; ++i) {
        // The comparison is by address, so it relies on the current rank being an entry of this
        // same list. The test on next ends the walk if the list runs out first.
        if (rank == current || rank->next == nullptr) {
            return nullptr;
        }
        rank = rank->next;
    }
    return rank->data.Get();
}

uint32_t EconomyScreenView::GetTokenBalance() {
    return m_economy != nullptr ? m_economy->GetTokenBalance() : 0u;
}

const IRankProgressView* EconomyScreenView::GetCurrentSettingStats() {
    if (m_economy == nullptr) {
        return nullptr;
    }
    // The returned pointer is to the shared m_view. Asking for another setting's statistics
    // afterwards changes what this pointer reads, so use one result before requesting the next.
    m_view.Reset(&m_economy->GetCurrentSettingStats());
    return &m_view;
}

const IRankProgressView* EconomyScreenView::GetSettingStats(const StringToken& setting) {
    if (m_economy == nullptr) {
        return nullptr;
    }
    m_view.Reset(&m_economy->GetSettingStats(setting));
    return &m_view;
}

// Without an economy the caller gets a default-constructed UnlockView.
UnlockView EconomyScreenView::FindUnlock(const StringToken& id) const {
    UnlockView view;
    if (m_economy != nullptr) {
        const UnlockEntry& entry = m_economy->GetUnlockRegistry().Find(id);
        view.unlocked = entry.IsUnlocked();
        view.cost = entry.GetCost();
        view.requirement = entry.GetRequirement();
    }
    return view;
}

bool EconomyScreenView::IsNew(const StringToken& id) const {
    return m_economy != nullptr && m_economy->GetNewItemTracker().IsNew(id);
}

void EconomyScreenView::FindNew(const StringToken& requirement,
                                std::vector<StringToken>& out) const {
    // Cleared before the check, so a missing economy gives an empty list and not the results of an
    // earlier call.
    out.clear();
    if (m_economy != nullptr) {
        m_economy->GetUnlockRegistry().FindNew(requirement, out);
    }
}

StringToken CatalogScreenView::GetCurrentFamily() {
    return m_catalog != nullptr ? m_catalog->GetCurrentFamily() : StringToken();
}

KRIntrusivePointer<IKRPropertyContainer>
CatalogScreenView::GetFamilyData(const StringToken& family) {
    return m_catalog != nullptr ? m_catalog->GetFamilyData(family) : nullptr;
}

void CatalogScreenView::LoadEconomyInventory(
    const StringToken& family, std::vector<KRIntrusivePointer<IKRPropertyContainer>>& out) {
    // Nothing is cleared here: without a catalogue, out comes back exactly as the caller passed
    // it.
    if (m_catalog != nullptr) {
        m_catalog->LoadEconomyInventory(family, out);
    }
}

void CatalogScreenView::GetAwardsTitle(const StringToken& family, KRUnicodeString& out) {
    // Emptied first so that a previous title cannot remain when there is no catalogue to write a
    // new one.
    out = KRUnicodeString();
    if (m_catalog != nullptr) {
        m_catalog->GetAwardsTitleText(family, out);
    }
}

void CatalogScreenView::AddNewChild(const StringToken& family) {
    if (m_catalog == nullptr) {
        return;
    }
    // The lookup may create the family's tracker, so this call can add one as well as count a
    // child; a null result is ignored.
    if (FamilyUnlockTracker* tracker = m_catalog->GetOrCreateFamilyTracker(family)) {
        tracker->AddNewChild();
    }
}

KRIntrusivePointer<IKRPropertyContainer>
StoreInstanceDirectory::GetInstanceData(const StringToken& name) {
    return m_store != nullptr ? m_store->GetInstanceData(name) : nullptr;
}

KRUnicodeString StoreInstanceDirectory::GetInstanceDisplayName(const StringToken& name) {
    return m_store != nullptr ? m_store->GetInstanceDisplayName(name) : KRUnicodeString();
}

// The manager, its content and the map can each be absent, and each is tested before the next
// step. Nothing is cached between calls.
IKRPropertyContainer* SettingExhibitContext::GetExhibitMap() {
    SettingManager* manager = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = manager != nullptr ? manager->GetSettingContent() : nullptr;
    return content != nullptr ? content->GetSettingMap() : nullptr;
}

bool SettingExhibitContext::IsNursery() {
    const IKRPropertyContainer* exhibit = GetExhibitMap();
    return exhibit != nullptr && story_data::IsNurseryExhibit(*exhibit);
}

KRIntrusivePointer<IKRPropertyContainer>
SettingExhibitContext::RequestExhibitResource(const StringToken& key) {
    const IKRPropertyContainer* exhibit = GetExhibitMap();
    const UnicodeStringToken path =
        exhibit != nullptr ? story_data::ReadPath(*exhibit, key) : UnicodeStringToken();
    // One test covers both a missing exhibit, which gave an empty path above, and an exhibit whose
    // path for this key reads empty.
    if (path.IsEmpty() || m_resources == nullptr) {
        return nullptr;
    }
    return m_resources->RequestPropertyMap(path, kResourceLoadSynchronous);
}

KRUnicodeString SettingExhibitContext::GetDisplayName() {
    const IKRPropertyContainer* exhibit = GetExhibitMap();
    static const StringToken displayKey("DisplayName");
    // Passed by address as the default, so it has to live until the result is dereferenced;
    // returning by value copies the text before this local goes.
    const KRUnicodeString none;
    return exhibit != nullptr ? *exhibit->GetValueOrDefault<KRUnicodeString>(displayKey, &none)
                              : none;
}

StringToken SettingExhibitContext::GetCurrentSettingName() {
    SettingManager* manager = m_settings != nullptr ? *m_settings : nullptr;
    const SettingContent* content = manager != nullptr ? manager->GetSettingContent() : nullptr;
    if (content == nullptr) {
        return StringToken();
    }
    // The instance name wins when there is one; otherwise the setting's ID stands for it. An empty
    // token is returned above when no content is loaded.
    return content->GetInstanceName().IsEmpty() ? content->GetSettingID()
                                                : content->GetInstanceName();
}

// The three views are created even over null services, so users of this struct can take their
// pointers without checking them.
ScreenServicesBoot::ScreenServicesBoot(TokenEconomy* economyService, AnimalFamilyCatalog* families,
                                       InstanceDataStore* store)
    : economy(std::make_unique<EconomyScreenView>(economyService)),
      catalog(std::make_unique<CatalogScreenView>(families)),
      instances(std::make_unique<StoreInstanceDirectory>(store)) {}

ScreenServicesBoot::~ScreenServicesBoot() = default;

// Built once on the first call and returned by reference. ScreenRegistryStep compares these
// strings literally, so a renamed entry would stay in its report even when the real service is
// present.
const std::vector<std::string>& ScreenServicesBoot::StandInNames() {
    static const std::vector<std::string> names{"DeveloperModeFlag", "PhotoAlbumCounts"};
    return names;
}
