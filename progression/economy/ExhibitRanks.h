#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/TokenSortedMap.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>
#include <vector>

class IKRPropertyContainer;
class KRMessageManager;

// One rank of an exhibit: how many hearts make a star while it is current, and how many stars
// lead to the next rank (0: none follows).
struct RankEntry {
    int32_t index = 0;
    KRIntrusivePointer<IKRPropertyContainer> data;
    const RankEntry* next = nullptr;

    // "HeartsPerStar", 1 when absent, 0 when below 0.
    uint32_t HeartsPerStar() const;
    // "StarsToNextRank", 0 when absent or below 0.
    uint32_t StarsToNextRank() const;
};

// The ranks of a setting, in order; never empty.
class RankChain {
public:
    // Links the data maps in order; an empty list gives one rank with an empty map.
    explicit RankChain(std::vector<KRIntrusivePointer<IKRPropertyContainer>> ranks);
    RankChain(const RankChain&) = delete;
    RankChain& operator=(const RankChain&) = delete;

    const RankEntry& First() const { return m_entries.front(); }
    // The rank at index, the last one for an index beyond it.
    const RankEntry& AtOrLast(uint32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }

private:
    std::vector<RankEntry> m_entries;
};

// The ranks of every setting from "Economy/ExhibitRanks.xml": a default "RankList" that each
// "SpecificRankData" entry overrides key by key; settings without an entry, or every setting
// when the file is missing, get one rank of one star per heart.
class ExhibitRankTable {
public:
    static constexpr const char16_t* kFileName = u"Economy/ExhibitRanks.xml";

    ExhibitRankTable();
    ~ExhibitRankTable();
    ExhibitRankTable(const ExhibitRankTable&) = delete;
    ExhibitRankTable& operator=(const ExhibitRankTable&) = delete;

    // Null leaves only the fallback.
    void Build(const IKRPropertyContainer* ranks);
    const RankChain& GetRanksForSetting(const StringToken& setting) const;

private:
    std::unique_ptr<RankChain> m_fallback;
    TokenSortedMap<StringToken, RankChain*> m_chains;
    std::vector<std::unique_ptr<RankChain>> m_owned;
};

// What a threshold counter fills: the step it needs, and what happens when it is reached.
class IThresholdTarget {
public:
    virtual uint32_t GetStep() const = 0;
    virtual void Advance() = 0;

protected:
    ~IThresholdTarget() = default;
};

// Accumulates until the target's step is reached, then pays the step and advances the target,
// as often as the amount allows. A step of 0 only accumulates.
class ThresholdCounter {
public:
    explicit ThresholdCounter(IThresholdTarget* target) : m_target(target) {}

    // The step in force after the amount was spent.
    uint32_t Add(uint32_t amount);
    uint32_t GetAccumulated() const { return m_accumulated; }
    // Accumulated over the step (a step below 1 taken as 1), at most 1.
    float GetProgress() const;
    void Reset() { m_accumulated = 0; }

    // Most a restored counter holds: the economy never lets one pass the hearts' cap.
    static constexpr uint32_t kMaxRestored = 99999;

    // "UnsignedIntValue", at most kMaxRestored; saves before version 4 hold none.
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;

private:
    IThresholdTarget* m_target;
    uint32_t m_accumulated = 0;
};

// What screens and achievements read of a setting's progress.
class ISettingStats {
public:
    virtual const RankEntry& GetFirstRank() const = 0;
    virtual const RankEntry& GetCurrentRank() const = 0;
    virtual const ThresholdCounter& GetStarCounter() const = 0;
    virtual const ThresholdCounter& GetHeartCounter() const = 0;
    virtual int32_t GetNumStars() const = 0;
    virtual int32_t GetRankCount() const = 0;

protected:
    ~ISettingStats() = default;
};

// The keeper progress of one setting: hearts fill stars at the current rank's rate, stars
// raise the rank, and each new rank is announced ("EarnedExhibitRank" with "RankIndex").
class SettingProgress final : public ISettingStats {
public:
    // The chain outlives the progress; the manager may be null (nothing is announced).
    SettingProgress(const RankChain& ranks, KRMessageManager* messages, int32_t rankMessageId);
    SettingProgress(const SettingProgress&) = delete;
    SettingProgress& operator=(const SettingProgress&) = delete;

    void AddHearts(uint32_t hearts) { m_hearts.Add(hearts); }
    int32_t GetRankIndex() const { return m_rank.current->index; }

    // Saves before version 4 start from the first rank; a rank beyond the chain takes the last.
    void Load(const IKRPropertyContainer& map, int32_t version);
    void Save(IKRPropertyContainer& map) const;

    const RankEntry& GetFirstRank() const override { return m_rank.chain.First(); }
    const RankEntry& GetCurrentRank() const override { return *m_rank.current; }
    const ThresholdCounter& GetStarCounter() const override { return m_stars; }
    const ThresholdCounter& GetHeartCounter() const override { return m_hearts; }
    int32_t GetNumStars() const override { return m_starTracker.numStars; }
    int32_t GetRankCount() const override { return m_rank.chain.Count(); }

private:
    struct RankTracker final : IThresholdTarget {
        RankTracker(const RankChain& ranks, KRMessageManager* manager, int32_t id)
            : chain(ranks), current(&ranks.First()), messages(manager), messageId(id) {}
        uint32_t GetStep() const override { return current->StarsToNextRank(); }
        void Advance() override;
        const RankChain& chain;
        const RankEntry* current;
        KRMessageManager* messages;
        int32_t messageId;
    };
    struct StarTracker final : IThresholdTarget {
        StarTracker(RankTracker& ranks, ThresholdCounter& counter) : rank(ranks), stars(counter) {}
        uint32_t GetStep() const override { return rank.current->HeartsPerStar(); }
        void Advance() override {
            if (numStars < INT32_MAX) {
                ++numStars;
            }
            stars.Add(1);
        }
        RankTracker& rank;
        ThresholdCounter& stars;
        int32_t numStars = 0;
    };

    RankTracker m_rank;
    ThresholdCounter m_stars{&m_rank};
    StarTracker m_starTracker{m_rank, m_stars};
    ThresholdCounter m_hearts{&m_starTracker};
};
