/*
 * Tests the physics helpers that work without a running game world: typed attribute readers, node
 * transforms, bounding boxes, water volumes and sphere overlap queries. Most tests build a small
 * scene by hand and compare with numbers worked out on paper, many of them from a quarter turn
 * about y, which swaps the x and z extents and so exposes a wrong order or sign. Refused input is
 * checked twice over: the call must report failure, and an output set beforehand must keep its
 * value.
 */
#include "PhysicsTestWorld.h"
#include "SceneRecords.h"

#include "physics/water/WaterVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using amv::asset::Record;
using scene_records::AddGroup;
using scene_records::Attribute;
using scene_records::Node;
using scene_records::Translation;

namespace {

// The angle is in radians. A positive quarter turn takes +z to +x and +x to -z, which the expected
// values below depend on.
Matrix44 RotationAboutY(float angle) {
    Matrix44 m;
    m.RotationAxis(angle, Vector3(0, 1, 0));
    return m;
}

// The tolerance is needed because a quarter turn built from a float pi leaves tiny remainders
// where exact zeros would be.
void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

} // namespace

TEST(PhysicsUtilitiesTest, TypedReadersTakeOnlyTheirKindAndLeaveTheOutputOtherwise) {
    Record node = Node("n");
    // The name "count" stands in both groups with different values, 7 and 99, so the result shows
    // which group is searched first.
    AddGroup(node, "first",
             {Attribute("count", SceneAttributeKind::Int, {7}),
              Attribute("floatAsInt", SceneAttributeKind::Int, {2.5f}),
              Attribute("empty", SceneAttributeKind::Float, {}),
              Attribute("plain", SceneAttributeKind::Numbers, {4})});
    AddGroup(node, "second",
             {Attribute("scale", SceneAttributeKind::Float, {0.25f, 9}),
              Attribute("flag", SceneAttributeKind::Bool, {2}),
              Attribute("count", SceneAttributeKind::Int, {99})});

    int32_t i = -1;
    EXPECT_TRUE(GetHkxIntAttribute(&node, "count", i));
    EXPECT_EQ(i, 7) << "the first attribute of the name";
    float f = -1.0f;
    EXPECT_TRUE(GetHkxFloatAttribute(&node, "scale", f));
    // The attribute holds two numbers, 0.25 and 9, and the reader takes the first.
    EXPECT_EQ(f, 0.25f);
    bool b = false;
    EXPECT_TRUE(GetHkxBoolAttribute(&node, "flag", b));
    // The stored value is 2, so true is not tied to a stored 1.
    EXPECT_TRUE(b);

    struct Refusal {
        const Record* holder;
        const char* name;
    };
    // In order: a value of another kind, the right kind without any value, numbers without a kind,
    // an absent name, and no record at all.
    const Refusal refusals[] = {{&node, "floatAsInt"},
                                {&node, "empty"},
                                {&node, "plain"},
                                {&node, "missing"},
                                {nullptr, "count"}};
    for (const Refusal& r : refusals) {
        // Set again for each case, so that a stray write in one cannot hide or cause a failure in
        // the next.
        f = -1.0f;
        EXPECT_FALSE(GetHkxFloatAttribute(r.holder, r.name, f)) << r.name;
        EXPECT_EQ(f, -1.0f) << r.name;
    }
    i = -1;
    EXPECT_FALSE(GetHkxIntAttribute(&node, "scale", i)) << "a float is no int";
    EXPECT_FALSE(GetHkxIntAttribute(&node, "plain", i)) << "untyped numbers";
    EXPECT_EQ(i, -1);
    b = false;
    // The count is 7, which would read as true if the kind were not checked; b starts false so
    // that such a write would show.
    EXPECT_FALSE(GetHkxBoolAttribute(&node, "count", b));
    EXPECT_FALSE(b);
}

