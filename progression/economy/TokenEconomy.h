#pragma once

#include "core/refs/TokenSortedMap.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "progression/economy/ExhibitRanks.h"
#include "progression/economy/NewItemTracker.h"
#include "progression/economy/UnlockRegistry.h"

#include <cstdint>
#include <memory>
#include <vector>

class AnimalFamilyCatalog;
class IKRPropertyContainer;
class IResourceRequester;
class TokenConstants;

// An unsigned count saved under a key of its own.
class SavedCounter {
public:
    SavedCounter(const StringToken& key, uint32_t defaultValue)
        : m_value(defaultValue), m_default(defaultValue), m_key(key) {}

    // Saves before version 4 give the default; later ones the saved value, 0 when absent.
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;
    void Add(uint32_t amount) { m_value += amount; }
    // False, and nothing changes, when the value is below the amount.
    bool Subtract(uint32_t amount);
    void LimitTo(uint32_t most) { m_value = m_value > most ? most : m_value; }
    uint32_t GetValue() const { return m_value; }

private:
    uint32_t m_value;
    uint32_t m_default;
    StringToken m_key;
};

// The player's tokens, marked new ("TokenUnlock") from an earning until the next spending.
class TokenBalance {
public:
    TokenBalance(NewItemTracker* newItems, const StringToken& itemId, const StringToken& key,
                 uint32_t defaultValue)
        : m_newItems(newItems), m_itemId(itemId), m_counter(key, defaultValue) {}

    void Add(uint32_t amount);
    // Clears the new mark whether or not there was enough.
    bool Spend(uint32_t amount);
    uint32_t GetValue() const { return m_counter.GetValue(); }
    bool IsMarked() const { return m_marked; }

    // The mark follows the new-item tracker, which loads first.
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const { m_counter.Save(map); }
    void LimitTo(uint32_t most) { m_counter.LimitTo(most); }

private:
    NewItemTracker* m_newItems;
    StringToken m_itemId;
    SavedCounter m_counter;
    bool m_marked = false;
};

// Visits the statistics of every setting's progress.
class ISettingStatsVisitor {
public:
    virtual void Visit(const StringToken& setting, const ISettingStats& stats) = 0;

protected:
    ~ISettingStatsVisitor() = default;
};

// Turns the hearts that care earns into tokens and exhibit progress, keeps the token balance,
// spends it on unlockables and families, and tells the interface when the balance reaches the
// price of a playset or a family. Owns the exhibits' progress, the unlock registry and the new
// items.
class TokenEconomy final : public KRUListener {
public:
    static constexpr uint32_t kMaxBalance = 9999;
    static constexpr uint32_t kMaxHearts = 99999;

    // None is owned; all outlive the economy. Reads the rank table and the unlock data.
    TokenEconomy(KRMessageManager* messages, IResourceRequester* resources,
                 AnimalFamilyCatalog* catalog, const TokenConstants* constants);
    ~TokenEconomy() override;

    uint32_t GetTokenBalance() const { return m_balance.GetValue(); }
    const TokenBalance& GetBalance() const { return m_balance; }
    // True when already unlocked; false when the balance is short; otherwise unlocks (and
    // announces) the entry and pays its cost.
    bool TryUnlock(const StringToken& id);
    // TryUnlock, then the release of everything that the entry is the requirement of.
    bool UnlockAndReleaseGroup(const StringToken& id);
    // With pay, false when the family's price is above the balance; else unlocks and pays.
    bool UnlockFamily(const StringToken& family, bool pay);
    void UnlockEverything();

    SettingProgress& GetSettingProgress(const StringToken& setting);
    SettingProgress& GetCurrentSettingProgress() { return GetSettingProgress(m_currentSetting); }
    const ISettingStats& GetSettingStats(const StringToken& setting) {
        return GetSettingProgress(setting);
    }
    const ISettingStats& GetCurrentSettingStats() { return GetCurrentSettingProgress(); }
    void ForEachSettingStats(ISettingStatsVisitor& visitor) const;
    const StringToken& GetCurrentSetting() const { return m_currentSetting; }
    bool IsInChallenge() const { return m_inChallenge; }

    UnlockRegistry& GetUnlockRegistry() { return m_registry; }
    NewItemTracker& GetNewItemTracker() { return m_newItems; }
    const ExhibitRankTable& GetRankTable() const { return m_ranks; }
    const TokenConstants* GetConstants() const { return m_constants; }

    // Saves before version 9 reset everything.
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;

    void OnMessage(KRMessage* message) override;

private:
    void OnEarnedHearts(KRMessage& message);
    void OnEarnedTokens(int32_t amount);

    KRMessageManager* m_messages;
    AnimalFamilyCatalog* m_catalog;
    const TokenConstants* m_constants;
    ExhibitRankTable m_ranks;
    TokenSortedMap<StringToken, SettingProgress*> m_progress;
    std::vector<std::unique_ptr<SettingProgress>> m_ownedProgress;
    UnlockRegistry m_registry;
    NewItemTracker m_newItems;
    NewItemListener m_newItemListener;
    TokenBalance m_balance;
    StringToken m_currentSetting;
    bool m_inChallenge = false;
};
