/*
 * Finds where a ray meets the mesh that one entity shows in a view. Create binds a tester to the
 * entity's handle; each Intersect resolves the handle, runs the ray test on the renderable and
 * answers texture coordinates, point and world normal.
 */
#include "world/EntityMeshIntersection.h"

#include "core/math/Matrix44.h"
#include "core/math/Ray.h"
#include "core/refs/EntityHandle.h"
#include "render/entity/EntityView.h"
#include "render/morph/RenderModel.h"
#include "world/Entity.h"

namespace {

class EntityMeshIntersector final : public IMeshIntersector {
public:
    EntityMeshIntersector(const EntityView* view, const EntityHandle& entity)
        : m_view(view), m_entity(entity) {}

    bool Intersect(const Vector3& origin, const Vector3& direction, float& u, float& v,
                   Vector3& point, Vector3& normal) override {
        Entity* entity = m_entity.Get();
        // The renderable is looked up at each test: the view may have rebuilt it.
        EntityRenderable* renderable =
            entity != nullptr && m_view != nullptr ? m_view->FindRenderable(*entity) : nullptr;
        // Covers a deleted entity, a missing view, an entity the view doesn't show, and a
        // direction of zero length, which makes no ray.
        if (renderable == nullptr || direction.IsZero()) {
            return false;
        }
        Ray ray;
        ray.Set(origin, direction);
        float texCoord[2] = {0.0f, 0.0f};
        ModelRayHit hit;
        // The hit refers to the caller's own point and normal; u and v are written only after a
        // hit.
        hit.texCoord0 = texCoord;
        hit.point = &point;
        hit.normal = &normal;
        if (!renderable->RayTest(ray, hit)) {
            return false;
        }
        u = texCoord[0];
        v = texCoord[1];
        // The mesh answers its own normal; tools want it in the world.
        entity->GetWorldMatrix().RotateVector(normal, normal);
        normal.NormalizeSafe();
        return true;
    }

private:
    const EntityView* m_view;
    EntityHandle m_entity;
};

} // namespace

std::unique_ptr<IMeshIntersector> EntityMeshIntersection::Create(const EntityHandle& entity) {
    return std::make_unique<EntityMeshIntersector>(m_view, entity);
}
