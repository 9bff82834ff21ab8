/*
 * Runs the token economy: messages about hearts and tokens come in through OnMessage, raise the
 * balance and the current exhibit's progress, and the balance is spent through TryUnlock and
 * UnlockFamily. Hearts do not touch the balance directly; a large enough gift sends an
 * EarnedTokens message, which this same object receives and adds. Progress objects are made on
 * first request and thrown away by Load. The balance and the new-item tracker work as a pair, so
 * the tracker has to be loaded before the balance.
 */
#include "progression/economy/TokenEconomy.h"

#include "app/services/TokenConstants.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/ProgressionData.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "world/Entity.h"

#include <algorithm>

namespace {

const StringToken kTokenUnlock("TokenUnlock");
const StringToken kTokenUnlockQuantity("TokenUnlockQuantity");
const StringToken kIntValue("IntValue");
const StringToken kEntityHandle("EntityHandle");
const StringToken kHeartsTotal("HeartsTotal");
const StringToken kPlaysetUnlockCost("PlaysetUnlockCost");
const StringToken kFamilyUnlockCost("FamilyUnlockCost");
const StringToken kExhibitEconomyList("ExhibitEconomyList");
const StringToken kSettingId("SettingID");

constexpr int32_t kFirstVersionWithCounters = 4;
constexpr int32_t kFirstVersionWithEconomy = 9;

} // namespace

void SavedCounter::Load(const IKRPropertyContainer& map, int32_t version) {
    // The default applies only to old saves; from version 4 on, a missing key reads as 0 even if
    // the default is something else.
    m_value = version < kFirstVersionWithCounters ? m_default : ReadCount(map, m_key, 0);
}

void SavedCounter::Save(IKRPropertyContainer& map) const {
    KRPropertyMap::SetUnsignedIntValue(map, m_key, m_value);
}

bool SavedCounter::Subtract(uint32_t amount) {
    // Checked before subtracting, as the unsigned value would wrap: 3 minus 5 would become a huge
    // balance.
    if (m_value < amount) {
        return false;
    }
    m_value -= amount;
    return true;
}

// Only the first earning after a spending reaches the tracker; m_marked holds back the later ones
// until Spend resets it. An amount of 0, which comes in when the balance is at its cap, still sets
// the mark.
void TokenBalance::Add(uint32_t amount) {
    m_counter.Add(amount);
    if (!m_marked) {
        m_marked = true;
        if (m_newItems != nullptr) {
            m_newItems->MarkNew(m_itemId);
        }
    }
}

bool TokenBalance::Spend(uint32_t amount) {
    const bool paid = m_counter.Subtract(amount);
    if (m_newItems != nullptr) {
        m_newItems->ClearNew(m_itemId);
    }
    m_marked = false;
    return paid;
}

void TokenBalance::Load(const IKRPropertyContainer& map, int32_t version) {
    // The mark itself is not saved with the counter; it is rebuilt from the tracker's saved ids,
    // so a tracker that is not yet loaded would give a stale answer.
    m_marked = m_newItems != nullptr && m_newItems->IsNew(m_itemId);
    m_counter.Load(map, version);
}

// The listener and the balance keep a pointer to m_newItems. That member is declared before both,
// so it is built before them and destroyed after them; keep this order when adding members.
TokenEconomy::TokenEconomy(KRMessageManager* messages, IResourceRequester* resources,
                           AnimalFamilyCatalog* catalog, const TokenConstants* constants)
    : KRUListener(messages), m_messages(messages), m_catalog(catalog), m_constants(constants),
      m_registry(messages, constants), m_newItemListener(&m_newItems, messages),
      m_balance(&m_newItems, kTokenUnlock, kTokenUnlockQuantity, 0) {
    // Loaded synchronously, so the ranks are ready before any progress object asks for them. A
    // file that does not load leaves a null pointer for Build.
    KRIntrusivePointer<IKRPropertyContainer> ranks =
        RequestDataFile(resources, UnicodeStringToken(ExhibitRankTable::kFileName));
    m_ranks.Build(ranks.Get());
    if (resources != nullptr) {
        UnlockDataReader::Read(*resources, m_registry, m_newItems);
    }
    if (messages != nullptr) {
        messages->Subscribe(MsgType::StartChallengeTask, this);
        messages->Subscribe(MsgType::EndChallengeTask, this);
        messages->Subscribe(MsgType::QuitChallengeTask, this);
        messages->Subscribe(MsgType::EarnedHearts, this);
        messages->Subscribe(MsgType::EarnedTokens, this);
        messages->Subscribe(MsgType::SettingActivated, this);
        messages->Subscribe(MsgType::SettingDeactivated, this);
    }
}

TokenEconomy::~TokenEconomy() = default;

