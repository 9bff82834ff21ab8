#pragma once

#include "render/particles/ParticleElement.h"

#include <cstdint>

class IParticleSystemInstance;
class Matrix44;
class ParticleDataBlock;
class RenderCamera;
class RenderQueue;

// What a render batch asks of the renderer that made it: the batch's quads written straight
// into the shared dynamic buffers.
class ParticleRenderer : public ParticleElement {
public:
    // Requests what the renderer reads; false refuses the block.
    virtual bool Bind(ParticleDataBlock* /*buffer*/) { return true; }
    virtual void Link(IParticleSystemInstance* /*instance*/) {}
    virtual void Update(float /*dt*/) {}
    // Hands the frame's batches of the layer's live particles to the queue; the camera culls
    // and sorts them (none: neither), the transform carries local particles (none: world).
    virtual void Render(RenderQueue* /*queue*/, const RenderCamera* /*camera*/,
                        const Matrix44* /*transform*/, uint32_t /*count*/) {}
    // True lets the layer fill a dead particle's slot with its last live one.
    virtual bool AllowsReorder() const { return false; }
    // Four vertices per particle from first, carried by transform when there is one.
    virtual void FillVertices(uint32_t first, uint32_t count, void* vertices,
                              const Matrix44* transform) = 0;
    // Six 16-bit indices per particle, numbered from firstVertex.
    virtual void FillIndices(uint32_t first, uint32_t count, uint32_t firstVertex,
                             void* indices) = 0;
};
