/*
 * Checks how a set of spheres and boxes answers questions about a view frustum, how its dirty flag
 * moves and what it hands to a visitor. Tests fill a set through AddSphere and AddBox, then query
 * it together with a placing matrix, so the volumes themselves stay as they were added. The
 * frustum questions share one frustum built from the identity matrix, and a recording visitor
 * keeps what it is given so that it can be compared with plain numbers.
 */
#include "physics/scene/BoundingVolumeSet.h"

#include "core/math/Matrix44.h"
#include "render/util/Frustum.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace {

// The clip volume of the identity: x and y in [-1, 1], z in [0, 1].
const Frustum& UnitFrustum() {
    static const Frustum frustum{Matrix44()};
    return frustum;
}

Matrix44 Moved(float x, float y, float z) {
    Matrix44 m;
    m.Translation(x, y, z);
    return m;
}

AABox Box(const Vector3& centre, const Vector3& half) {
    AABox box;
    box.SetCentre(centre);
    box.SetHalfExtents(half);
    return box;
}

class RecordingVisitor final : public BoundsVisitor {
public:
    // Boxes and spheres are kept in separate lists, each in the order of the calls.
    void Visit(const Vector3& lower, const Vector3& upper) override {
        boxes.push_back({lower, upper});
    }
    void VisitSphere(const Vector3& centre, float radius) override {
        spheres.push_back({centre, radius});
    }
    std::vector<std::pair<Vector3, Vector3>> boxes;
    std::vector<std::pair<Vector3, float>> spheres;
};

} // namespace

TEST(BoundingVolumeSetTest, AnEmptySetIsNeverOutsideAndAlwaysInside) {
    BoundingVolumeSet set;
    EXPECT_FALSE(set.IsOutside(UnitFrustum(), Matrix44()));
    EXPECT_TRUE(set.IsInside(UnitFrustum(), Matrix44()));
    EXPECT_EQ(set.GetMaxExtent(), 0.0f);
    RecordingVisitor visitor;
    EXPECT_TRUE(set.VisitTransformed(visitor, Matrix44()));
    EXPECT_TRUE(visitor.boxes.empty() && visitor.spheres.empty());
}

