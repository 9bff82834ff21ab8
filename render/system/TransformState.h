#pragma once

#include "core/math/Matrix44.h"

#include <cstdint>

// The current world, view and projection with the matrices effects derive from them. A
// derived matrix is recomputed only when it is read after one of its sources changed.
class TransformState {
public:
    static constexpr uint32_t kWorldInverse = 1u << 0;
    static constexpr uint32_t kWorldInverseTranspose = 1u << 1;
    static constexpr uint32_t kWorldView = 1u << 2;
    static constexpr uint32_t kWorldViewProjection = 1u << 3;
    static constexpr uint32_t kViewProjection = 1u << 4;
    static constexpr uint32_t kViewInverse = 1u << 5;
    static constexpr uint32_t kViewInverseTranspose = 1u << 6;

    void SetWorld(const Matrix44& world);
    // The eye is stored as given (the render system passes w = 1).
    void SetView(const Matrix44& view, const float eye[4]);
    void SetProjection(const Matrix44& projection);

    const Matrix44& World() const { return m_world; }
    const Matrix44& View() const { return m_view; }
    const Matrix44& Projection() const { return m_projection; }
    const float* EyePosition() const { return m_eye; }

    const Matrix44& WorldView();
    const Matrix44& ViewProjection();
    const Matrix44& WorldViewProjection();
    const Matrix44& WorldInverse();
    // Rotation rows normalised, translation row cleared: for transforming normals.
    const Matrix44& WorldInverseTranspose();
    const Matrix44& ViewInverse();
    const Matrix44& ViewInverseTranspose();

    uint32_t GetDirtyFlags() const { return m_dirty; }
    // How many products and inversions have been computed; lets callers see the laziness.
    uint32_t GetComputeCount() const { return m_computeCount; }

private:
    static void TransposeForNormals(const Matrix44& inverse, Matrix44& out);

    Matrix44 m_world;
    Matrix44 m_view;
    Matrix44 m_projection;
    float m_eye[4] = {};
    Matrix44 m_worldView;
    Matrix44 m_worldViewProjection;
    Matrix44 m_viewProjection;
    Matrix44 m_worldInverse;
    Matrix44 m_worldInverseTranspose;
    Matrix44 m_viewInverse;
    Matrix44 m_viewInverseTranspose;
    uint32_t m_dirty = 0;
    uint32_t m_computeCount = 0;
};
