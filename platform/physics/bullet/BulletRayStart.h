#pragma once

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

namespace amv::physics {

// Whether a hit is a sphere (alone or a list's child) that the ray starts strictly inside.
// Rays pass the convex shape they start in; boxes, capsules and hulls are passed by the cast
// itself, a sphere is met at fraction 0 in some directions. A ray that starts on a surface
// and goes in still meets it there.
inline bool RayStartsInsideSphere(const btCollisionWorld::LocalRayResult& result,
                                  const btVector3& from) {
    if (result.m_hitFraction > btScalar(0) || result.m_collisionObject == nullptr) {
        return false;
    }
    const btCollisionShape* shape = result.m_collisionObject->getCollisionShape();
    btTransform place = result.m_collisionObject->getWorldTransform();
    if (shape->isCompound()) {
        // A list's child reports its index where a mesh reports its triangle's.
        const auto* list = static_cast<const btCompoundShape*>(shape);
        const int child =
            result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
        if (child < 0 || child >= list->getNumChildShapes()) {
            return false;
        }
        place = place * list->getChildTransform(child);
        shape = list->getChildShape(child);
    }
    if (shape->getShapeType() != SPHERE_SHAPE_PROXYTYPE) {
        return false;
    }
    const btScalar radius = static_cast<const btSphereShape*>(shape)->getRadius();
    return (from - place.getOrigin()).length() < radius * btScalar(0.9999);
}

} // namespace amv::physics