TEST(BoundingVolumeSetTest, OutsideNeedsEveryVolumeOutAndInsideEveryVolumeIn) {
    const Sphere in(Vector3(0, 0, 0.5f), 0.1f);
    const Sphere out(Vector3(5, 0, 0.5f), 0.1f);
    // Centred on the side x = 1, this sphere reaches from 0.8 to 1.2, so it is neither wholly in
    // nor wholly out. The box across does the same at y = 1.
    const Sphere across(Vector3(1, 0, 0.5f), 0.2f);
    const AABox boxIn = Box({0, 0, 0.5f}, {0.2f, 0.2f, 0.2f});
    const AABox boxOut = Box({0, -4, 0.5f}, {0.2f, 0.2f, 0.2f});
    const AABox boxAcross = Box({0, 1, 0.5f}, {0.2f, 0.2f, 0.2f});
    struct Case {
        std::vector<Sphere> spheres;
        std::vector<AABox> boxes;
        bool outside;
        bool inside;
    };
    const Case cases[] = {
        {{in}, {}, false, true},        {{out}, {}, true, false},
        {{across}, {}, false, false},   {{}, {boxIn}, false, true},
        {{}, {boxOut}, true, false},    {{}, {boxAcross}, false, false},
        {{out}, {boxOut}, true, false}, {{out}, {boxIn}, false, false},
        {{in}, {boxOut}, false, false}, {{in, in}, {boxIn}, false, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        // A new set for each row, since volumes add up and would carry over into the next case.
        BoundingVolumeSet set;
        for (const Sphere& s : c.spheres) {
            set.AddSphere(s);
        }
        for (const AABox& b : c.boxes) {
            set.AddBox(b);
        }
        EXPECT_EQ(set.IsOutside(UnitFrustum(), Matrix44()), c.outside) << row;
        EXPECT_EQ(set.IsInside(UnitFrustum(), Matrix44()), c.inside) << row;
        ++row;
    }

    // Placed by the matrix: moved out of view, then turned so that a long box crosses a side.
    BoundingVolumeSet set;
    set.AddSphere(in);
    set.AddBox(boxIn);
    EXPECT_TRUE(set.IsOutside(UnitFrustum(), Moved(3, 0, 0)));
    BoundingVolumeSet longBox;
    longBox.AddBox(Box({0, 0, 0.5f}, {0.1f, 0.1f, 0.45f}));
    Matrix44 turn;
    turn.RotationAxis(std::numbers::pi_v<float> / 2.0f, Vector3(0, 1, 0));
    // Factors apply from left to right. The box is first brought to the origin, so that the
    // quarter turn about +Y swings it on its own centre and lays its 0.45 half length along x,
    // then it is moved to x = 0.9. It now spans 0.45 to 1.35 and crosses the side at 1.
    const Matrix44 turned = Moved(0, 0, -0.5f) * turn * Moved(0.9f, 0, 0.5f);
    EXPECT_TRUE(longBox.IsInside(UnitFrustum(), Matrix44()));
    EXPECT_FALSE(longBox.IsInside(UnitFrustum(), turned));
    EXPECT_FALSE(longBox.IsOutside(UnitFrustum(), turned));
}

TEST(BoundingVolumeSetTest, AdditionsDirtyTheSetAndReadingTheReferenceCleansIt) {
    BoundingVolumeSet set;
    EXPECT_TRUE(set.IsDirty());
    EXPECT_EQ(set.GetReferencePoint(), Vector3());
    EXPECT_FALSE(set.IsDirty());
    set.AddSphere(Sphere(Vector3(4, 5, 6), 0.5f));
    EXPECT_TRUE(set.IsDirty());
    EXPECT_EQ(set.GetReferencePoint(), Vector3()) << "the origin, wherever the volumes are";
    EXPECT_FALSE(set.IsDirty());
    set.AddBox(Box({0, 0, 0}, {0.25f, 2, 1}));
    EXPECT_TRUE(set.IsDirty());
    // The largest half extent of the box, 2, beats the sphere's radius of 0.5. The sphere's
    // distance from the origin does not count.
    EXPECT_EQ(set.GetMaxExtent(), 2.0f);

    // Cleans the source first, so the clone's dirty flag below cannot simply be a copy of it.
    set.GetReferencePoint();
    std::unique_ptr<BoundingVolumeSet> clone = set.Clone();
    EXPECT_TRUE(clone->IsDirty());
    EXPECT_EQ(clone->GetSpheres().size(), 1u);
    EXPECT_EQ(clone->GetBoxes().size(), 1u);
    EXPECT_EQ(clone->GetMaxExtent(), 2.0f);
}

TEST(BoundingVolumeSetTest, VisitorsGetSpheresThenBoxesAsPlaced) {
    BoundingVolumeSet set;
    set.AddBox(Box({1, 0, 0}, {1, 2, 3}));
    set.AddSphere(Sphere(Vector3(0, 1, 0), 0.5f));
    Matrix44 world;
    world.Scaling(2, 1, 1);
    // Scaling comes first and the move is not scaled. The box spans x 0 to 2 and z -3 to 3, which
    // become 0 to 4 and 7 to 13. The sphere's radius takes the largest factor, 0.5 x 2 = 1.
    world = world * Moved(0, 0, 10);
    RecordingVisitor visitor;
    EXPECT_TRUE(set.VisitTransformed(visitor, world));
    ASSERT_EQ(visitor.spheres.size(), 1u);
    EXPECT_EQ(visitor.spheres[0].first, Vector3(0, 1, 10));
    EXPECT_EQ(visitor.spheres[0].second, 1.0f) << "scaled by the longest axis";
    ASSERT_EQ(visitor.boxes.size(), 1u);
    EXPECT_EQ(visitor.boxes[0].first, Vector3(0, -2, 7));
    EXPECT_EQ(visitor.boxes[0].second, Vector3(4, 2, 13));
}
