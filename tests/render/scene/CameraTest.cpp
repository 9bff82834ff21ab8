/*
 * Checks a perspective camera's matrices against geometry worked out by hand: the view built from
 * eye, target and up, the projection with its crop, and the conversions between screen points and
 * rays. A recording target keeps the last matrices the camera sent and counts the calls, which
 * tells a change that was sent from one that was only stored. Several tests go round trip, feeding
 * a matrix or a ray back in and expecting the starting values. Tests that read the combined matrix
 * or the frustum call UpdateView and then Apply first.
 */
#include "core/math/Matrix44.h"
#include "core/math/Ray.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/RenderCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

class RecordingTarget final : public ICameraRenderTarget {
public:
    void SetViewTransform(const Matrix44& matrix, const Vector3& eyePoint) override {
        view = matrix;
        eye = eyePoint;
        ++viewCalls;
    }
    void SetProjectionTransform(const Matrix44& matrix) override {
        projection = matrix;
        ++projectionCalls;
    }
    void GetBackBufferSize(uint32_t& w, uint32_t& h) const override {
        w = width;
        h = height;
    }

    Matrix44 view;
    Matrix44 projection;
    Vector3 eye;
    int viewCalls = 0;
    int projectionCalls = 0;
    // At 640 by 480 the middle of the picture is pixel (320, 240), which the ray test relies on.
    uint32_t width = 640;
    uint32_t height = 480;
};

