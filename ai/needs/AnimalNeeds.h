#pragma once

#include "ai/needs/NeedTracker.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>
#include <set>

class EntityGroupIDMapper;
class FavoritesList;
class FrameClock;
class IBehaviorComponent;
class IKRPropertyContainer;
class IPerceptionInfoContainer;
class IPerformanceNotifier;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class KRUnicodeString;
class PerceptionInfo;

// What an animal's needs borrow from the set that builds them; none is owned, each must
// outlive the needs. A null mapper leaves every favourite group empty; a null performance
// notifier tells no one.
struct AnimalNeedsServices {
    KRMessageManager* messages = nullptr;
    const FrameClock* clock = nullptr;
    const EntityGroupIDMapper* groups = nullptr;
    IPerformanceNotifier* performance = nullptr;
};

// An animal's hunger, play and rest and the top need it acts on next. The needs drift toward
// personality baselines; the top need is chosen with a hysteresis, kept in the variable
// table's "TopNeed" and told to the behaviour graph; eating, play, sleep and petting change
// needs, trust and energy and pay the player hearts. Every value is read from the animal's
// variable table at each use and written into its own variables.
class AnimalNeeds final : public KRUListener {
public:
    static constexpr float kTopNeedHysteresis = 0.05f;
    static constexpr float kCriticalNeed = 0.75f;
    static constexpr float kPettingTrust = 0.7f;
    static constexpr float kPettingRest = 0.05f;
    // Perception types of the activities' objects.
    static constexpr int32_t kPerceptionFood = 3;
    static constexpr int32_t kPerceptionToy = 6;
    static constexpr int32_t kPerceptionSleepPoint = 16;

    // Null, with a report naming the animal and the key, when the variable table lacks a value
    // the needs live on; the table is then left as it was.
    static std::unique_ptr<AnimalNeeds> Create(const AnimalNeedsServices& services,
                                               const EntityHandle& animal,
                                               IKRPropertyContainer* table);
    ~AnimalNeeds() override;

    AnimalNeeds(const AnimalNeeds&) = delete;
    AnimalNeeds& operator=(const AnimalNeeds&) = delete;

    // Once a frame, after the set's members: drift, then the critical notice.
    void Update();
    void OnMessage(KRMessage* message) override;

    // Scaled by the personality multipliers; a need outside 1 to 3 changes nothing.
    void AdjustNeed(int32_t need, float amount);
    // Without multipliers, clamped.
    void SetNeed(int32_t need, float value);
    void UpdateTopNeed();
    void ShowHeartsFeedback(float quality, int32_t hearts, bool favourite);

    NeedTracker* GetTracker(int32_t need) const;
    bool ArePettingHeartsEnabled() const { return m_pettingHearts; }
    const StringToken& GetPreEatingReaction() const { return m_preEatingReaction; }
    const StringToken& GetPostEatingReaction() const { return m_postEatingReaction; }

private:
    AnimalNeeds(const AnimalNeedsServices& services, const EntityHandle& animal,
                IKRPropertyContainer& table);

    void CreateTrackers();
    void Subscribe();
    float Variable(const StringToken& key, float fallback = 0.0f) const;
    void AddClamped(const StringToken& key, float amount);
    int32_t TopNeed() const;
    float ValueOf(int32_t need) const;
    void SendToAnimal(KRMessage& message);
    void SendReaction(const StringToken& reaction);
    // The record of the type when it names an entity that resolves.
    PerceptionInfo* CurrentRecord(int32_t type) const;
    bool ReadAmount(const KRPropertyMap& payload, const StringToken& amountKey, float& out);

    void OnAdjustNeed(KRMessage& message, bool reevaluate);
    void OnSetNeed(KRMessage& message);
    void CacheFoodInfo();
    void OnFoodBeingEaten();
    void OnFoodEaten();
    void CacheToyInfo();
    void OnInvestigateToy();
    void OnPlayComplete();
    void OnReadyFor(const StringToken& pickUpEvent);
    void OnSleepCycleComplete();
    void OnPettingCycleComplete();
    int32_t FavouriteHearts(int32_t hearts) const;

    const FrameClock* m_clock;
    const EntityGroupIDMapper* m_groups;
    IPerformanceNotifier* m_performance;
    EntityHandle m_animal;
    int32_t m_guid = 0;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    KRIntrusivePointer<IPerceptionInfoContainer> m_perception;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    std::unique_ptr<FavoritesList> m_favourites;
    std::unique_ptr<NeedTracker> m_hunger;
    std::unique_ptr<NeedTracker> m_play;
    std::unique_ptr<NeedTracker> m_rest;
    float m_lastCritical = 0.0f;
    StringToken m_preEatingReaction;
    StringToken m_postEatingReaction;
    bool m_pickupDuringPlay = false;
    bool m_pettingHearts = true;
    // Amount keys already reported as missing from the table: once each.
    std::set<StringToken> m_reportedKeys;
};
