#pragma once

#include "ai/attention/InterestScorers.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>
#include <vector>

class EntityInteractionRegistry;
class FrameClock;
class HeadlookInfo;
class IBehaviorComponent;
class IEntityLog;
class IKRPropertyContainer;
class IRandomGenerator;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class PerceptionInfo;
class PerceptionInfoContainer;
using PerceptionSlotTable = PerceptionInfoContainer;

// What one animal attends to: the most interesting record of each of 23 categories goes into
// its current-by-type table, one of them becomes its attention target (slot 26), and its
// head-look request is told what to look at. Scoring is spread over a pass of 19 frames;
// a newcomer must beat the slot's record by 1 %, and the target changes after a random delay.
class AttentionController final : public KRUListener {
public:
    static constexpr int32_t kCategoryCount = 23;
    static constexpr uint32_t kFramesPerPass = 19;
    static constexpr int32_t kAttentionSlot = 26;
    static constexpr int32_t kNoType = 31;

    struct Services {
        KRMessageManager* messages = nullptr;
        EntityHandle owner;
        const FrameClock* clock = nullptr;
        PerceptionSlotTable* slots = nullptr;
        IBehaviorComponent* behavior = nullptr;
        HeadlookInfo* headlook = nullptr;
        IKRPropertyContainer* aiTable = nullptr;
        EntityInteractionRegistry* interactions = nullptr;
        PointAvailabilityTest pointTest;
        IRandomGenerator* random = nullptr;
        // Where each change of target is written; may be null.
        IEntityLog* log = nullptr;
    };

    // The slots, behaviour, head-look and table are held; the rest must outlive the
    // controller.
    explicit AttentionController(const Services& services);
    ~AttentionController() override;

    // records: the animal's perception list, in a stable order; updateTypes: 32 flags by
    // perception type (null: every category in its turn).
    void Update(const std::vector<PerceptionInfo*>& records, const bool* updateTypes);
    void InterruptInteraction(PerceptionInfo& record);
    void SendInteractionMessage(int32_t typeId, PerceptionInfo& record, int32_t kind);
    void OnMessage(KRMessage* message) override;

    // For the perception list before it deletes a record, and for tests.
    void ForgetRecord(const PerceptionInfo* record);
    bool AcceptsRecord(int32_t category, const PerceptionInfo& record) const;
    float GetCurrentScore(int32_t category) const { return m_current[Index(category)]; }
    float GetBestScore(int32_t category) const { return m_bestScore[Index(category)]; }
    PerceptionInfo* GetBestRecord(int32_t category) const { return m_best[Index(category)]; }
    int32_t GetPreferredHeadlookType() const { return m_preferred; }
    float GetExhibitDistance() const { return m_exhibitDistance; }
    float GetMaxTrackingCos() const { return m_maxTrackingCos; }
    bool IsTrackingEnabled() const { return m_tracking; }
    bool IsModelEnabled() const { return m_modelEnabled; }
    uint32_t GetPassFrame() const { return m_passFrame; }
    const std::vector<int32_t>& GetRequiredTypes() const { return m_required; }
    const std::vector<int32_t>& GetExcludedTypes() const { return m_excluded; }
    InterestScorer* GetScorer(int32_t category) const { return m_scorers[Index(category)].get(); }

    void UpdateCategories(const std::vector<PerceptionInfo*>& records, const bool* updateTypes);
    void UpdateAttentionTarget();

private:
    static size_t Index(int32_t category) { return static_cast<size_t>(category); }
    PerceptionInfo* CommitCategories();
    void SetAttentionTarget(PerceptionInfo* record);
    void UpdateHeadlook(PerceptionInfo* target);
    void ScoreCategory(int32_t category, const std::vector<PerceptionInfo*>& records);
    bool PassesTypeFilter(const PerceptionInfo& record) const;
    void ChangeTypes(std::vector<int32_t>& types, KRMessage& message, bool add);
    void ForceSlot(KRMessage& message);
    void LogTarget(const PerceptionInfo* record);
    float Now() const;
    float Delta() const;
    float Unit() const;

    KRMessageManager* m_messages;
    InterestScorerRegistry m_registry;
    std::vector<std::unique_ptr<InterestScorer>> m_scorers;
    std::vector<float> m_current;
    std::vector<float> m_bestScore;
    std::vector<PerceptionInfo*> m_best;
    std::vector<int32_t> m_required;
    std::vector<int32_t> m_excluded;
    std::vector<int32_t> m_preferredStack;
    int32_t m_preferred = kNoType;
    EntityHandle m_owner;
    const FrameClock* m_clock;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    KRIntrusivePointer<PerceptionSlotTable> m_slots;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    KRIntrusivePointer<HeadlookInfo> m_headlook;
    KRIntrusivePointer<KRPropertyMap> m_interaction;
    InterestScoreContext m_context;
    IRandomGenerator* m_random;
    IEntityLog* m_log;
    float m_changeTimer = -1.0f;
    float m_exhibitDistance = 20.0f;
    float m_maxTrackingCos = -1.0f;
    uint32_t m_passFrame = 0;
    bool m_tracking = true;
    bool m_modelEnabled = true;
    bool m_rescoreAll = false;
};