// An id the registry does not know finds the null entry, which counts as unlocked, so the answer
// is true and nothing is paid.
bool TokenEconomy::TryUnlock(const StringToken& id) {
    const UnlockEntry& entry = m_registry.Find(id);
    if (entry.IsUnlocked()) {
        return true;
    }
    const uint32_t cost = entry.GetCost();
    // An exact match is enough: a balance of 5 buys a cost of 5 and ends at 0. Testing here,
    // before Unlock, keeps an entry from being announced and then not paid for.
    if (m_balance.GetValue() < cost) {
        return false;
    }
    m_registry.Unlock(id);
    return m_balance.Spend(cost);
}

bool TokenEconomy::UnlockAndReleaseGroup(const StringToken& id) {
    // TryUnlock also answers true for an entry that is already unlocked, so without this test a
    // repeated call would release and announce the whole group again.
    if (m_registry.IsUnlocked(id)) {
        return true;
    }
    if (!TryUnlock(id)) {
        return false;
    }
    m_registry.UnlockGroup(id);
    return true;
}

bool TokenEconomy::UnlockFamily(const StringToken& family, bool pay) {
    FamilyUnlockTracker* tracker =
        m_catalog != nullptr ? m_catalog->GetOrCreateFamilyTracker(family) : nullptr;
    if (tracker == nullptr) {
        return false;
    }
    // The free path leaves the balance and its new mark alone, as Spend is not called.
    if (!pay) {
        tracker->MarkUnlocked();
        return true;
    }
    const uint32_t price = m_catalog->GetFamilyTokenCost(family);
    if (m_balance.GetValue() < price) {
        return false;
    }
    tracker->MarkUnlocked();
    return m_balance.Spend(price);
}

// Costs no tokens, and the registry part sends no UnlockEvent, so nothing gets marked as new
// through the listener.
void TokenEconomy::UnlockEverything() {
    m_registry.UnlockAll();
    if (m_catalog == nullptr) {
        return;
    }
    for (const auto& tracker : m_catalog->GetFamilyTrackers()) {
        tracker->MarkUnlocked();
    }
}

// Finds the progress of a setting or makes it on first request. The reference stays good while
// more settings are added, since the vector owns pointers and not the objects themselves, but Load
// destroys the objects, so do not hold it across a load.
SettingProgress& TokenEconomy::GetSettingProgress(const StringToken& setting) {
    auto found = m_progress.Find(setting);
    if (found != m_progress.end()) {
        return *found->second;
    }
    auto progress = std::make_unique<SettingProgress>(m_ranks.GetRanksForSetting(setting),
                                                      m_messages, MsgType::EarnedExhibitRank);
    SettingProgress& made = *progress;
    m_progress.Set(setting, progress.get(), true);
    m_ownedProgress.push_back(std::move(progress));
    return made;
}

// Visits only settings that already have progress. A visitor must not request progress for a new
// setting, as that would insert into the map being walked.
void TokenEconomy::ForEachSettingStats(ISettingStatsVisitor& visitor) const {
    for (const auto& pair : m_progress) {
        visitor.Visit(pair.first, *pair.second);
    }
}

void TokenEconomy::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::StartChallengeTask) {
        m_inChallenge = true;
    } else if (type == MsgType::EndChallengeTask || type == MsgType::QuitChallengeTask) {
        m_inChallenge = false;
    } else if (type == MsgType::EarnedHearts) {
        // Hearts earned during a challenge are dropped whole: no animal total, no exhibit progress
        // and no token award. Tokens are still accepted during one.
        if (!m_inChallenge) {
            OnEarnedHearts(*message);
        }
    } else if (type == MsgType::EarnedTokens) {
        if (const auto* tokens = dynamic_cast<const IntMessage*>(message)) {
            OnEarnedTokens(tokens->GetValue());
        }
    } else if (type == MsgType::SettingDeactivated) {
        // A challenge belongs to the park it was started in: its timer and box go with the
        // park, so one still running when the park goes (the tutorial hub reloads it) is left
        // as the player's quit would leave it, without a medal. Posted, so that every listener
        // has heard the park go first.
        if (m_inChallenge && m_messages != nullptr) {
            // m_inChallenge is not cleared here; it falls when the posted message comes back
            // through the branch above.
            KRIntrusivePointer<KRMessage> quit(new KRMessage(MsgType::QuitChallengeTask));
            m_messages->Post(quit.Get());
        }
    } else if (type == MsgType::SettingActivated) {
        if (const auto* setting = dynamic_cast<const StringTokenMessage*>(message)) {
            m_currentSetting = setting->GetValue();
        }
    }
}

