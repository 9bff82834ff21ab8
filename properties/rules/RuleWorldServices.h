#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"

#include <cstdint>
#include <vector>

class Entity;
class IKRPropertyContainer;
class PerceptionInfo;
class SettingContent;
struct Vector3;
class Matrix44;

// What the rules ask of the subsystems above the property system. Each interface is the
// rules' own view; the owners implement it and the bootstrap hands it over. Until an owner
// exists, the named null objects at the end answer "nothing there".

// Game-state maps by KRDataSourceType (0 to 11).
class IDataSourceRegistry {
public:
    virtual ~IDataSourceRegistry() = default;
    // The source's map, or null when none is registered.
    virtual KRIntrusivePointer<IKRPropertyContainer> GetDataSource(int32_t source) = 0;
};

// The game flow's animal data-source slots: which source is the current animal's.
class IAnimalDataSourceSlots {
public:
    virtual ~IAnimalDataSourceSlots() = default;
    virtual int32_t GetCurrentAnimalDataSource() const = 0;
};

// Entities as property containers. Entities live above this layer, so the rules reach their
// properties through here.
class IRuleEntityAccess {
public:
    virtual ~IRuleEntityAccess() = default;
    // The live entity's properties, or null when the handle names no live entity.
    virtual IKRPropertyContainer* GetProperties(const EntityHandle& handle) = 0;
    // The properties of an entity a physics query listed.
    virtual IKRPropertyContainer* GetEntityProperties(Entity* entity) = 0;
    // The entity's world transform; false when it has none.
    virtual bool GetWorldTransform(const EntityHandle& handle, Matrix44& out) = 0;
};

// The setting manager's view of the current setting.
class ISettingAccess {
public:
    virtual ~ISettingAccess() = default;
    virtual SettingContent* GetCurrentSetting() = 0;
};

// A contact query opened on the physics world for one setting.
class IContactQuery {
public:
    virtual ~IContactQuery() = default;
    // Appends the entities whose bodies touch the entity's body on the layer.
    virtual void CollectContacts(const EntityHandle& entity, std::vector<Entity*>& out,
                                 int32_t collisionLayer) = 0;
};

struct RayHit {
    EntityHandle entity;
    // 0 at the start point, 1 at the end point.
    float fraction = 1.0f;
};

class IRulePhysics {
public:
    virtual ~IRulePhysics() = default;
    // Null when no query can be opened; closed by CloseContactQuery.
    virtual IContactQuery* OpenContactQuery(SettingContent* setting) = 0;
    virtual void CloseContactQuery(IContactQuery* query) = 0;
    // True when something was hit; hit then holds the entity and the fraction.
    virtual bool CastRay(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                         RayHit& hit) = 0;
};

// Which interactions run between entities.
class IEntityInteractionService {
public:
    virtual ~IEntityInteractionService() = default;
    virtual bool HasInteraction(const EntityHandle& first, const EntityHandle& second,
                                int32_t type) = 0;
    // Any interaction with the entity as initiator, or as target.
    virtual bool HasInteractionAsInitiator(const EntityHandle& entity) = 0;
    virtual bool HasInteractionAsTarget(const EntityHandle& entity) = 0;
};

// The camera manager's answers.
class IRuleCameraQueries {
public:
    virtual ~IRuleCameraQueries() = default;
    virtual bool IsDefaultCameraActive() = 0;
    virtual bool HasActiveCamera() = 0;
    // False when there is no active camera or it has no controller.
    virtual bool HasActiveController() = 0;
    // False also when the controller holds nothing that answers.
    virtual bool IsSuitableForMagicMoment() = 0;
    virtual float GetToolPlaneDistance() = 0;
};

// Mesh modification of entities.
class IMeshModification {
public:
    virtual ~IMeshModification() = default;
    virtual void ApplyToEntity(const EntityHandle& entity, float amount,
                               const Vector3& direction) = 0;
};

// One step that the entity-controller description reader made.
class IRuleUpdatable {
public:
    virtual ~IRuleUpdatable() = default;
    virtual void Update() = 0;
};

class IControllerDescriptionReader {
public:
    virtual ~IControllerDescriptionReader() = default;
    // A new controller by the description's "ControllerFactoryType", owned by the caller; null
    // when none can be made.
    virtual IRuleUpdatable* CreateController(const EntityHandle& entity,
                                             IKRPropertyContainer& description) = 0;
};

// The bootstrap's animal data-source slots: the current animal's source, Global (0) until
// the game flow names one.
class AnimalDataSourceSlots final : public IAnimalDataSourceSlots {
public:
    int32_t GetCurrentAnimalDataSource() const override { return m_current; }
    void SetCurrentAnimalDataSource(int32_t source) { m_current = source; }

private:
    int32_t m_current = 0;
};
