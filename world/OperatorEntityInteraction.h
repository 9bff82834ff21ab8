#pragma once

#include "properties/rules/EntityInteractionRegistry.h"

#include <cstdint>
#include <vector>

class Entity;
class KRPropertyValueRef;
class StringToken;

// An interaction whose phases run the game-state operators the target's description lists
// under "OnEntityInteractionBegin", "OnEntityInteractionRunning" and "OnEntityInteractionEnd",
// each filtered by "EntityInteractionType" and aimed by "OperatorTarget" at the initiator or
// the target (the default). Nothing runs once either side is gone.
class OperatorEntityInteraction final : public EntityInteraction {
public:
    OperatorEntityInteraction(const EntityHandle& initiator, const EntityHandle& target,
                              int32_t type, std::vector<KRPropertyValueRef*>* scratch)
        : EntityInteraction(initiator, target, type, scratch) {}
    ~OperatorEntityInteraction() override;

    EntityHandle GetFirstEntity() const { return GetInitiator(); }
    EntityHandle GetSecondEntity() const { return GetTarget(); }
    int32_t GetInteractionType() const { return GetKind(); }

    void OnBegin();
    void OnRunning();
    void OnEnd();

private:
    // One per run of handlers in progress, the innermost first. An operator may end the
    // interaction it runs for, and its owner then deletes it: the runs still going learn it
    // here and stop without touching it.
    struct RunGuard {
        bool alive = true;
        RunGuard* outer = nullptr;
    };

    void RunHandlers(const StringToken& phase);
    void WalkHandlers(const StringToken& phase, const RunGuard& guard);

    RunGuard* m_runs = nullptr;
};

// What the setting's interaction registry makes its interactions with.
class OperatorInteractionMaker final : public IEntityInteractionMaker {
public:
    EntityInteraction* Make(const EntityHandle& initiator, const EntityHandle& target, int32_t type,
                            std::vector<KRPropertyValueRef*>* scratch) override;
};
