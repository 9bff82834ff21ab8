#pragma once

#include "core/math/Vector3.h"
#include "physics/PhysicsBodies.h"

#include <cstddef>

namespace amv::physics {
class World;
}

// What an attachment binder moves: the body of a physics object, or every body of a
// multi-body component.
class IPhysicsAttachTarget {
public:
    virtual ~IPhysicsAttachTarget() = default;
    // The bodies jump by the offset and stop.
    virtual void MoveBy(const Vector3& offset) = 0;
    // The bodies move by the offset unless one of them would end up inside something; then
    // all stay where they were and the answer is false.
    virtual bool TryMoveBy(const Vector3& offset) = 0;
    // The body whose centre of mass the binder holds; null without one.
    virtual PhysicsBody* ReferenceBody() = 0;
    // How hard keyframing turns the bodies (0 leaves their turning alone).
    virtual float KeyframeStrength() const = 0;
};

// The bodies, in order, move by the offset; at the first one that then penetrates another
// body of the world, every body moved so far goes back and the answer is false. Moved bodies
// are woken and keep their velocities.
bool TryMoveBodiesBy(amv::physics::World* world, PhysicsBody* const* bodies, size_t count,
                     const amv::physics::Vec3& offset);
