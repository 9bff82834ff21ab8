#pragma once

#include "core/math/Vector3.h"
#include "render/util/BoundingVolume.h"

// The box that buildable descriptions fall back to: 15 x 40 x 7.5 about the origin.
inline AABox DefaultBuildableBox() {
    return AABox(Vector3(0.0f, 0.0f, 0.0f), 15.0f, 40.0f, 7.5f);
}
