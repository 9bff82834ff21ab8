/*
 * Builds a chain of ranks for each setting from layered property maps, and runs a setting's hearts
 * and stars along it. Hearts fill one threshold counter; each time it reaches its step, the star
 * tracker counts a star and adds 1 to the second counter, whose target moves the current rank on
 * and sends a message. Both counters read their step from the same current rank, so a rank gained
 * in the middle of an addition changes the price of what is still to be paid. Progress objects
 * point into the chains, so Build must not run again while they are in use.
 */
#include "progression/economy/ExhibitRanks.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "progression/economy/ProgressionData.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"

#include <algorithm>
#include <utility>

namespace {

const StringToken kHeartsPerStar("HeartsPerStar");
const StringToken kStarsToNextRank("StarsToNextRank");
const StringToken kRankList("RankList");
const StringToken kSpecificRankData("SpecificRankData");
const StringToken kIdentifier("Identifier");
const StringToken kUnsignedIntValue("UnsignedIntValue");
const StringToken kRankIndex("RankIndex");
const StringToken kNumStars("NumStars");
const StringToken kRankData("RankData");
const StringToken kStarsData("StarsData");

constexpr int32_t kFirstVersionWithProgress = 4;

// Keeps one slot per list element, null ones included, so that index i stays rank i. The pointers
// are bare; Build therefore holds the list in a local for as long as it uses them.
std::vector<IKRPropertyContainer*> MapsOf(const KRPropertyVector* list) {
    std::vector<IKRPropertyContainer*> maps;
    if (list != nullptr) {
        maps.reserve(static_cast<size_t>(list->Count()));
        for (int32_t i = 0; i < list->Count(); ++i) {
            maps.push_back(ListMapAt(*list, i));
        }
    }
    return maps;
}

} // namespace

uint32_t RankEntry::HeartsPerStar() const {
    return data != nullptr ? ReadCount(*data, kHeartsPerStar, 1) : 1;
}

uint32_t RankEntry::StarsToNextRank() const {
    return data != nullptr ? ReadCount(*data, kStarsToNextRank, 0) : 0;
}

RankChain::RankChain(std::vector<KRIntrusivePointer<IKRPropertyContainer>> ranks) {
    if (ranks.empty()) {
        ranks.push_back(NewDataMap());
    }
    // The vector gets its full size before the next pointers are taken; growing it afterwards
    // could move the entries and leave those pointers dangling.
    m_entries.resize(ranks.size());
    for (size_t i = 0; i < ranks.size(); ++i) {
        m_entries[i].index = static_cast<int32_t>(i);
        m_entries[i].data = ranks[i];
        m_entries[i].next = i + 1 < ranks.size() ? &m_entries[i + 1] : nullptr;
    }
}

const RankEntry& RankChain::AtOrLast(uint32_t index) const {
    // The constructor leaves at least one entry, so size() - 1 cannot wrap. With 5 ranks, index 9
    // gives entry 4.
    return m_entries[std::min<size_t>(index, m_entries.size() - 1)];
}

ExhibitRankTable::ExhibitRankTable()
    : m_fallback(
          std::make_unique<RankChain>(std::vector<KRIntrusivePointer<IKRPropertyContainer>>())) {}

ExhibitRankTable::~ExhibitRankTable() = default;

