#pragma once

#include <cstdint>

class IRALDevice;
class IRenderMaterial;

// A rectangle of the screen, in pixels, drawn with a material through every pass of its
// effect (the full-screen quad drawer).
class IScreenQuad {
public:
    virtual ~IScreenQuad() = default;

    // Replaces the rectangle, its cells and the material (counted by the quad).
    virtual void SetRectangle(float left, float top, float right, float bottom,
                              uint32_t cellsAcross, uint32_t cellsDown,
                              IRenderMaterial* material) = 0;
    virtual bool Draw(IRALDevice* device) = 0;
};
