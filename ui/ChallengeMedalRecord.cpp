/*
 * Keeps a challenge's best scores in descending order and a medal that submitted scores can only
 * raise. SubmitScore updates both, along with the flags that describe that one submission. Save
 * and Load carry only the medal and the score list, not the last score or the flags.
 */
#include "ui/ChallengeMedalRecord.h"

#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace {

const StringToken& MedalKey() {
    static const StringToken key("CurrentMedal");
    return key;
}

const StringToken& ScoresKey() {
    static const StringToken key("HighScoreList");
    return key;
}

} // namespace

ChallengeMedalRecord::ChallengeMedalRecord(int32_t bronze, int32_t silver, int32_t gold)
    : m_thresholds{bronze, silver, gold, std::numeric_limits<int32_t>::max()} {}

void ChallengeMedalRecord::SubmitScore(int32_t score) {
    m_lastScore = score;
    m_medalImproved = false;
    // Compared before the list changes, since afterwards the front could be this very score.
    // Equalling the best is not a new best.
    m_newBest = score > m_highScores.front();
    // The lowest score gives way: 60 into 90, 70, 50, 30, 10 leaves 90, 70, 60, 50, 30.
    if (score > m_highScores.back()) {
        m_highScores.back() = score;
        std::sort(m_highScores.begin(), m_highScores.end(), std::greater<>());
    }
    // One score can earn several medals: with thresholds 10, 20, 30 and no medal yet, 25 ends at 2
    // with 2 gained. A later 5 leaves the medal at 2 and gains 0.
    const int32_t before = m_currentMedal;
    // The stop value is never counted, even by the largest score.
    while (m_currentMedal < kMaxMedal && score >= m_thresholds[m_currentMedal]) {
        ++m_currentMedal;
        m_medalImproved = true;
    }
    m_medalsGained = m_currentMedal - before;
}

int32_t ChallengeMedalRecord::GetHighScore(int32_t index) const {
    return index >= 0 && index < kHighScoreCount ? m_highScores[index] : 0;
}

int32_t ChallengeMedalRecord::GetMedalForScore(int32_t score) const {
    // Stops at the first threshold above the score, so it relies on ascending thresholds: 20
    // against 10, 20, 30 gives 2.
    for (int32_t medal = 0; medal < kMaxMedal; ++medal) {
        if (m_thresholds[medal] > score) {
            return medal;
        }
    }
    return kMaxMedal;
}

void ChallengeMedalRecord::Save(IKRPropertyContainer& map) const {
    KRPropertyMap::SetInt(map, MedalKey(), m_currentMedal);
    KRIntrusivePointer<KRPropertyVector> scores(new KRPropertyVector());
    for (int32_t score : m_highScores) {
        scores->AppendValue(KRPropertyType::Int,
                            KRPropertyValueRef::Make(new IntPropertyValue(score)));
    }
    KRPropertyMap::SetObject(map, ScoresKey(), scores.Get());
}

void ChallengeMedalRecord::Load(const IKRPropertyContainer& map, int32_t version) {
    if (version < kFirstSavedVersion) {
        return;
    }
    const int32_t none = 0;
    // A save edited by hand cannot push the medal outside its range.
    m_currentMedal = std::clamp(*map.GetValueOrDefault<int32_t>(MedalKey(), &none), 0, kMaxMedal);
    KRIntrusivePointer<KRPropertyVector> scores;
    if (!map.GetVectorOr(scores, ScoresKey(), nullptr) || scores == nullptr) {
        return;
    }
    // Entries that are not ints are skipped without using up a place, and places left unfilled
    // keep the values they had, which is why the list is sorted again below.
    int32_t filled = 0;
    for (int32_t i = 0; i < scores->Count() && filled < kHighScoreCount; ++i) {
        const KRPropertyValueRef* holder = scores->HolderAt(i);
        if (const int32_t* score =
                holder != nullptr ? PayloadAs<IntPropertyValue>(holder->GetValue()) : nullptr) {
            m_highScores[filled++] = *score;
        }
    }
    std::sort(m_highScores.begin(), m_highScores.end(), std::greater<>());
}