TEST(PhysicsUtilitiesTest, NodeTransformsMultiplyFromTheRootDown) {
    // root (moved 1 along x), child (turned 90 degrees about y, moved 2 along z), grandchild.
    std::vector<float> turned(16);
    const Matrix44 turn = RotationAboutY(std::numbers::pi_v<float> / 2.0f);
    for (int k = 0; k < 16; ++k) {
        turned[static_cast<size_t>(k)] = turn.m[k];
    }
    // Element 14 is row 3, column 2: the matrix is stored row by row with the translation in the
    // last row, so this is the move along z.
    turned[14] = 2.0f;
    // The number after the name is the parent's index in this list, with -1 for the root. Both
    // "child" and "other" hang from the root.
    std::vector<Record> nodes = {Node("root", -1, Translation(1, 0, 0)), Node("child", 0, turned),
                                 Node("grandchild", 1, Translation(0, 0, 3)), Node("other", 0)};
    // A key frame wins over the rest transform.
    Record key = amv::asset::MakeRecord(scene_records::NodeFields()[5].fields);
    // The key frame says 5 along z where the rest transform says 3. Were the rest transform used,
    // the grandchild would end at (4,0,2) and not at (6,0,2).
    key.Set("transform", Translation(0, 0, 5));
    nodes[2].Set("keys", std::vector<Record>{key});

    Matrix44 world;
    ASSERT_TRUE(GetNodeWorldTransform(nodes, 0, world));
    Vector3 origin;
    world.TransformPoint(origin, Vector3());
    ExpectNear(origin, {1, 0, 0});

    ASSERT_TRUE(GetNodeWorldTransform(nodes, 2, world));
    world.TransformPoint(origin, Vector3());
    // (0,0,5) turned about y is (5,0,0); then +2 z from the child, +1 x from the root.
    ExpectNear(origin, {6, 0, 2});

    // Index 9 is past the four nodes, so the call fails and the matrix keeps its translation of 4.
    Matrix44 untouched;
    untouched.Translation(4, 4, 4);
    EXPECT_FALSE(GetNodeWorldTransform(nodes, 9, untouched));
    EXPECT_EQ(untouched.At(3, 0), 4.0f);

    // Nodes 1 and 3 share object 5 to test the search order. Object 6 sits on the grandchild,
    // which is below node 1 but not below node 3.
    nodes[1].Set("object", uint32_t{5});
    nodes[3].Set("object", uint32_t{5});
    nodes[2].Set("object", uint32_t{6});
    EXPECT_EQ(FindNodeByObject(nodes, 0, 5), 1) << "the child's subtree before the next child";
    EXPECT_EQ(FindNodeByObject(nodes, 0, 6), 2);
    EXPECT_EQ(FindNodeByObject(nodes, 3, 6), -1) << "only below the given root";
    EXPECT_EQ(FindNodeByObject(nodes, 0, 8), -1);
    // A start index outside the list finds nothing, the same answer as for an unknown object.
    EXPECT_EQ(FindNodeByObject(nodes, 7, 5), -1);
}

TEST(PhysicsUtilitiesTest, BoxesFollowTheirMatrixAndShapesTheirDescription) {
    // Turning the two corners alone is not enough: (-1,-2,-3) goes to (-3,-2,1), whose z is now
    // the larger one. The result has to be sorted into lower and upper again for each axis.
    Vector3 lower(-1, -2, -3);
    Vector3 upper(1, 2, 3);
    TransformAabb(lower, upper, RotationAboutY(std::numbers::pi_v<float> / 2.0f));
    ExpectNear(lower, {-3, -2, -1});
    ExpectNear(upper, {3, 2, 1});

    struct Case {
        PhysRef<Shape> shape;
        Vec3 lower;
        Vec3 upper;
    };
    // Under the quarter turn (2,0,0) goes to (0,0,-2) and (0,0,3) to (3,0,0), while (0,1,0) stays.
    // That gives the expected box from (0,0,-2) to (3,1,0), with no margin added.
    const Vec3 hull[] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 3}};
    // A list: a ball at its origin and a box a quarter turned at x = 2, which the placement's
    // quarter turn makes a half turn at z = -2.
    const float s = std::sqrt(0.5f);
    // The box has half extents 1, 2, 3, and after a half turn they lie along the same axes.
    // Centred at z = -2 it spans z from -5 to 1, and the ball, from -0.5 to 0.5, lies within that.
    // The list's box is therefore the child box's alone.
    const amv::physics::ListChild children[] = {
        {Shape::MakeSphere(0.5f), amv::physics::Transform{}},
        {Shape::MakeBox({1, 2, 3}),
         amv::physics::Transform{amv::physics::Quat{0, s, 0, s}, {2, 0, 0}},
         amv::physics::ChildWrap::Transform}};
    const Case cases[] = {
        {Shape::MakeList(children, 2), {-1, -2, -5}, {1, 2, 1}},
        {Shape::MakeSphere(0.5f), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {Shape::MakeBox({1, 2, 3}), {-3, -2, -1}, {3, 2, 1}},
        {Shape::MakeCapsule({0, 0, 0}, {2, 0, 0}, 0.5f), {-0.5f, -0.5f, -2.5f}, {0.5f, 0.5f, 0.5f}},
        {Shape::MakeConvexHull(hull, 4), {0, 0, -2}, {3, 1, 0}}};
    // A quarter turn about y: x goes to -z, z to x.
    amv::physics::Transform placement{amv::physics::Quat{0, s, 0, s}, Vec3{}};
    for (const Case& c : cases) {
        Vec3 lo;
        Vec3 hi;
        ShapeWorldBox(*c.shape, placement, lo, hi);
        ExpectNear(ToVector3(lo), ToVector3(c.lower));
        ExpectNear(ToVector3(hi), ToVector3(c.upper));
    }
}

