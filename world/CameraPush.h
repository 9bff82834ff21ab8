#pragma once

#include "app/flow/SettingWorld.h"

#include <cstdint>
#include <vector>

class BackdropSet;
class Entity;
class EntityInteractionRegistry;
class FrameClock;
struct Vector3;

// The entities whose bodies meet a sphere on a collision layer; the physics subsystem
// supplies it.
class IEntitySphereQuery {
public:
    virtual ~IEntitySphereQuery() = default;
    virtual void Collect(const Vector3& centre, float radius, int32_t layer,
                         std::vector<Entity*>& out) = 0;
};

// Which entities the camera push may move.
class ICameraPushFilter {
public:
    virtual ~ICameraPushFilter() = default;
    virtual bool Passes(Entity& entity) = 0;
};

// Leaves alone the entities that began an interaction. The registry is read through its slot
// at each use: the setting's interactions come and go with it.
class InteractionPushFilter final : public ICameraPushFilter {
public:
    explicit InteractionPushFilter(EntityInteractionRegistry* const* registry)
        : m_registry(registry) {}
    bool Passes(Entity& entity) override;

private:
    EntityInteractionRegistry* const* m_registry;
};

// Each frame pushes the loose game objects near the active backdrop's camera gently away
// from its front.
class CameraPush final : public ISettingMember {
public:
    static constexpr float kMinimumReach = 0.5f;
    // "GameObjectsCollisionOnly".
    static constexpr int32_t kPushLayer = 21;

    // None owned. The set is read through its slot at each use, since the environment that
    // holds it goes before the push.
    CameraPush(BackdropSet* const* backdrops, IEntitySphereQuery* query, const FrameClock* clock,
               ICameraPushFilter* filter);

    void Update() override;

private:
    BackdropSet* const* m_backdrops;
    IEntitySphereQuery* m_query;
    const FrameClock* m_clock;
    ICameraPushFilter* m_filter;
    std::vector<Entity*> m_results;
};
