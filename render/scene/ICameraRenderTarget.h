#pragma once

#include <cstdint>

class Matrix44;
struct Vector3;

// What cameras need of the render system: the view and projection they set, and the
// back-buffer size that screen points are measured in.
class ICameraRenderTarget {
public:
    virtual ~ICameraRenderTarget() = default;

    virtual void SetViewTransform(const Matrix44& view, const Vector3& eye) = 0;
    virtual void SetProjectionTransform(const Matrix44& projection) = 0;
    virtual void GetBackBufferSize(uint32_t& width, uint32_t& height) const = 0;
};
