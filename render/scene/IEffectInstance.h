#pragma once

#include "core/refs/KRUResource.h"

#include <cstdint>

class IRALDevice;
class Matrix44;
class Renderable;

// A loaded effect (resource type 6) as the render queues drive it: begin, passes, draws, end.
// Materials share one per effect file; queue keys compare their addresses.
class IEffectInstance : public KRUResource {
public:
    using KRUResource::KRUResource;

    // The number of passes; 0 when the effect does not draw.
    virtual uint32_t Begin() = 0;
    virtual void BeginPass(uint32_t pass) = 0;
    // Sets the world transform when one is given, binds the transform semantics, commits what
    // is pending and lets the renderable draw itself, unless its preparation refuses.
    virtual void DrawItem(IRALDevice* device, Renderable* renderable, const Matrix44* world) = 0;
    virtual void EndPass() = 0;
    virtual void End() = 0;

    // Set when the effect failed to compile or its technique draws nothing; items drawn with
    // it are skipped.
    virtual bool IsNoRender() const = 0;
    // The effect's "AlphaSort" annotation: every batch gets all passes before the next one.
    virtual bool IsAlphaSort() const = 0;
};
