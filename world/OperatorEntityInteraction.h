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

    EntityHandle GetFirstEntity() const { return GetInitiator(); }
    EntityHandle GetSecondEntity() const { return GetTarget(); }
    int32_t GetInteractionType() const { return GetKind(); }

    void OnBegin();
    void OnRunning();
    void OnEnd();

private:
    void RunHandlers(const StringToken& phase);
};

// What the setting's interaction registry makes its interactions with.
class OperatorInteractionMaker final : public IEntityInteractionMaker {
public:
    EntityInteraction* Make(const EntityHandle& initiator, const EntityHandle& target, int32_t type,
                            std::vector<KRPropertyValueRef*>* scratch) override;
};