// (point, 1) x matrix, divided by w.
Vector3 Project(const Matrix44& m, const Vector3& p) {
    float out[4];
    for (int c = 0; c < 4; ++c) {
        // Points are row vectors here: column c yields component c, and row 3 holds the
        // translation.
        out[c] = p.x * m.At(0, c) + p.y * m.At(1, c) + p.z * m.At(2, c) + m.At(3, c);
    }
    // w must not be zero, so callers pass points ahead of the eye.
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectMatrixNear(const Matrix44& actual, const Matrix44& expected, float relative) {
    for (int i = 0; i < 16; ++i) {
        // The tolerance is relative for large elements and absolute below 1. With 1e-4, an
        // expected 10 may be off by 1e-3 and an expected 0 by 1e-4; with 0 the elements must match
        // exactly.
        const float scale = std::max(1.0f, std::fabs(expected.m[i]));
        EXPECT_NEAR(actual.m[i], expected.m[i], relative * scale) << "element " << i;
    }
}

TEST(RenderCamera, DescriptionRaisesNearAndKeepsTheRest) {
    RenderCameraDesc desc;
    desc.nearDistance = 0.01f;
    desc.farDistance = 500.0f;
    desc.aspect = 1.5f;
    desc.eye = {1.0f, 2.0f, 3.0f};
    desc.fieldOfView = 1.0f;
    desc.topCrop = 0.25f;
    PerspectiveRenderCamera camera(nullptr, desc);
    // 0.01 is lifted to the smallest near distance, 0.1. The second camera, with 2, shows that
    // this is a lower limit and not a fixed value.
    EXPECT_FLOAT_EQ(camera.GetNearDistance(), 0.1f);
    EXPECT_FLOAT_EQ(camera.GetFarDistance(), 500.0f);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 1.5f);
    EXPECT_EQ(camera.GetPosition(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 1.0f);
    EXPECT_FLOAT_EQ(camera.GetTopCrop(), 0.25f);

    desc.nearDistance = 2.0f;
    EXPECT_FLOAT_EQ(PerspectiveRenderCamera(nullptr, desc).GetNearDistance(), 2.0f);
}

TEST(RenderCamera, LookAtBuildsAViewThatTheViewMatrixGivesBack) {
    RecordingTarget target;
    PerspectiveRenderCamera camera(&target);
    // An up vector that is not perpendicular to the direction is straightened.
    camera.LookAt({1.0f, 2.0f, 3.0f}, {1.0f, 12.0f, 3.0f}, {0.0f, 1.0f, 1.0f}, true);
    // One call in all, so building the camera with a target sent no view by itself.
    EXPECT_EQ(target.viewCalls, 1);
    EXPECT_EQ(target.eye, Vector3(1.0f, 2.0f, 3.0f));
    // The direction (0, 10, 0) is scaled to length one. The up vector (0, 1, 1) loses its part
    // along that direction and becomes (0, 0, 1), and direction cross up gives +x as the right.
    ExpectNear(camera.GetDirection(), {0.0f, 1.0f, 0.0f}, 1e-6f);
    ExpectNear(camera.GetUp(), {0.0f, 0.0f, 1.0f}, 1e-6f);
    ExpectNear(camera.GetRight(), {1.0f, 0.0f, 0.0f}, 1e-6f);

    // The eye maps to the origin and the target lies ahead, on the negative z axis.
    Vector3 eyeInView;
    target.view.TransformPoint(eyeInView, {1.0f, 2.0f, 3.0f});
    ExpectNear(eyeInView, {0.0f, 0.0f, 0.0f}, 1e-5f);
    Vector3 targetInView;
    target.view.TransformPoint(targetInView, {1.0f, 12.0f, 3.0f});
    ExpectNear(targetInView, {0.0f, 0.0f, -10.0f}, 1e-5f);

    PerspectiveRenderCamera copy;
    copy.SetViewMatrix(target.view);
    ExpectNear(copy.GetPosition(), {1.0f, 2.0f, 3.0f}, 1e-5f);
    ExpectNear(copy.GetDirection(), camera.GetDirection(), 1e-6f);
    ExpectNear(copy.GetUp(), camera.GetUp(), 1e-6f);
    ExpectNear(copy.GetRight(), camera.GetRight(), 1e-6f);

    // Passing false changes the axes at once but sends nothing. The old up, +z, is parallel to the
    // new direction and cannot settle the roll, so the right axis is kept and up becomes right
    // cross direction, which is +y.
    camera.SetDirection({0.0f, 0.0f, -1.0f}, false);
    EXPECT_EQ(target.viewCalls, 1);
    ExpectNear(camera.GetRight(), {1.0f, 0.0f, 0.0f}, 1e-6f);
    ExpectNear(camera.GetUp(), {0.0f, 1.0f, 0.0f}, 1e-6f);
}

TEST(RenderCamera, LookingStraightDownOrUpKeepsAWholeView) {
    struct Case {
        const char* what;
        bool lookAt;
        Vector3 eye, target, up;
        Vector3 expectedRight;
    };
    // The camera first looks along -z from (0, 10, 10): its right is +x.
    const Case cases[] = {
        {"look at the ground below with the world's up",
         true,
         {0, 10, 0},
         {0, 0, 0},
         {0, 1, 0},
         {1, 0, 0}},
        {"look at the sky above with a down vector",
         true,
         {0, 0, 0},
         {0, 5, 0},
         {0, -2, 0},
         {1, 0, 0}},
        {"turn straight down", false, {}, {0, -3, 0}, {}, {1, 0, 0}},
        {"turn straight up", false, {}, {0, 1, 0}, {}, {1, 0, 0}},
        {"look at the eye itself", true, {0, 10, 10}, {0, 10, 10}, {0, 1, 0}, {1, 0, 0}},
        {"turn nowhere", false, {}, {0, 0, 0}, {}, {1, 0, 0}},
    };
    // In these cases the up vector lies along the direction, or there is no direction at all.
    // Looking from (0, 10, 0) to the ground gives (0, -1, 0), whose cross product with (0, 1, 0)
    // is zero. The camera must then keep the right axis it had before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingTarget target;
        PerspectiveRenderCamera camera(&target);
        camera.LookAt({0, 10, 10}, {0, 10, 0}, {0, 1, 0}, true);
        if (c.lookAt) {
            camera.LookAt(c.eye, c.target, c.up, true);
        } else {
            // In the turning cases the target field holds a direction, not a point.
            camera.SetDirection(c.target, true);
        }
        ExpectNear(camera.GetRight(), c.expectedRight, 1e-6f);
        EXPECT_NEAR(Vector3Length(camera.GetUp()), 1.0f, 1e-6f);
        EXPECT_NEAR(Vector3::Dot(camera.GetUp(), camera.GetDirection()), 0.0f, 1e-6f);
        // A right or up axis of zero length would make the view singular, and the inversion would
        // fail.
        Matrix44 inverse(target.view);
        EXPECT_TRUE(inverse.Invert()) << "the view keeps all three axes";
    }
}

