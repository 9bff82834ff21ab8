#pragma once

#include "core/refs/KRIntrusivePointer.h"

class IRenderMaterial;

// Where the scene renderer requests its own materials (resource type 8) by name.
class IMaterialSource {
public:
    virtual ~IMaterialSource() = default;
    // Null when the material is missing or is no material.
    virtual KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char* name) = 0;
};
