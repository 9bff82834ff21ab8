#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "render/morph/MeshGeometry.h"

// Gives a mesh its replacement geometry; the same geometry keeps it.
class GeometryMapper {
public:
    virtual ~GeometryMapper() = default;
    virtual KRIntrusivePointer<MeshGeometry> Map(MeshGeometry* geometry) = 0;
};
