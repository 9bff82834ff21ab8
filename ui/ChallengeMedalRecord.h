#pragma once

#include <array>
#include <cstdint>

class IKRPropertyContainer;

// One timed challenge's five best scores and the medals reached, highest first.
class ChallengeMedalRecord {
public:
    static constexpr int32_t kHighScoreCount = 5;
    static constexpr int32_t kMaxMedal = 3;
    // Saves older than this hold no record.
    static constexpr int32_t kFirstSavedVersion = 6;

    // The three medal thresholds, lowest first.
    ChallengeMedalRecord(int32_t bronze, int32_t silver, int32_t gold);

    void SubmitScore(int32_t score);
    // 0 for an index out of range.
    int32_t GetHighScore(int32_t index) const;
    // The medal a score earns on its own: how many thresholds it reaches.
    int32_t GetMedalForScore(int32_t score) const;

    bool IsNewBest() const { return m_newBest; }
    bool IsMedalImproved() const { return m_medalImproved; }
    int32_t GetCurrentMedal() const { return m_currentMedal; }
    int32_t GetMedalsGained() const { return m_medalsGained; }
    int32_t GetLastScore() const { return m_lastScore; }

    // "CurrentMedal" and "HighScoreList".
    void Save(IKRPropertyContainer& map) const;
    void Load(const IKRPropertyContainer& map, int32_t version);

private:
    std::array<int32_t, kHighScoreCount> m_highScores{};
    // The last is a stop value no score passes.
    std::array<int32_t, kMaxMedal + 1> m_thresholds;
    int32_t m_currentMedal = 0;
    int32_t m_lastScore = 0;
    bool m_newBest = false;
    bool m_medalImproved = false;
    int32_t m_medalsGained = 0;
};
