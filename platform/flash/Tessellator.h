#pragma once

#include "platform/flash/MovieDef.h"

#include <string>

// Cuts shapes into 16-bit triangles and line strips.
namespace amv::flash {

// Fills the shape's meshes, line strip and outline; false with a reason when the result would
// exceed the vertex limit.
bool TessellateShape(ShapeDef& shape, float maxCurvePixelError, std::string& error);

// Even-odd point-in-polygon over x, y pairs.
bool PointInPolygon(const std::vector<float>& xy, float x, float y);
// The exact test of the shape's geometry (not its lines), in shape coordinates.
bool ShapeContains(const ShapeDef& shape, float x, float y);

} // namespace amv::flash
