/*
 * Moves a group of bodies by one offset, all or nothing. Each body is moved and then tested
 * against the world, and the saved transforms undo the moves when one is blocked. Without a world
 * nothing can block.
 */
#include "physics/PhysicsAttachTarget.h"

#include "platform/physics/World.h"

#include <vector>

using amv::physics::Transform;
using amv::physics::Vec3;

bool TryMoveBodiesBy(amv::physics::World* world, PhysicsBody* const* bodies, size_t count,
                     const Vec3& offset) {
    std::vector<Transform> before;
    before.reserve(count);
    std::vector<amv::physics::ClosestPoint> touching;
    for (size_t i = 0; i < count; ++i) {
        PhysicsBody* body = bodies[i];
        if (body == nullptr) {
            // A null body still takes a slot, so that before[i] always belongs to bodies[i] during
            // the undo.
            before.push_back(Transform{});
            continue;
        }
        const Transform was = body->GetTransform();
        const Vec3 velocity = body->GetLinearVelocity();
        before.push_back(was);
        body->SetTransform(Transform{was.rotation, was.position + offset});
        touching.clear();
        if (world != nullptr) {
            world->GetClosestPoints(*body, 0.0f, touching);
        }
        bool blocked = false;
        // Only a negative distance blocks: bodies that just touch at 0 pass, while -0.01 is a
        // penetration.
        for (const auto& point : touching) {
            blocked = blocked || point.distance < 0.0f;
        }
        if (blocked) {
            // The undo includes body i itself, which has already been moved.
            for (size_t back = 0; back <= i; ++back) {
                if (bodies[back] != nullptr) {
                    bodies[back]->SetTransform(before[back]);
                }
            }
            return false;
        }
        body->Activate();
        body->SetLinearVelocity(velocity);
    }
    return true;
}