TEST(RenderCamera, ApplyHandsOverTheProjectionAndRebuildsTheFrustum) {
    RecordingTarget target;
    PerspectiveRenderCamera camera(&target);
    camera.SetNearDistance(1.0f);
    camera.SetFarDistance(100.0f);
    camera.UpdateView();
    camera.Apply();
    // A single call shows that the two distance setters do not each send a projection.
    EXPECT_EQ(target.projectionCalls, 1);
    Matrix44 built;
    camera.BuildProjection(built);
    ExpectMatrixNear(target.projection, built, 0.0f);
    // With row vectors the view comes first in the product and the projection second.
    ExpectMatrixNear(camera.GetViewProjectionMatrix(), camera.GetViewMatrix() * built, 1e-6f);
    // The default camera looks along +y: the near plane faces that way one unit out.
    const Plane& nearPlane = camera.GetFrustum().GetPlane(Frustum::kNear);
    // A point one unit ahead lies on the near plane and one two units ahead has a positive
    // distance, so the plane's normal points into the visible volume.
    EXPECT_NEAR(nearPlane.Distance({0.0f, 1.0f, 0.0f}), 0.0f, 1e-3f);
    EXPECT_GT(nearPlane.Distance({0.0f, 2.0f, 0.0f}), 0.0f);
}

