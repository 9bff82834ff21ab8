#include "render/util/Frustum.h"
#include "core/math/Matrix44.h"
#include "render/scene/RenderCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ExpectedPlane {
    float a, b, c, d;
};

// Planes are normalised with the fast reciprocal: a few parts in ten thousand.
void ExpectPlanes(const Frustum& frustum, const ExpectedPlane (&expected)[6]) {
    for (int i = 0; i < Frustum::kPlaneCount; ++i) {
        const Plane& p = frustum.GetPlane(i);
        const ExpectedPlane& e = expected[i];
        const float tolerance = 1e-3f * std::max(1.0f, std::fabs(e.d));
        EXPECT_NEAR(p.normal.x, e.a, 1e-3f) << "plane " << i;
        EXPECT_NEAR(p.normal.y, e.b, 1e-3f) << "plane " << i;
        EXPECT_NEAR(p.normal.z, e.c, 1e-3f) << "plane " << i;
        EXPECT_NEAR(p.d, e.d, tolerance) << "plane " << i;
    }
}

// The kit's right-handed orthographic projection of that width and height.
Matrix44 OrthoRH(float width, float height, float nearDistance, float farDistance) {
    Matrix44 m;
    m.At(0, 0) = 2.0f / width;
    m.At(1, 1) = 2.0f / height;
    m.At(2, 2) = 1.0f / (nearDistance - farDistance);
    m.At(3, 2) = nearDistance / (nearDistance - farDistance);
    return m;
}

TEST(Frustum, PlanesOfAPerspectiveProjection) {
    // 90 degrees each way, near 1, far 100, looking down -z from the origin.
    Matrix44 projection;
    BuildPerspectiveOffCenterRH(projection, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 100.0f);
    const float s = std::sqrt(0.5f);
    ExpectPlanes(Frustum(projection), {{s, 0.0f, -s, 0.0f},
                                       {-s, 0.0f, -s, 0.0f},
                                       {0.0f, -s, -s, 0.0f},
                                       {0.0f, s, -s, 0.0f},
                                       {0.0f, 0.0f, -1.0f, -1.0f},
                                       {0.0f, 0.0f, 1.0f, 100.0f}});
}

TEST(Frustum, PlanesOfAnOrthographicProjectionBehindAMovedView) {
    Matrix44 view;
    view.Translation(0.0f, 0.0f, -10.0f); // the eye stands at z = 10
    const Frustum frustum(view * OrthoRH(20.0f, 10.0f, 1.0f, 100.0f));
    ExpectPlanes(frustum, {{1.0f, 0.0f, 0.0f, 10.0f},
                           {-1.0f, 0.0f, 0.0f, 10.0f},
                           {0.0f, -1.0f, 0.0f, 5.0f},
                           {0.0f, 1.0f, 0.0f, 5.0f},
                           {0.0f, 0.0f, -1.0f, 9.0f},
                           {0.0f, 0.0f, 1.0f, 90.0f}});
}

TEST(Frustum, FarAwayDepthsKeepTheirPlanes) {
    // A near of 0.1 against a far of 10000 loses the near plane when taken as c2 alone.
    Matrix44 projection;
    BuildPerspectiveOffCenterRH(projection, -0.1f, 0.1f, -0.1f, 0.1f, 0.1f, 10000.0f);
    const Frustum frustum(projection);
    EXPECT_NEAR(frustum.GetPlane(Frustum::kNear).d, -0.1f, 1e-4f);
    EXPECT_NEAR(frustum.GetPlane(Frustum::kNear).Distance({0.0f, 0.0f, -5.0f}), 4.9f, 1e-2f);
    // The far plane is as good as floats allow at a depth ratio of 100000.
    EXPECT_NEAR(frustum.GetPlane(Frustum::kFar).d, 10000.0f, 50.0f);
}

} // namespace