// Handles one gift of hearts in three steps: the total stored on the animal, the progress of the
// current exhibit, then a possible token award. The animal is optional; without a live entity or
// its property map the other two steps still run.
void TokenEconomy::OnEarnedHearts(KRMessage& message) {
    const KRPropertyMap* payload = message.IsPropertyMapMessage()
                                       ? static_cast<KRPropertyMapMessage&>(message).GetPayload()
                                       : nullptr;
    // A message without a payload or without a readable "IntValue" counts as one heart.
    int32_t hearts = 1;
    if (payload != nullptr) {
        ReadInteger(*payload, kIntValue, hearts);
    }
    // Nothing or less earns nothing: the unsigned totals would wrap.
    if (hearts <= 0) {
        return;
    }
    const uint32_t earned = static_cast<uint32_t>(hearts);
    const EntityHandle* handle =
        payload != nullptr ? payload->GetValueOrDefault<EntityHandle>(kEntityHandle, nullptr)
                           : nullptr;
    Entity* animal = handle != nullptr ? handle->Get() : nullptr;
    if (IKRPropertyContainer* properties = animal != nullptr ? animal->GetPropertyMap() : nullptr) {
        const uint32_t total = ReadCount(*properties, kHeartsTotal, 0);
        // A total already at the cap is not written again. Below it the sum is clamped: 99998 plus
        // 5 is stored as 99999.
        if (total < kMaxHearts) {
            KRPropertyMap::SetUnsignedIntValue(*properties, kHeartsTotal,
                                               std::min(total + earned, kMaxHearts));
        }
    }
    SettingProgress& progress = GetCurrentSettingProgress();
    const uint32_t held = progress.GetHeartCounter().GetAccumulated();
    // The test comes before the subtraction, which would wrap if held were above the cap. With
    // 99990 held, a gift of 20 adds 9.
    progress.AddHearts(held >= kMaxHearts ? 0 : std::min(earned, kMaxHearts - held));

    // The threshold looks at this gift alone, not at a running sum. With the fallback values of 10
    // and 1, a gift of 9 hearts brings nothing and a gift of 25 brings one token.
    const int32_t delta = m_constants != nullptr ? m_constants->GetHeartDeltaForTokenAward() : 10;
    if (hearts >= delta && m_messages != nullptr) {
        const int32_t award =
            m_constants != nullptr ? m_constants->GetTokensAwardedOnHeartDelta() : 1;
        IntMessage tokens(MsgType::EarnedTokens, award);
        // The award goes out as a message and not as a direct call, so other listeners hear of it
        // too; the balance changes when it arrives in OnEarnedTokens.
        m_messages->Send(&tokens);
    }
}

void TokenEconomy::OnEarnedTokens(int32_t amount) {
    if (amount > 0) {
        const uint32_t balance = m_balance.GetValue();
        // Room is 0 at or above the cap, so the subtraction cannot wrap. At 9990 an earning of 20
        // finds room for 9 and ends at 9999.
        const uint32_t room = balance >= kMaxBalance ? 0 : kMaxBalance - balance;
        m_balance.Add(std::min(static_cast<uint32_t>(amount), room));
    }
    if (m_messages == nullptr) {
        return;
    }
    // Sent after every earning, also at the cap, so the interface offers what can be bought.
    const uint32_t balance = m_balance.GetValue();
    // TokenPrice gives 0 when there are no constants or the price is not positive, and any balance
    // reaches 0, so the message then goes out after each earning.
    if (balance >= TokenPrice(m_constants, kPlaysetUnlockCost)) {
        KRMessage reached(MsgType::PlaysetTokenLevelReached);
        m_messages->Send(&reached);
    }
    if (balance >= TokenPrice(m_constants, kFamilyUnlockCost)) {
        KRMessage reached(MsgType::FamilyTokenLevelReached);
        m_messages->Send(&reached);
    }
}

void TokenEconomy::Load(const IKRPropertyContainer& map, int32_t version) {
    // The map holds bare pointers into m_ownedProgress, so both are emptied together; an entry
    // left in the map would point at a destroyed object.
    m_progress.GetVector().clear();
    m_ownedProgress.clear();
    // Version 0 sends the parts down their old-save paths. A version 8 save thus starts with 0
    // tokens, although counters by themselves are read from version 4. Versions 9 and 10 restore
    // the balance and exhibits but no unlocks, which the registry reads from version 11.
    const int32_t used = version < kFirstVersionWithEconomy ? 0 : version;
    m_registry.Load(map, used);
    m_newItems.Load(map, used);
    m_balance.Load(map, used);
    // No earning takes the balance past its cap; a save that says more was not written by one.
    m_balance.LimitTo(kMaxBalance);
    if (used == 0) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = ReadList(map, kExhibitEconomyList);
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        if (const IKRPropertyContainer* entry = ListMapAt(*list, i)) {
            // Creates the progress for the saved setting, then fills it; the maps were emptied
            // above, so nothing from before the load mixes in.
            GetSettingProgress(ReadToken(*entry, kSettingId)).Load(*entry, version);
        }
    }
}

void TokenEconomy::Save(IKRPropertyContainer& map) const {
    m_registry.Save(map);
    m_newItems.Save(map);
    m_balance.Save(map);
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    // Only settings whose progress was requested at some time since the last load are in the map,
    // so the others leave no entry in the save.
    for (const auto& pair : m_progress) {
        KRIntrusivePointer<IKRPropertyContainer> entry = NewDataMap();
        KRPropertyMap::SetStringToken(*entry, kSettingId, pair.first);
        pair.second->Save(*entry);
        AppendListMap(*list, entry.Get());
    }
    KRPropertyMap::SetObject(map, kExhibitEconomyList, list.Get());
}
