#pragma once

#include "core/math/Vector3.h"

class AABox;
class BoundingVolume;
class Frustum;
class PointSet;

// What the view frustum answers about volumes, and the points that bound the part of a scene
// box the view can see, for fitting the shadow camera.
namespace FrustumQueries {

// Corner order: 0 right-bottom-near, 1 right-top-near, 2 left-top-near, 3 left-bottom-near,
// 4 to 7 the same on the far plane. All eight are computed; false when a triple of planes
// does not meet in a point.
bool Corners(const Frustum& frustum, Vector3 (&out)[8]);

bool SphereOutside(const Frustum& frustum, const Vector3& centre, float radius);
bool SphereInside(const Frustum& frustum, const Vector3& centre, float radius);
bool VolumeOutside(const Frustum& frustum, const BoundingVolume& volume, float radius);
bool VolumeInside(const Frustum& frustum, const BoundingVolume& volume, float radius);
bool BoxOutside(const Frustum& frustum, const AABox& box);
bool BoxInside(const Frustum& frustum, const AABox& box);

// Empties the list and fills it: by ClipBox when the box holds the point (0, centre-y, 0),
// else by SlabPoints. True when any point was added.
bool CollectShadowPoints(const Frustum& frustum, const AABox& box, PointSet& points);
// The corners of the region common to frustum and box.
void ClipBox(const Frustum& frustum, const AABox& box, PointSet& points);
// For a box beside the origin column: the frustum cut to the box's height and depth.
void SlabPoints(const Frustum& frustum, const AABox& box, PointSet& points);

} // namespace FrustumQueries
