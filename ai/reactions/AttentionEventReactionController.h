#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class AttentionResponseMap;
class ComparisonActionListBuilder;
class IBehaviorComponent;
class IKRPropertyContainer;
class KRPropertyMap;
class KRPropertyVector;
class ReactionListMap;

// How an animal reacts to what catches its attention: an attention event's type is mapped to
// a response name through the pushed filters, then the base map, and the named
// comparison-action list runs. Tracked responses are told with "TrackedBehavior". It also
// keeps what the behaviour graph hears when the current reaction, a pose change or a rollover
// completes. Works on its messages only.
class AttentionEventReactionController final : public KRController {
public:
    // Filters beyond this many are refused.
    static constexpr size_t kMaxFilters = 32;
    // Reactions started from within reactions nest no deeper than this.
    static constexpr int32_t kMaxReactionDepth = 8;
    // Reactions run for one message (the first and all it starts), however wide they fan out.
    static constexpr uint32_t kMaxReactionsPerMessage = 256;

    // Subscribes for the animal. The behaviour component (may be null) and the tracked list
    // are held.
    AttentionEventReactionController(KRMessageManager* messages, const EntityHandle& animal,
                                     std::unique_ptr<ReactionListMap> reactions,
                                     std::unique_ptr<AttentionResponseMap> responses,
                                     IBehaviorComponent* behavior,
                                     KRIntrusivePointer<KRPropertyVector> tracked);
    ~AttentionEventReactionController() override;

    void Update() override {}
    void HandleMessage(KRMessage* message) override;

    // The payload (may be null) gets the tracked reaction's entities written into it.
    void OnAttentionEvent(int32_t type, KRPropertyMap* payload);
    StringToken ResolveResponse(int32_t type) const;
    void RunReaction(const StringToken& name);
    void ReactionComplete();

    size_t GetFilterCount() const { return m_filters.size(); }
    const StringToken& GetCompletionEvent() const { return m_completionEvent; }
    const StringToken& GetCompletionReaction() const { return m_completionReaction; }
    const StringToken& GetPoseChangeEvent() const { return m_poseChangeEvent; }
    const StringToken& GetRolloverEvent() const { return m_rolloverEvent; }
    bool IsCompletionLocked() const { return m_completionLocked; }
    const ReactionListMap& GetReactions() const { return *m_reactions; }

private:
    void Subscribe();
    bool IsTracked(const StringToken& response) const;
    void Track(KRPropertyMap& payload);
    void PushFilter(KRMessage& message);
    void SetupCompletion(KRMessage& message);
    void ClearCompletion();
    void SendGraphEvent(const StringToken& name);
    void SendPendingEvent(StringToken& event);

    EntityHandle m_animal;
    uint32_t m_guid = 0;
    std::unique_ptr<ReactionListMap> m_reactions;
    std::unique_ptr<AttentionResponseMap> m_responses;
    // The top is the last; null entries stand for pushes without a map.
    std::vector<std::unique_ptr<AttentionResponseMap>> m_filters;
    StringToken m_completionEvent;
    StringToken m_completionReaction;
    StringToken m_poseChangeEvent;
    StringToken m_rolloverEvent;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    KRIntrusivePointer<KRPropertyVector> m_tracked;
    bool m_completionLocked = false;
    int32_t m_depth = 0;
    uint32_t m_runs = 0;
    bool m_reportedFanOut = false;
    std::set<StringToken> m_refused;
    bool m_reportedFullStack = false;
};

// Makes each animal's reaction controller from its
// "AttentionEventReactionControllerDescription".
class AttentionEventReactionControllerFactory {
public:
    explicit AttentionEventReactionControllerFactory(
        std::unique_ptr<ComparisonActionListBuilder> builder);
    AttentionEventReactionControllerFactory(const AttentionEventReactionControllerFactory&) =
        delete;
    AttentionEventReactionControllerFactory&
    operator=(const AttentionEventReactionControllerFactory&) = delete;
    virtual ~AttentionEventReactionControllerFactory();

    // Null only when memory runs out.
    virtual std::unique_ptr<AttentionEventReactionController>
    Create(KRMessageManager* messages, const EntityHandle& animal,
           IKRPropertyContainer& description, IKRPropertyContainer* variableTable);

private:
    std::unique_ptr<ComparisonActionListBuilder> m_builder;
};