TEST(PhysicsUtilitiesTest, BoxVolumeQueriesIncludeTheirBorders) {
    const ShapeBoxVolume box({0, 0, 0}, {4, 2, 4});
    EXPECT_TRUE(box.ContainsPoint({4, 2, 0}));
    EXPECT_FALSE(box.ContainsPoint({4, 2.001f, 0}));
    struct Case {
        float y;
        bool nearTop;
    };
    // The height of 1 is a band centred on the top at y = 2, half above and half below: 1.5 to
    // 2.5, both ends included.
    const Case cases[] = {{2.4f, true}, {2.6f, false}, {1.5f, true}, {1.4f, false}, {2.5f, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(box.ContainsPointNearTop({1, c.y, 1}, 1.0f), c.nearTop) << c.y;
    }
    // The height is right, but x = 5 is beyond the side at 4.
    EXPECT_FALSE(box.ContainsPointNearTop({5, 2, 1}, 1.0f));

    Vector3 out(9, 9, 9);
    // The point's own height of 50 plays no part; only x and z decide, and y is replaced by the
    // top.
    EXPECT_TRUE(box.ProjectToTop({1, 50, 3}, out)) << "tested at the middle height";
    ExpectNear(out, {1, 2, 3});
    out = Vector3(9, 9, 9);
    EXPECT_FALSE(box.ProjectToTop({-1, 1, 3}, out));
    ExpectNear(out, {9, 9, 9});
    Matrix44 centre;
    box.GetShapeWorldMatrix(centre);
    EXPECT_EQ(centre.At(3, 0), 2.0f);
    EXPECT_EQ(centre.At(3, 1), 1.0f);
}

TEST(PhysicsUtilitiesTest, AHolderPlacesTheBodyBoxAndRefusesOneWithoutHeight) {
    amv::physics::World world;
    ErrorLog errors;
    // Half extents 2, 1, 3 about y = -1 put the pond's top at y = 0. The entity's move of 10 along
    // x then gives 8 to 12.
    PhysRef<Body> pond = MakeBody(Shape::MakeBox({2, 1, 3}), {0, -1, 0}, MotionType::Fixed, 22);
    Matrix44 entity;
    entity.Translation(10, 0, 0);
    auto holder = WaterVolumeHolder::Create(*pond, 7, &world, 22, entity, 3, nullptr);
    ASSERT_NE(holder, nullptr);
    ExpectNear(holder->GetBox().GetLower(), {8, -2, -3});
    ExpectNear(holder->GetBox().GetUpper(), {12, 0, 3});
    EXPECT_TRUE(holder->GetVolume()->IsInWorld());
    EXPECT_FLOAT_EQ(holder->GetVolume()->GetSurfaceHeight(), 0.0f) << "the surface is the top";
    EXPECT_FLOAT_EQ(holder->GetVolume()->GetDensity(), 300.0f);
    EXPECT_EQ(holder->GetOwner(), 7u);
    EXPECT_EQ(holder->GetUserValue(), 3u);
    // Release lets go of the volume and clears the owner, but the holder itself can still be
    // asked.
    holder->Release();
    EXPECT_EQ(holder->GetVolume(), nullptr);
    EXPECT_EQ(holder->GetOwner(), 0u);
    EXPECT_TRUE(errors.texts.empty());

    // A y scale of 0 brings top and bottom to the same height. The call then returns null and
    // reports one error that carries the body's name.
    Matrix44 flatten;
    flatten.Scaling(1, 0, 1);
    pond->SetName("FlatPond");
    EXPECT_EQ(WaterVolumeHolder::Create(*pond, 7, &world, 22, flatten, 0, nullptr), nullptr);
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0], "Water volume 'FlatPond' has no extent; it is left out.");
}

