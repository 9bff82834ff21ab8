#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "input/handlers/ICarrySubHandler.h"
#include "messages/KRUListener.h"
#include "properties/input/InputHandler.h"

#include <cstdint>
#include <memory>
#include <vector>

class AttachBinder;
class AttachBinderFactory;
class CursorWorldPointSource;
class Entity;
class ICameraProvider;
class IPhysicsComponent;
class IPlayerInputDevice;
class IPointerEntityLookup;
class ISoundSystem;
class ImpulseSourceList;
class InputConfiguration;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class RayCastService;
class TargetEntityLatch;
class ThrowImpulseFactory;
struct HitRecord;

// Where a carried entity goes: the cursor's point in the world, and the point the carry
// starts from (the first thing in front of the cursor).
class ICarryPointSource {
public:
    virtual ~ICarryPointSource() = default;
    virtual void Update() = 0;
    virtual Vector3 GetPoint() = 0;
    virtual Vector3 GetPickPoint() = 0;
};

// The player's cursor point source as the carry reads it.
class CursorCarryPointSource final : public ICarryPointSource {
public:
    explicit CursorCarryPointSource(CursorWorldPointSource* source) : m_source(source) {}
    void Update() override;
    Vector3 GetPoint() override;
    Vector3 GetPickPoint() override;

private:
    CursorWorldPointSource* m_source;
};

// Moves a carried entity's bodies along with the carry transform.
class ICarryMover {
public:
    virtual ~ICarryMover() = default;
    // The bodies start following the transform.
    virtual void Take(IPhysicsComponent& component) = 0;
    // The bodies simulate on from where they are, keeping their velocity.
    virtual void Release(IPhysicsComponent& component) = 0;
    // The bodies are put at the transform at once.
    virtual void Place(IPhysicsComponent& component) = 0;
    // One input frame's steering toward the transform.
    virtual void Steer() = 0;
};

// Steers the bodies with a keyframing binder of the physics service over the carry transform.
class BinderCarryMover final : public ICarryMover {
public:
    // The matrix must outlive the mover.
    BinderCarryMover(AttachBinderFactory& factory, const Matrix44* carry);
    ~BinderCarryMover() override;

    void Take(IPhysicsComponent& component) override;
    void Release(IPhysicsComponent& component) override;
    void Place(IPhysicsComponent& component) override;
    void Steer() override;

private:
    std::unique_ptr<AttachBinder> m_binder;
};

// Makes the mover of a carry transform (the physics service's, in the game).
class ICarryMoverMaker {
public:
    virtual ~ICarryMoverMaker() = default;
    // The matrix must outlive the mover.
    virtual std::unique_ptr<ICarryMover> Make(const Matrix44* carry) = 0;
};

class BinderCarryMoverMaker final : public ICarryMoverMaker {
public:
    explicit BinderCarryMoverMaker(AttachBinderFactory* factory) : m_factory(factory) {}
    std::unique_ptr<ICarryMover> Make(const Matrix44* carry) override;

private:
    AttachBinderFactory* m_factory;
};

// Carries one entity at the player's cursor point from "PutEntityOnCursor" until it is put
// down, never lower than kMinimumHeight and never through what lies in front of the cursor.
class PickUpHandler final : public InputHandler, public KRUListener {
public:
    static constexpr float kMinimumHeight = 0.2f;
    static constexpr int32_t kPlaceLayer = 4;
    // Displacements up to this length leave the entity where it is.
    static constexpr float kMinimumMove = 0.0055f;
    // How far short of a wall the entity stops.
    static constexpr float kWallGap = 0.01f;

    // None is owned; a null mover maker or caster leaves the bodies to themselves.
    PickUpHandler(KRMessageManager* messages, int32_t player, TargetEntityLatch* latch,
                  IPointerEntityLookup* entities, ICarryPointSource* points,
                  ICarryMoverMaker* movers, RayCastService* casts);
    ~PickUpHandler() override;

    void Activate() override;
    void Deactivate() override;
    void Update() override;
    void OnMessage(KRMessage* message) override;

