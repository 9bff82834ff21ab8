/*
 * Keeps a graph node's lists in step with its enabled state, looks up its edges and destinations,
 * and tests spheres against a vertical ray.
 */
#include "physics/navigation/NavSphere.h"

#include <algorithm>
#include <cmath>

void NavSphere::SetEnabled(bool on) {
    SphereVolume::SetEnabled(on);
    if (!on) {
        cutters.clear();
        feelers.clear();
        cut = false;
    }
}

bool NavSphere::HasEdgeTo(int32_t node) const {
    return std::any_of(edges.begin(), edges.end(),
                       [node](const NavEdge& edge) { return edge.node == node; });
}

bool NavSphere::ListsDestination(int32_t id) const {
    return std::find(destinations.begin(), destinations.end(), id) != destinations.end();
}

bool DownwardRayMeets(const Vector3& from, const SphereVolume& sphere) {
    const float across = HorizontalDistanceSquared(from, sphere.centre);
    // Also keeps the square root's argument from going negative. With radius 5 and a squared
    // offset of 9 the root is 4, so points down to 4 below the centre meet the sphere.
    const float r2 = sphere.radius * sphere.radius;
    if (across > r2) {
        return false;
    }
    // The lower crossing lies below the point when the point is above the sphere's bottom.
    return from.y - sphere.centre.y + std::sqrt(r2 - across) >= 0.0f;
}