void ExhibitRankTable::Build(const IKRPropertyContainer* ranks) {
    // The map holds bare pointers to the chains in m_owned, so both are emptied together.
    // References handed out earlier end here, except those to m_fallback.
    m_chains.GetVector().clear();
    m_owned.clear();
    if (ranks == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> defaults = ReadList(*ranks, kRankList);
    KRIntrusivePointer<KRPropertyVector> specific = ReadList(*ranks, kSpecificRankData);
    const std::vector<IKRPropertyContainer*> defaultMaps = MapsOf(defaults.Get());
    if (specific == nullptr) {
        return;
    }
    for (int32_t s = 0; s < specific->Count(); ++s) {
        const IKRPropertyContainer* entry = ListMapAt(*specific, s);
        if (entry == nullptr) {
            continue;
        }
        KRIntrusivePointer<KRPropertyVector> own = ReadList(*entry, kRankList);
        const std::vector<IKRPropertyContainer*> ownMaps = MapsOf(own.Get());
        std::vector<KRIntrusivePointer<IKRPropertyContainer>> layered;
        layered.reserve(defaultMaps.size());
        // The default list sets the number of ranks: with 5 defaults and 3 own maps, ranks 3 and 4
        // come from the defaults alone, and a sixth own map would not be used.
        for (size_t i = 0; i < defaultMaps.size(); ++i) {
            // The setting's own value first, the default's behind it, key by key.
            KRIntrusivePointer<LayeredPropertyMap> rank(
                new LayeredPropertyMap(UnicodeStringToken()));
            if (i < ownMaps.size()) {
                rank->AddParent(ownMaps[i]);
            }
            rank->AddParent(defaultMaps[i]);
            layered.emplace_back(rank.Get());
        }
        auto chain = std::make_unique<RankChain>(std::move(layered));
        // A later entry for the same setting replaces the earlier one.
        m_chains.Set(ReadToken(*entry, kIdentifier), chain.get(), false);
        // A replaced chain stays here, out of reach of lookups, until the next Build.
        m_owned.push_back(std::move(chain));
    }
    m_chains.Sort();
}

const RankChain& ExhibitRankTable::GetRanksForSetting(const StringToken& setting) const {
    auto found = m_chains.Find(setting);
    return found != m_chains.end() ? *found->second : *m_fallback;
}

// The sum stops at UINT32_MAX instead of wrapping. With 3 accumulated, a step of 5 and 9 added, 12
// pays twice and leaves 2.
uint32_t ThresholdCounter::Add(uint32_t amount) {
    const uint32_t room = UINT32_MAX - m_accumulated;
    m_accumulated += std::min(amount, room);
    uint32_t step = m_target != nullptr ? m_target->GetStep() : 0;
    while (step != 0 && m_accumulated >= step) {
        // Paid before Advance, so anything Advance calls reads the remainder and not the full sum.
        m_accumulated -= step;
        m_target->Advance();
        // Read again because Advance may have changed the rank: with 12 accumulated and a step of
        // 5, 7 remain, and if the new step is 10 the loop ends there.
        step = m_target->GetStep();
    }
    return step;
}

// 3 accumulated on a step of 4 gives 0.75. The cap is needed because a counter with step 0 grows
// without being paid, and a restored one may exceed its step until the next Add.
float ThresholdCounter::GetProgress() const {
    const uint32_t step = m_target != nullptr ? std::max<uint32_t>(m_target->GetStep(), 1) : 1;
    const float progress = static_cast<float>(m_accumulated) / static_cast<float>(step);
    return std::min(progress, 1.0f);
}

void ThresholdCounter::Load(const IKRPropertyContainer& map, int32_t version) {
    // A count of billions would take the next earning through as many steps, one by one.
    m_accumulated = version < kFirstVersionWithProgress
                        ? 0
                        : std::min(ReadCount(map, kUnsignedIntValue, 0), kMaxRestored);
}

void ThresholdCounter::Save(IKRPropertyContainer& map) const {
    KRPropertyMap::SetUnsignedIntValue(map, kUnsignedIntValue, m_accumulated);
}

void SettingProgress::RankTracker::Advance() {
    if (current->next == nullptr) {
        return;
    }
    // Moved before the message goes out, so a receiver that reads the progress finds the same rank
    // as in the payload.
    current = current->next;
    if (messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*payload, kRankIndex, static_cast<uint32_t>(current->index));
    KRPropertyMapMessage earned(messageId, payload.Get());
    messages->Send(&earned);
}

SettingProgress::SettingProgress(const RankChain& ranks, KRMessageManager* messages,
                                 int32_t rankMessageId)
    : m_rank(ranks, messages, rankMessageId) {}

void SettingProgress::Load(const IKRPropertyContainer& map, int32_t version) {
    m_rank.current = &m_rank.chain.First();
    m_starTracker.numStars = 0;
    m_stars.Reset();
    m_hearts.Reset();
    if (version < kFirstVersionWithProgress) {
        return;
    }
    // Set directly and not through Advance, so restoring a rank sends no message.
    m_rank.current = &m_rank.chain.AtOrLast(ReadCount(map, kRankIndex, 0));
    // Limited before the cast, so a count above INT32_MAX cannot turn negative.
    m_starTracker.numStars = static_cast<int32_t>(
        std::min<uint32_t>(ReadCount(map, kNumStars, 0), static_cast<uint32_t>(INT32_MAX)));
    KRIntrusivePointer<IKRPropertyContainer> counter;
    if (map.GetMapOr(counter, kRankData, nullptr) && counter != nullptr) {
        m_stars.Load(*counter, version);
    }
    // Emptied so that the star counter's map cannot be taken for the heart counter's.
    counter = nullptr;
    if (map.GetMapOr(counter, kStarsData, nullptr) && counter != nullptr) {
        m_hearts.Load(*counter, version);
    }
}

// Each counter is stored under what it fills: the stars counter under "RankData", the hearts
// counter under "StarsData". Load reads them the same way, so the two keys must change together.
void SettingProgress::Save(IKRPropertyContainer& map) const {
    KRPropertyMap::SetUnsignedIntValue(map, kRankIndex, static_cast<uint32_t>(GetRankIndex()));
    KRPropertyMap::SetInt(map, kNumStars, m_starTracker.numStars);
    KRIntrusivePointer<IKRPropertyContainer> stars = NewDataMap();
    m_stars.Save(*stars);
    KRPropertyMap::SetMapValue(map, kRankData, stars.Get());
    KRIntrusivePointer<IKRPropertyContainer> hearts = NewDataMap();
    m_hearts.Save(*hearts);
    KRPropertyMap::SetMapValue(map, kStarsData, hearts.Get());
}
