/*
 * Stores the world, view and projection matrices and works out their products and inverses on
 * demand. A setter copies its matrix and marks the results that depend on it in one dirty mask; a
 * getter recomputes its result only while its bit is set, then counts the work and clears the bit.
 * Some getters build on others, so one read can refresh two results. The references handed out
 * point at members, so a later recomputation shows through them.
 */
#include "render/system/TransformState.h"

#include <cmath>

void TransformState::SetWorld(const Matrix44& world) {
    m_world = world;
    // View-projection and the view inverses do not contain the world matrix, so they survive a
    // change of object.
    m_dirty |= kWorldInverse | kWorldInverseTranspose | kWorldView | kWorldViewProjection;
}

void TransformState::SetView(const Matrix44& view, const float eye[4]) {
    m_view = view;
    for (int i = 0; i < 4; ++i) {
        m_eye[i] = eye[i];
    }
    // The world inverses stay valid here. A new source matrix must add its bits in the same way,
    // or getters go on returning stale results.
    m_dirty |=
        kWorldView | kWorldViewProjection | kViewProjection | kViewInverse | kViewInverseTranspose;
}

void TransformState::SetProjection(const Matrix44& projection) {
    m_projection = projection;
    m_dirty |= kWorldViewProjection | kViewProjection;
}

const Matrix44& TransformState::WorldView() {
    if ((m_dirty & kWorldView) != 0) {
        m_world.Multiply(m_view, m_worldView);
        ++m_computeCount;
        m_dirty &= ~kWorldView;
    }
    return m_worldView;
}

const Matrix44& TransformState::ViewProjection() {
    if ((m_dirty & kViewProjection) != 0) {
        m_view.Multiply(m_projection, m_viewProjection);
        ++m_computeCount;
        m_dirty &= ~kViewProjection;
    }
    return m_viewProjection;
}

const Matrix44& TransformState::WorldViewProjection() {
    if ((m_dirty & kWorldViewProjection) != 0) {
        // Going through the shared view-projection means that a new world matrix under the same
        // camera costs one multiplication, not two.
        m_world.Multiply(ViewProjection(), m_worldViewProjection);
        ++m_computeCount;
        m_dirty &= ~kWorldViewProjection;
    }
    return m_worldViewProjection;
}

const Matrix44& TransformState::WorldInverse() {
    if ((m_dirty & kWorldInverse) != 0) {
        m_worldInverse = m_world;
        m_worldInverse.Invert();
        ++m_computeCount;
        m_dirty &= ~kWorldInverse;
    }
    return m_worldInverse;
}

const Matrix44& TransformState::WorldInverseTranspose() {
    if ((m_dirty & kWorldInverseTranspose) != 0) {
        // With both bits set this computes the inverse first, so the compute count rises by 2.
        TransposeForNormals(WorldInverse(), m_worldInverseTranspose);
        ++m_computeCount;
        m_dirty &= ~kWorldInverseTranspose;
    }
    return m_worldInverseTranspose;
}

const Matrix44& TransformState::ViewInverse() {
    if ((m_dirty & kViewInverse) != 0) {
        m_viewInverse = m_view;
        m_viewInverse.Invert();
        ++m_computeCount;
        m_dirty &= ~kViewInverse;
    }
    return m_viewInverse;
}

const Matrix44& TransformState::ViewInverseTranspose() {
    if ((m_dirty & kViewInverseTranspose) != 0) {
        TransposeForNormals(ViewInverse(), m_viewInverseTranspose);
        ++m_computeCount;
        m_dirty &= ~kViewInverseTranspose;
    }
    return m_viewInverseTranspose;
}

// The two arguments must be different matrices: transposing in place would overwrite elements
// before they are read.
void TransformState::TransposeForNormals(const Matrix44& inverse, Matrix44& out) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.At(r, c) = inverse.At(c, r);
        }
    }
    out.At(3, 0) = 0.0f;
    out.At(3, 1) = 0.0f;
    out.At(3, 2) = 0.0f;
    // One factor for all three rows: unit normals under a uniform scale, as row by row, while
    // a non-uniform scale keeps the bend that the inverse transpose gives normals. Rows
    // normalised one by one undo that bend and leave the normals merely turned.
    const float det = out.At(0, 0) * (out.At(1, 1) * out.At(2, 2) - out.At(1, 2) * out.At(2, 1)) -
                      out.At(0, 1) * (out.At(1, 0) * out.At(2, 2) - out.At(1, 2) * out.At(2, 0)) +
                      out.At(0, 2) * (out.At(1, 0) * out.At(2, 1) - out.At(1, 1) * out.At(2, 0));
    // A uniform scale of 2 gives an inverse diagonal of 0.5, a determinant of 0.125 and a cube
    // root of 0.5, so the rows return to length 1. The absolute value leaves a mirrored matrix
    // mirrored.
    const float scale = std::cbrt(std::fabs(det));
    if (scale > 0.0f && std::isfinite(scale)) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                out.At(r, c) /= scale;
            }
        }
        return;
    }
    // Reached when the determinant is zero or not finite, as with a world flattened along an axis,
    // where no common factor exists.
    for (int r = 0; r < 3; ++r) {
        const float length = std::sqrt(out.At(r, 0) * out.At(r, 0) + out.At(r, 1) * out.At(r, 1) +
                                       out.At(r, 2) * out.At(r, 2));
        // A zero row stays zero rather than turning into NaNs.
        if (length > 0.0f) {
            out.At(r, 0) /= length;
            out.At(r, 1) /= length;
            out.At(r, 2) /= length;
        }
    }
}
