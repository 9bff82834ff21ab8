#pragma once

#include "world/controllers/EffectControllerServices.h"

class EntityView;

// Ray tests against the mesh an entity shows in the entity view, answering the hit's first
// texture coordinates.
class EntityMeshIntersection final : public IMeshIntersectionService {
public:
    // Not owned; null finds nothing.
    explicit EntityMeshIntersection(const EntityView* view) : m_view(view) {}
    std::unique_ptr<IMeshIntersector> Create(const EntityHandle& entity) override;

private:
    const EntityView* m_view;
};