    void AddSubHandler(ICarrySubHandler* handler) { m_subHandlers.push_back(handler); }
    void PickUp(Entity& entity);
    void PutDown();
    // Moves the entity toward the target as far as nothing stands in the way.
    void Place(Entity& entity, const Vector3& target);

    const Matrix44& GetCarryTransform() const { return m_carry; }
    const Vector3& GetLastPlaced() const { return m_lastPlaced; }

private:
    Entity* Carried() const;
    Vector3 RaisedPoint();
    void SetCarryPoint(const Vector3& point);
    static Vector3 WhereBodiesAre(Entity& entity, IPhysicsComponent& physics);
    void SendHeld(Entity& entity, bool held);

    int32_t m_player;
    TargetEntityLatch* m_latch;
    IPointerEntityLookup* m_entities;
    ICarryPointSource* m_points;
    Matrix44 m_carry;
    std::unique_ptr<ICarryMover> m_mover;
    RayCastService* m_casts;
    Vector3 m_lastPlaced;
    KRIntrusivePointer<KRPropertyMap> m_cursorMap;
    KRIntrusivePointer<KRPropertyMap> m_popMap;
    std::vector<ICarrySubHandler*> m_subHandlers;
};

// Throws the carried entity with the impulse the throw's sources compute from the player's
// gesture, or one a "ThrowItem" brings, and sends the player back to the general mode. An item
// out of the tool well is put down where it is let go over the park instead; let go over a
// button, or clicked out of the well before the carry began, it stays on the cursor until the
// next click.
class ThrowHandler final : public InputHandler, public KRUListener {
public:
    static constexpr int32_t kGeneralMode = 2;

    // None is owned; the settings are read again at every Refresh.
    ThrowHandler(KRMessageManager* messages, int32_t player, TargetEntityLatch* latch,
                 ThrowImpulseFactory* factory, KRPropertyMap* settings, IPlayerInputDevice* device,
                 ICameraProvider* cameras);
    ~ThrowHandler() override;

    void Activate() override;
    void Deactivate() override;
    void Refresh() override;
    void Update() override;
    void OnMessage(KRMessage* message) override;

    void Throw(const Vector3& impulse);
    ImpulseSourceList* GetSources() const { return m_sources.get(); }
    // Where the GUI takes the clicks; none leaves every carry a drag.
    void SetGuiInput(const InputConfiguration* input) { m_input = input; }

private:
    void EndThrow(const EntityHandle& carried);
    void Remake();
    void PutDownWhereLetGo(Entity& entity);
    bool PrimaryHeld() const;
    bool CursorOverGui() const;

    TargetEntityLatch* m_latch;
    ThrowImpulseFactory* m_factory;
    KRIntrusivePointer<KRPropertyMap> m_settings;
    IPlayerInputDevice* m_device;
    ICameraProvider* m_cameras;
    std::unique_ptr<ImpulseSourceList> m_sources;
    KRIntrusivePointer<KRPropertyMap> m_modeMap;
    const InputConfiguration* m_input = nullptr;
    EntityHandle m_carrying;
    bool m_waitForPress = false;
};

// "ApplyPointerForceToObject": pushes the entity away from the pointer's current hit.
class PointerForceListener final : public KRUListener {
public:
    // Neither is owned; the record is read at each message.
    PointerForceListener(KRMessageManager* messages, IPointerEntityLookup* entities,
                         const HitRecord* record);
    ~PointerForceListener() override;
    void OnMessage(KRMessage* message) override;

private:
    IPointerEntityLookup* m_entities;
    const HitRecord* m_record;
};

// Plays an entity's own sounds: its pick-up sound when it is put on a cursor, and the events
// its "EntitySoundData" names when asked by key.
class EntitySoundListener final : public KRUListener {
public:
    // Neither is owned; null plays nothing.
    EntitySoundListener(KRMessageManager* messages, ISoundSystem* sound,
                        IPointerEntityLookup* entities);
    ~EntitySoundListener() override;
    void OnMessage(KRMessage* message) override;

private:
    ISoundSystem* m_sound;
    IPointerEntityLookup* m_entities;
};
