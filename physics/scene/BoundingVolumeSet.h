#pragma once

#include "core/math/Vector3.h"
#include "render/util/BoundingVolume.h"

#include <memory>
#include <vector>

class DebugDraw;
class Frustum;
class Matrix44;

// Receives a bounds object's volumes placed by a matrix.
class BoundsVisitor {
public:
    virtual ~BoundsVisitor() = default;
    // A placed box by its corners.
    virtual void Visit(const Vector3& lower, const Vector3& upper) = 0;
    // A placed sphere; visitors that know only boxes get the box around it.
    virtual void VisitSphere(const Vector3& centre, float radius) {
        Visit(centre - Vector3(radius, radius, radius), centre + Vector3(radius, radius, radius));
    }
};

// The space a model section occupies, as spheres and axis-aligned boxes in the model's own
// space, tested against view frustums once placed by a world matrix.
class BoundingVolumeSet {
public:
    BoundingVolumeSet() = default;
    virtual ~BoundingVolumeSet() = default;

    virtual void Draw(DebugDraw& draw, const Matrix44& world) const;
    // True when every placed volume lies wholly outside one of the planes; never for an empty
    // set.
    virtual bool IsOutside(const Frustum& frustum, const Matrix44& world) const;
    // True when every placed volume lies inside every plane; always for an empty set.
    virtual bool IsInside(const Frustum& frustum, const Matrix44& world) const;
    // Copies of the volumes; the copy is dirty.
    virtual std::unique_ptr<BoundingVolumeSet> Clone() const;
    // The origin; reading it marks the set clean.
    virtual Vector3 GetReferencePoint() const;
    // The largest radius or half extent; 0 for an empty set.
    virtual float GetMaxExtent() const;
    // Every placed sphere, then every placed box; true.
    virtual bool VisitTransformed(BoundsVisitor& visitor, const Matrix44& world) const;
    virtual void AddSphere(const Sphere& sphere);
    virtual void AddBox(const AABox& box);
    // Whether some volume touches the sphere (point, radius), in model space.
    virtual bool Accepts(const Vector3& point, float radius) const;

    bool IsDirty() const { return m_dirty; }
    const std::vector<Sphere>& GetSpheres() const { return m_spheres; }
    const std::vector<AABox>& GetBoxes() const { return m_boxes; }

private:
    std::vector<Sphere> m_spheres;
    std::vector<AABox> m_boxes;
    Vector3 m_reference;
    mutable bool m_dirty = true;
};
