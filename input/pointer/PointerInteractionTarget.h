#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/pointer/IPointerTargetEntity.h"
#include "input/pointer/PointerHits.h"
#include "messages/KRUListener.h"
#include "properties/input/InputHandler.h"

#include <cstdint>

class Entity;
class IKRPropertyContainer;
class KRPropertyMap;
class SurfaceTypeTable;

// Finds the current setting's entities.
class IPointerEntityLookup {
public:
    virtual ~IPointerEntityLookup() = default;
    virtual Entity* FindByName(const StringToken& name) = 0;
    virtual Entity* FindByGUID(uint32_t guid) = 0;
};

// Hands a named interaction to an entity under a mode, for a player.
class IInteractionDispatch {
public:
    virtual ~IInteractionDispatch() = default;
    virtual bool Dispatch(Entity& entity, const StringToken& mode, int32_t player,
                          const StringToken& action, IKRPropertyContainer& parameters) = 0;
};

// Through the entity's "Interactable" responses and its surface's.
class InteractableDispatch final : public IInteractionDispatch {
public:
    explicit InteractableDispatch(const SurfaceTypeTable* surfaces) : m_surfaces(surfaces) {}
    bool Dispatch(Entity& entity, const StringToken& mode, int32_t player,
                  const StringToken& action, IKRPropertyContainer& parameters) override;

private:
    const SurfaceTypeTable* m_surfaces;
};

// What the controller action adapter drives.
class IPointerActionTarget {
public:
    virtual ~IPointerActionTarget() = default;
    virtual void Track() = 0;
    virtual bool Dispatch(const StringToken& action) = 0;
    virtual void Release() = 0;
    // The current target's id; 0 for none.
    virtual uintptr_t GetTargetId() const = 0;
    virtual void SetHoldPending(bool pending) = 0;
};

// Follows the entity under the player's pointer: "Activate" when the pointer arrives,
// "Deactivate" when it leaves, and the actions in between with where the entity was hit.
class PointerInteractionTarget final : public IPointerActionTarget,
                                       public IPointerTargetEntity,
                                       public KRUListener {
public:
    // The mode token is the player's, read on every dispatch; nothing is owned.
    PointerInteractionTarget(const FirstHitSelector* hits, const StringToken* mode,
                             KRMessageManager* messages, int32_t player, HitFilterList filters,
                             IInteractionDispatch* dispatch);
    ~PointerInteractionTarget() override;

    void Track() override;
    bool Dispatch(const StringToken& action) override;
    void Release() override;
    uintptr_t GetTargetId() const override { return m_target.GetId(); }
    void SetHoldPending(bool pending) override { m_holdPending = pending; }
    bool IsHoldPending() const { return m_holdPending; }
    const EntityHandle& GetTarget() const { return m_target; }
    // The tracked entity while it lives.
    const IKRPropertyContainer* GetCurrentTarget() const override;
    KRPropertyMap& GetClickMap() { return *m_click; }

    void OnMessage(KRMessage* message) override;

private:
    bool DispatchTo(Entity& entity, const StringToken& mode, const StringToken& action);

    const FirstHitSelector* m_hits;
    const StringToken* m_mode;
    StringToken m_activeMode;
    int32_t m_player;
    HitFilterList m_filters;
    IInteractionDispatch* m_dispatch;
    EntityHandle m_target;
    KRIntrusivePointer<KRPropertyMap> m_click;
    bool m_holdPending = false;
};

// Lets messages run interactions: "TriggerInteraction" by name, "TriggerInteractionByID" by
// GUID.
class InteractionTriggerListener final : public KRUListener {
public:
    InteractionTriggerListener(KRMessageManager* messages, IPointerEntityLookup* world,
                               const StringToken* mode, IInteractionDispatch* dispatch);
    ~InteractionTriggerListener() override;
    void OnMessage(KRMessage* message) override;

private:
    IPointerEntityLookup* m_world;
    const StringToken* m_mode;
    IInteractionDispatch* m_dispatch;
    KRIntrusivePointer<KRPropertyMap> m_empty;
};

// What a rollover handler does with the entity it rolled over. Every slot does nothing unless
// an operator says otherwise.
class ResponseOperator : public KRURefCounted {
public:
    ~ResponseOperator() override = default;
    // The handler was activated or deactivated.
    virtual void Begin() {}
    virtual void End() {}
    // The handler read its settings again.
    virtual void Refresh() {}
    // The cursor came onto the entity, or left it (also once a timed response completed).
    virtual void RollOver(const HitRecord& /*hit*/) {}
    virtual void RollOff() {}
    virtual void Respond(const HitRecord& /*hit*/) {}
};

// Triggers its configured interaction ("InteractionMode", "interactionType") on the rolled-over
// entity.
class InteractionResponseOperator final : public ResponseOperator {
public:
    InteractionResponseOperator(const IKRPropertyContainer* configuration, int32_t player,
                                IInteractionDispatch* dispatch);
    ~InteractionResponseOperator() override;
    void Respond(const HitRecord& hit) override;

private:
    StringToken m_mode;
    StringToken m_type;
    int32_t m_player;
    IInteractionDispatch* m_dispatch;
    KRIntrusivePointer<KRPropertyMap> m_parameters;
};

// Pointer interactions under "usingobject" while the player carries something.
class HeldObjectInteractionHandler final : public InputHandler, public KRUListener {
public:
    HeldObjectInteractionHandler(KRMessageManager* messages, const FirstHitSelector* hits,
                                 int32_t player, HitFilterList filters, IPointerEntityLookup* world,
                                 IInteractionDispatch* dispatch);
    ~HeldObjectInteractionHandler() override;

    void Activate() override;
    void Deactivate() override;
    void Update() override;
    void OnMessage(KRMessage* message) override;

    // Kept counted; usually an action adapter over this handler's target.
    void SetSubHandler(InputHandler* handler) { m_sub = KRIntrusivePointer<InputHandler>(handler); }
    PointerInteractionTarget& GetTarget() { return m_target; }
    const EntityHandle& GetHeld() const { return m_held; }

private:
    StringToken m_mode;
    PointerInteractionTarget m_target;
    KRIntrusivePointer<InputHandler> m_sub;
    IPointerEntityLookup* m_world;
    int32_t m_player;
    EntityHandle m_held;
};