TEST(RenderCamera, CroppedUnprojectMeetsTheEdgesOfTheCroppedImage) {
    PerspectiveRenderCamera camera;
    camera.SetAspect(4.0f / 3.0f);
    camera.SetNearDistance(1.0f);
    camera.SetFarDistance(100.0f);
    camera.SetCrop(0.25f, 0.0f);
    camera.UpdateView();
    camera.Apply();

    struct Case {
        // v runs downwards while clip y runs upwards, so v = 0 is the top edge at +1 and v = 1 the
        // bottom edge at -1.
        float u, v, clipX, clipY;
    } cases[] = {{0.5f, 0.0f, 0.0f, 1.0f},
                 {0.5f, 1.0f, 0.0f, -1.0f},
                 {0.0f, 0.5f, -1.0f, 0.0f},
                 {1.0f, 0.0f, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        Vector3 origin;
        Vector3 direction;
        camera.Unproject(c.u, c.v, origin, direction);
        EXPECT_EQ(origin, camera.GetPosition());
        // Any point along the ray lands on the same clip x and y after the division by w. Five
        // lengths out lies between near 1 and far 100.
        const Vector3 clip = Project(camera.GetViewProjectionMatrix(), origin + direction * 5.0f);
        EXPECT_NEAR(clip.x, c.clipX, 1e-4f) << c.u << ", " << c.v;
        EXPECT_NEAR(clip.y, c.clipY, 1e-4f) << c.u << ", " << c.v;
    }

    // The top edge of the lower three quarters is half way up the uncropped view.
    Vector3 origin;
    Vector3 direction;
    camera.Unproject(0.5f, 0.0f, origin, direction);
    // At depth one the uncropped view reaches from -t to t, a height of 2t. Cutting a quarter of
    // that takes 0.5t off the top and leaves the edge at 0.5t. The direction is not scaled to
    // length one: its part along the view is exactly 1.
    const float t = std::tan(camera.GetFieldOfView() / 2.0f);
    ExpectNear(direction, camera.GetDirection() + camera.GetUp() * (0.5f * t), 1e-6f);
}

TEST(RenderCamera, ScreenRaysAndScreenPointsAgree) {
    RecordingTarget target;
    PerspectiveRenderCamera camera(&target);
    camera.LookAt({0.0f, 0.0f, 5.0f}, {10.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 1.0f}, true);

    Ray ray;
    ASSERT_TRUE(camera.ScreenPointToRay(320.0f, 240.0f, ray, 0.0f));
    ExpectNear(ray.origin, {0.0f, 0.0f, 5.0f}, 1e-6f);
    // A length of 0 asks for the default, 1000 units. The ray's direction carries its length, so
    // origin plus direction is the far end.
    ExpectNear(ray.direction, {1000.0f, 0.0f, 0.0f}, 1e-2f);
    ASSERT_TRUE(camera.ScreenPointToRay(100.0f, 50.0f, ray, 7.0f));
    EXPECT_NEAR(ray.Length(), 7.0f, 1e-4f);

    float x = 0.0f;
    float y = 0.0f;
    // The far end of the ray through pixel (100, 50) must project back onto that pixel.
    ASSERT_TRUE(camera.ProjectToScreen(ray.origin + ray.direction, x, y));
    EXPECT_NEAR(x, 100.0f, 1e-2f);
    EXPECT_NEAR(y, 50.0f, 1e-2f);

    target.width = 0;
    EXPECT_FALSE(camera.ScreenPointToRay(1.0f, 1.0f, ray, 0.0f));
    // Without a target there is no back buffer size to scale to, so the call reports failure.
    EXPECT_FALSE(PerspectiveRenderCamera().ProjectToScreen({1.0f, 1.0f, 1.0f}, x, y));
}

TEST(RenderCamera, ProjectionMatrixGivesBackValuesThatRebuildIt) {
    struct Case {
        float fieldOfView, aspect, nearDistance, farDistance, topCrop, bottomCrop;
    } cases[] = {
        {kPi / 4.0f, 1.0f, 0.1f, 1000.0f, 0.0f, 0.0f},
        {1.2f, 16.0f / 9.0f, 0.5f, 300.0f, 0.2f, 0.0f},
        {0.6f, 1.25f, 2.0f, 50.0f, 0.0f, 0.3f},
        {0.9f, 0.5f, 1.0f, 10.0f, 0.1f, 0.4f},
        {1.0f, 2.0f, 1.0f, 100.0f, 0.7f, 0.0f},
    };
    // Different pairs of crop and field of view can describe the same picture, so the rebuilt
    // matrix is compared and not the crops. Crops of 0.1 and 0.4 put the edges at 0.8 and -0.2 of
    // the tangent; a view spanning 0.8 with a bottom crop of 0.375 has the same edges. A top crop
    // of 0.7 even puts the top edge below the view axis, at -0.4.
    for (const Case& c : cases) {
        PerspectiveRenderCamera source;
        source.SetFieldOfView(c.fieldOfView);
        source.SetAspect(c.aspect);
        source.SetNearDistance(c.nearDistance);
        source.SetFarDistance(c.farDistance);
        source.SetCrop(c.topCrop, c.bottomCrop);
        Matrix44 original;
        source.BuildProjection(original);

        RecordingTarget target;
        PerspectiveRenderCamera camera(&target);
        camera.SetProjectionMatrix(original);
        EXPECT_EQ(target.projectionCalls, 1);
        EXPECT_NEAR(camera.GetNearDistance(), c.nearDistance, 1e-4f * c.nearDistance);
        // Far gets a looser tolerance than near, since the depth terms of the matrix hardly change
        // with it once it is thousands of times the near distance.
        EXPECT_NEAR(camera.GetFarDistance(), c.farDistance, 1e-3f * c.farDistance);
        EXPECT_NEAR(camera.GetAspect(), c.aspect, 1e-4f);
        Matrix44 rebuilt;
        camera.BuildProjection(rebuilt);
        ExpectMatrixNear(rebuilt, original, 1e-4f);
        // One crop stays zero: the field of view spans the larger extent.
        EXPECT_TRUE(camera.GetTopCrop() == 0.0f || camera.GetBottomCrop() == 0.0f);
        if (c.topCrop == 0.0f && c.bottomCrop == 0.0f) {
            EXPECT_NEAR(camera.GetFieldOfView(), c.fieldOfView, 1e-5f);
        }
    }
}

TEST(RenderCamera, ScaleFieldOfViewScalesTheTangent) {
    PerspectiveRenderCamera camera;
    EXPECT_NEAR(camera.ScaleFieldOfView(kPi / 2.0f, 1.0f), kPi / 2.0f, 1e-6f);
    // The tangent of half of 90 degrees is 1. Scaled by 0.5 it gives 2 atan(0.5), about 0.927,
    // where halving the angle would give 0.785.
    EXPECT_NEAR(camera.ScaleFieldOfView(kPi / 2.0f, 0.5f), 2.0f * std::atan(0.5f), 1e-6f);
}

} // namespace
