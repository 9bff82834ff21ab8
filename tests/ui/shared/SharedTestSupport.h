/*
 * Supplies the economy, ranks, unlocks, task titles and family catalog that the shared screen
 * objects read. Tests fill the public fields directly and hand over the address of a double; the
 * getters answer from those fields at the time of the call, so a test can change them between
 * steps. Lookups go by the text of a token, and an unknown one gives null, false or a default
 * entry.
 */
#pragma once

// Doubles of the progress the shared screen objects read.
#include "properties/KRPropertyMap.h"
#include "ui/ScreenProgressServices.h"

#include <map>
#include <string>
#include <vector>

namespace shared_test {

// A rank chain of the test's: one data map per rank, counters set by hand.
class Ranks final : public IRankProgressView {
public:
    // The counters are independent of the rank maps: AddRank(3, 10) does not make heartStep 10, so
    // a test that needs the two to agree sets both.
    uint32_t GetHeartStep() const override { return heartStep; }
    uint32_t GetHeartsAccumulated() const override { return hearts; }
    uint32_t GetStarStep() const override { return starStep; }
    uint32_t GetStarsAccumulated() const override { return stars; }
    int32_t GetCurrentRankIndex() const override { return current; }
    int32_t GetRankCount() const override { return static_cast<int32_t>(data.size()); }
    const IKRPropertyContainer* GetRankData(int32_t index) const override {
        // Ranks past the current one answer null although they exist: with five ranks and current
        // 3, index 4 gives null while GetRankCount still says 5.
        return index >= 0 && index <= current && index < static_cast<int32_t>(data.size())
                   ? data[static_cast<size_t>(index)].Get()
                   : nullptr;
    }
    // A rank with the given keys; a negative value leaves its key out.
    void AddRank(int32_t starsToNext, int32_t heartsPerStar, const char* title = nullptr) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (starsToNext >= 0) {
            KRPropertyMap::SetInt(*map, StringToken("StarsToNextRank"), starsToNext);
        }
        if (heartsPerStar >= 0) {
            KRPropertyMap::SetInt(*map, StringToken("HeartsPerStar"), heartsPerStar);
        }
        if (title != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("TitleLocID"), StringToken(title));
        }
        // A rank's index is the order in which it was added, from 0.
        data.push_back(map);
    }

    uint32_t heartStep = 1, hearts = 0, starStep = 0, stars = 0;
    int32_t current = 0;
    std::vector<KRIntrusivePointer<KRPropertyMap>> data;
};

class Economy final : public IHeaderEconomy {
public:
    uint32_t GetTokenBalance() override { return balance; }
    const IRankProgressView* GetCurrentSettingStats() override { return current; }
    const IRankProgressView* GetSettingStats(const StringToken& setting) override {
        const auto it = bySetting.find(setting.CStr());
        return it != bySetting.end() ? it->second : nullptr;
    }
    uint32_t balance = 0;
    // Borrowed, like the pointers in bySetting: the ranks must outlive their use here.
    const IRankProgressView* current = nullptr;
    std::map<std::string, const IRankProgressView*> bySetting;
};

// Unlocks by id: a missing id answers the unknown entry.
class Unlocks final : public IUnlockState {
public:
    UnlockView FindUnlock(const StringToken& id) const override {
        const auto it = entries.find(id.CStr());
        return it != entries.end() ? it->second : UnlockView();
    }
    // Having the id in the map is what counts; the stored bool is not read.
    bool IsNew(const StringToken& id) const override { return newIds.count(id.CStr()) != 0; }
    void Add(const char* id, bool unlocked, uint32_t cost, const char* requirement = "") {
        UnlockView view;
        view.unlocked = unlocked;
        view.cost = cost;
        view.requirement = StringToken(requirement);
        // Adding an id again replaces its entry.
        entries[id] = view;
    }
    std::map<std::string, UnlockView> entries;
    std::map<std::string, bool> newIds;
};

class Tasks final : public ITaskTitleLookup {
public:
    bool FindTaskTitle(const StringToken& task, StringToken& title) const override {
        const auto it = titles.find(task.CStr());
        if (it == titles.end()) {
            // title keeps its old value here, so a caller must go by the result.
            return false;
        }
        title = StringToken(it->second.c_str());
        return true;
    }
    std::map<std::string, std::string> titles;
};

// One family catalog of the test's: data maps and inventories by family.
class Catalog final : public IScreenFamilyCatalog {
public:
    StringToken GetCurrentFamily() override { return current; }
    KRIntrusivePointer<IKRPropertyContainer> GetFamilyData(const StringToken& family) override {
        const auto it = data.find(family.CStr());
        // Wraps the stored object again under the interface type, so the caller gets the catalog's
        // own map, not a copy.
        return it != data.end() ? KRIntrusivePointer<IKRPropertyContainer>(it->second.Get())
                                : nullptr;
    }
    void LoadEconomyInventory(const StringToken& family,
                              std::vector<KRIntrusivePointer<IKRPropertyContainer>>& out) override {
        // Entries are appended and out is not cleared; an unknown family adds nothing.
        const auto it = inventories.find(family.CStr());
        if (it != inventories.end()) {
            for (const auto& inventory : it->second) {
                out.emplace_back(inventory.Get());
            }
        }
    }
    // Repeats are kept, which lets a test count the calls.
    void AddNewChild(const StringToken& family) override { newChildren.push_back(family.CStr()); }

    // Left as built, it means that no family is chosen, a state the header test starts from.
    StringToken current;
    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> data;
    std::map<std::string, std::vector<KRIntrusivePointer<KRPropertyMap>>> inventories;
    std::vector<std::string> newChildren;
};

} // namespace shared_test