// An entity is found once however many of its bodies overlap: the camera push, which pushes
// every entity found, pushed a toy of three bodies three times as hard.
TEST(PhysicsUtilitiesTest, AnEntityWithSeveralBodiesInsideIsFoundOnce) {
    amv::physics::World world;
    TestRegistry registry;
    registry.Spawn(7);
    registry.Spawn(8);
    std::vector<PhysRef<Body>> bodies;
    // The bodies of entity 7 are at most 0.5 from the query's centre and that of entity 8 about
    // 1.12, so all are well within the radius of 2.
    for (const Vec3& at : {Vec3{0, 0, 0}, Vec3{0.5f, 0, 0}, Vec3{1, 0, 0}}) {
        bodies.push_back(MakeBody(Shape::MakeSphere(0.2f), at, MotionType::Fixed, 0, 7));
        world.AddBody(*bodies.back());
    }
    bodies.push_back(MakeBody(Shape::MakeSphere(0.2f), {0, 1, 0}, MotionType::Fixed, 0, 8));
    world.AddBody(*bodies.back());

    SphereOverlapQuery query(&world, &registry);
    std::vector<Entity*> found;
    query.Collect({0.5f, 0, 0}, 2.0f, found, 0);
    std::vector<uint32_t> guids;
    for (Entity* entity : found) {
        guids.push_back(entity->GetGUID());
    }
    // Sorted first, so the test does not depend on the order in which the query meets the bodies.
    std::sort(guids.begin(), guids.end());
    EXPECT_EQ(guids, (std::vector<uint32_t>{7, 8}));
    // What the caller held before the query stays as it was.
    query.Collect({0.5f, 0, 0}, 2.0f, found, 0);
    // Repeats are dropped within one call only. The second call adds both entities again behind
    // the first two, which makes 2 + 2 = 4.
    EXPECT_EQ(found.size(), 4u);
}

TEST(PhysicsUtilitiesTest, OverlapsFindEveryOwnedBodyPastSixteen) {
    amv::physics::World world;
    TestRegistry registry;
    std::vector<PhysRef<Body>> bodies;
    // The twenty bodies lie from x = 0 to 1.9, each with an entity of its own, so at most 1 from
    // the query's centre.
    for (uint32_t i = 0; i < 20; ++i) {
        registry.Spawn(100 + i);
        bodies.push_back(MakeBody(Shape::MakeSphere(0.2f), {0.1f * static_cast<float>(i), 0, 0},
                                  MotionType::Fixed, 0, 100 + i));
        world.AddBody(*bodies.back());
    }
    // Near enough to be found, but without an owner there is no entity to return.
    bodies.push_back(MakeBody(Shape::MakeSphere(0.2f), {0, 0, 0.1f}, MotionType::Fixed));
    world.AddBody(*bodies.back());
    // Owner 100 is still found, through its near body at x = 0; this distant one must not add it.
    bodies.push_back(MakeBody(Shape::MakeSphere(0.2f), {50, 0, 0}, MotionType::Fixed, 0, 100));
    world.AddBody(*bodies.back());

    SphereOverlapQuery query(&world, &registry);
    std::vector<Entity*> found;
    query.Collect({1, 0, 0}, 3.0f, found, 0);
    ASSERT_EQ(found.size(), 20u) << "unowned and distant bodies are left out";
    std::vector<uint32_t> guids;
    for (Entity* entity : found) {
        guids.push_back(entity->GetGUID());
    }
    std::sort(guids.begin(), guids.end());
    EXPECT_EQ(guids.front(), 100u);
    EXPECT_EQ(guids.back(), 119u);

    // Collect appends, so the list has to be emptied before the check for nothing found. The body
    // of entity 110 is centred on the query point, yet a radius of 0 does not find it.
    found.clear();
    query.Collect({1, 0, 0}, 0.0f, found, 0);
    EXPECT_TRUE(found.empty());
}
