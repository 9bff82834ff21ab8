#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/InteractionResponseList.h"
#include "properties/input/InputHandler.h"
#include "world/WorldTouch.h"

#include <cstdint>
#include <vector>

class IKRPropertyContainer;
class KRMessageManager;
class KRPropertyMap;
class SurfaceTypeTable;

// Hands a named interaction to an entity's "Interactable" responses: the response of the
// interaction type whose operator sits under the test's mode (for example "general") runs on
// the entity's map. Touches of a surface type reach that surface's responses as well.
class InteractableTest final : public IInteractableTest {
public:
    // An interaction that starts another one nests; past this depth it is refused, so that an
    // interaction touching itself ends.
    static constexpr int32_t kMaxNesting = 8;

    // The table is not owned and may be null (no surface answers).
    InteractableTest(const StringToken& mode, int32_t playerId, const SurfaceTypeTable* surfaces);

    // Whether a response of the entity map ran; at most one runs per map.
    bool Dispatch(IKRPropertyContainer& entityMap, const StringToken& type,
                  IKRPropertyContainer& parameters);
    // The entity, then the surface of the parameters' "SurfaceType" (0 reaches none) through
    // a view of its map whose "GUID" is the touched entity's; true when either ran.
    bool Evaluate(IKRPropertyContainer& entityMap, uint32_t guid, const StringToken& type,
                  IKRPropertyContainer& parameters);
    bool Evaluate(Entity& entity, const StringToken& type,
                  IKRPropertyContainer& parameters) override;

    const StringToken& GetMode() const { return m_mode; }
    int32_t GetPlayerId() const { return m_playerId; }

private:
    StringToken m_mode;
    int32_t m_playerId;
    const SurfaceTypeTable* m_surfaces;
    // Reused by the outermost dispatch; a nested one takes a list of its own.
    std::vector<KRIntrusivePointer<InteractionResponseList>> m_components;
    bool m_inUse = false;
    int32_t m_depth = 0;
};

// The interactable filter: an entity passes when interactions are not disabled on it and one
// of its responses has an operator for the mode.
class HasInteractionTest {
public:
    explicit HasInteractionTest(const StringToken& mode) : m_mode(mode) {}
    bool Evaluate(const IKRPropertyContainer& entityMap);

private:
    StringToken m_mode;
    std::vector<KRIntrusivePointer<InteractionResponseList>> m_components;
};

// What fires one of a runner's interactions (a gesture recogniser, for example).
class IInteractionCondition : public KRURefCounted {
public:
    ~IInteractionCondition() override = default;
    // Starts watching afresh.
    virtual void Arm() = 0;
    // Whether the interaction fires this frame; may write into the parameters.
    virtual bool Fires(IKRPropertyContainer& parameters) = 0;
};

class InteractionActionRunner;

// Fills a runner with its conditions at construction.
class IInteractionActionBuilder {
public:
    virtual ~IInteractionActionBuilder() = default;
    virtual void Build(InteractionActionRunner& runner) = 0;
};

// Fires interactions on a target from a list of conditions, each paired with the interaction
// type it starts.
class InteractionActionRunner final : public InputHandler {
public:
    // The builder is used during construction only.
    InteractionActionRunner(IInteractionActionBuilder& builder, const StringToken& mode,
                            int32_t playerId, const SurfaceTypeTable* surfaces);
    ~InteractionActionRunner() override;

    // Conditions are asked in the order they were added; the runner keeps a reference.
    void AddAction(IInteractionCondition* condition, const StringToken& type);

    void SetTarget(const EntityHandle& target);
    // Also copies the hit's surface types and click transform into the parameters.
    void SetTarget(const EntityHandle& target, const IKRPropertyContainer& hit);

    void Activate() override;
    void Update() override;

    KRPropertyMap& GetParameters() { return *m_parameters; }

private:
    struct Action {
        KRIntrusivePointer<IInteractionCondition> condition;
        StringToken type;
    };

    EntityHandle m_target;
    std::vector<Action> m_actions;
    InteractableTest m_test;
    KRIntrusivePointer<KRPropertyMap> m_parameters;
};

// Sends the player's messages with its "PlayerID".
class PlayerMessageSender {
public:
    PlayerMessageSender(KRMessageManager* messages, int32_t playerId);
    ~PlayerMessageSender();

    // "SetInteractionMode" with "InteractionMode" = mode.
    void SendInteractionMode(const StringToken& mode);

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_map;
};
