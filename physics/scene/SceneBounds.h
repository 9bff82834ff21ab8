#pragma once

#include "core/math/Vector3.h"

#include <cstdint>
#include <memory>

class DebugDraw;
class Frustum;
class Matrix44;
class MeshInstance;

namespace amv::asset {
struct AssetFile;
}

// Receives a bounds object's volumes placed by a matrix.
class BoundsVisitor {
public:
    virtual ~BoundsVisitor() = default;
    virtual void Visit(const Vector3& lower, const Vector3& upper) = 0;
};

// The bounding volumes of one model section, in model space.
class BoundingVolumeSet {
public:
    virtual ~BoundingVolumeSet() = default;
    // True when the volumes placed by `world` lie wholly outside the frustum.
    virtual bool IsOutside(const Frustum& frustum, const Matrix44& world) const = 0;
    virtual float GetMaxExtent() const = 0;
    virtual Vector3 GetReferencePoint() const = 0;
    virtual void Draw(DebugDraw& draw, const Matrix44& world) const = 0;
    // False when there is nothing to visit.
    virtual bool VisitTransformed(BoundsVisitor& visitor, const Matrix44& world) const = 0;
    virtual std::unique_ptr<BoundingVolumeSet> Clone() const = 0;
    // Whether the volumes accept a query of the model's parts.
    virtual bool Accepts(const Vector3& point, float radius) const = 0;
};

// Makes the bounds of a section of a scene's mesh object; null when it has none.
class SectionBoundsProvider {
public:
    virtual ~SectionBoundsProvider() = default;
    virtual std::unique_ptr<BoundingVolumeSet>
    GetSectionBounds(const amv::asset::AssetFile& file, uint32_t meshObject, int32_t section) = 0;
};

// Lets the physics side take scene nodes: a claimed node's meshes stay in the model, hidden.
class SceneNodeHandler {
public:
    virtual ~SceneNodeHandler() = default;
    virtual bool Claim(uint32_t rootNode, uint32_t node, MeshInstance& instance) = 0;
};
