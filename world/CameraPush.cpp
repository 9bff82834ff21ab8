/*
 * Turns the active backdrop's camera into a per-frame shove on the physics objects around it.
 * Update follows the slot to the current camera, collects entities in a sphere at its position,
 * and gives a horizontal impulse to those that pass the filter and have a physics component.
 * InteractionPushFilter turns away entities the registry lists as initiators. The result list
 * holds entities only during an update.
 */
#include "world/CameraPush.h"

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/util/FrameClock.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "world/BackdropSet.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/setting/Backdrop.h"

bool InteractionPushFilter::Passes(Entity& entity) {
    EntityInteractionRegistry* registry = m_registry != nullptr ? *m_registry : nullptr;
    // No registry means no interactions to look up, so the entity may be pushed.
    if (registry == nullptr) {
        return true;
    }
    return registry->FindByInitiator(EntityHandle(&entity, nullptr), -1) == nullptr;
}

CameraPush::CameraPush(BackdropSet* const* backdrops, IEntitySphereQuery* query,
                       const FrameClock* clock, ICameraPushFilter* filter)
    : m_backdrops(backdrops), m_query(query), m_clock(clock), m_filter(filter) {
    m_results.reserve(10);
}

void CameraPush::Update() {
    BackdropSet* backdrops = m_backdrops != nullptr ? *m_backdrops : nullptr;
    Backdrop* active = backdrops != nullptr ? backdrops->GetActive() : nullptr;
    IBackdropCameraManager* cameras = active != nullptr ? active->GetCameraManager() : nullptr;
    IBackdropCamera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    if (camera == nullptr || m_query == nullptr) {
        return;
    }
    const float reach = camera->GetReach();
    // Also stops a reach that is not a number.
    if (!(reach >= kMinimumReach)) {
        return;
    }
    m_results.clear();
    // The check above keeps the radius from going negative: a reach of 0.5 gives 0, a reach of 3
    // gives 2.5.
    m_query->Collect(camera->GetPosition(), reach - kMinimumReach, kPushLayer, m_results);
    const float seconds = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    Vector3 push = camera->GetPushDirection();
    push.x *= seconds;
    push.y *= seconds;
    push.z *= seconds;
    for (Entity* entity : m_results) {
        if (entity == nullptr || (m_filter != nullptr && !m_filter->Passes(*entity))) {
            continue;
        }
        IPhysicsComponent* physics = entity->GetPhysicsComponent();
        if (physics == nullptr) {
            continue;
        }
        // Each entity starts from the camera's own push, whatever the ones before it moved.
        Vector3 impulse = push;
        const Vector3 velocity = physics->AverageLinearVelocity();
        // With a push of 0.1 along z and a velocity of -2, the dot product is -0.2 and the impulse
        // becomes 2.1.
        if (Vector3::Dot(velocity, impulse) < 0.0f) {
            // Takes out the motion against the push, so that it stops rather than bounces.
            impulse.x -= velocity.x;
            impulse.z -= velocity.z;
        }
        impulse.y = 0.0f;
        physics->ApplyImpulse(impulse);
    }
    m_results.clear();
}
