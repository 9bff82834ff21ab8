#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/TokenSortedMap.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class IResourceRequester;
class KRPropertyMap;
class KRPropertyVector;
class NewItemTracker;
class TokenConstants;

// Something the player can unlock: bought for its cost, or released for free by its
// requirement. Unlocked from the start only when it has neither.
class UnlockEntry {
public:
    UnlockEntry(const StringToken& id, const StringToken& requirement, const StringToken& title,
                uint32_t cost);
    virtual ~UnlockEntry() = default;
    UnlockEntry(const UnlockEntry&) = delete;
    UnlockEntry& operator=(const UnlockEntry&) = delete;

    virtual const StringToken& GetId() const { return m_id; }
    virtual const StringToken& GetRequirement() const { return m_requirement; }
    virtual const StringToken& GetTitle() const { return m_title; }
    virtual uint32_t GetCost() const { return m_cost; }
    virtual bool IsUnlocked() const { return m_unlocked; }
    virtual void MarkUnlocked() { m_unlocked = true; }
    virtual void Reset() { m_unlocked = m_requirement.IsEmpty() && m_cost == 0; }

    // What lookups of unknown ids answer: free and always unlocked.
    static UnlockEntry& Null();

protected:
    UnlockEntry() = default;

private:
    StringToken m_id;
    StringToken m_requirement;
    StringToken m_title;
    uint32_t m_cost = 0;
    bool m_unlocked = false;
};

// Every unlockable with a price or a requirement, and the groups of entries that one
// requirement releases. Filled once from the unlock data; only the flags change afterwards.
class UnlockRegistry final : public KRUListener {
public:
    // Neither is owned; both outlive the registry. Subscribes to "AchievementCompleted".
    UnlockRegistry(KRMessageManager* messages, const TokenConstants* constants);
    ~UnlockRegistry() override;

    UnlockEntry& Find(const StringToken& id) const;
    bool IsUnlocked(const StringToken& id) const { return Find(id).IsUnlocked(); }
    // Marks the entry and announces it ("UnlockEvent"), whatever it was before; nothing for an
    // unknown id.
    void Unlock(const StringToken& id);
    // Unlock for every entry the requirement releases, in the order they were added.
    void UnlockGroup(const StringToken& requirement);
    const std::vector<UnlockEntry*>& FindGroup(const StringToken& requirement) const;
    // The ids of the entries the requirement releases, in the order they were added.
    void FindNew(const StringToken& requirement, std::vector<StringToken>& out) const;
    // Everything unlocked, silently.
    void UnlockAll();
    void AddEntries(const KRPropertyVector& entries);
    void AddEntryFromMap(const IKRPropertyContainer& entry);

    // "UnlockData": the unlocked ids. Every entry is reset first; saves before version 11
    // hold none. Nothing is announced.
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;

    void OnMessage(KRMessage* message) override;

    size_t EntryCount() const { return m_entries.size(); }
    // The entries not unlocked yet.
    size_t CountLocked() const;

private:
    void Announce(const StringToken& id);

    KRMessageManager* m_messages;
    const TokenConstants* m_constants;
    TokenSortedMap<StringToken, UnlockEntry*> m_entries;
    std::vector<std::unique_ptr<UnlockEntry>> m_owned;
    std::vector<std::pair<StringToken, std::vector<UnlockEntry*>>> m_groups;
    std::vector<UnlockEntry*> m_emptyGroup;
    KRIntrusivePointer<KRPropertyMap> m_payload;
};

// Fills the registry and the new-item tree from "Economy/UnlockData.xml": each list that
// "PropertyKeys" names, in that order. Both stay empty when the file does not load.
class UnlockDataReader {
public:
    static constexpr const char16_t* kFileName = u"Economy/UnlockData.xml";
    // False when the file could not be had.
    static bool Read(IResourceRequester& resources, UnlockRegistry& registry,
                     NewItemTracker& tracker);
    static void ReadMap(const IKRPropertyContainer& data, UnlockRegistry& registry,
                        NewItemTracker& tracker);
};

// A price from the token constants: 0 when the key is empty, missing or below 0.
uint32_t TokenPrice(const TokenConstants* constants, const StringToken& key);
