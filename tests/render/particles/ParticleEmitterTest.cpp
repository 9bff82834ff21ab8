/*
 * Runs particle emitters for single steps and compares what they write with values worked out by
 * hand. A test binds an emitter to a TestLayer, which has to come before Emit, and then reads the
 * layer's count and its position, velocity and tile attributes. Random draws are fixed or read
 * ahead, so that results can be matched to the individual draw. The emitters made from the
 * registry, the flat water surface and the debug drawing are covered as well.
 */
#include "ParticleTestSupport.h"

#include "core/math/FastMath.h"
#include "core/math/Plane.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "render/particles/CollisionPlaneModifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using particles_test::PeekDraws;
using particles_test::RandomStateGuard;
using particles_test::SetNextDraw;
using particles_test::TestLayer;

Vector3 At(const ParticleAttribute* attribute, uint32_t i) {
    const float* v = attribute->Floats(i);
    return Vector3(v[0], v[1], v[2]);
}

// Repeats the estimate with the same float operations in the same order, because the first check
// demands bit-for-bit equality. The second check bounds the relative error at 0.2 percent.
TEST(BitTrickReciprocalSqrt, IsTheMagicEstimateWithOneNewtonStep) {
    for (float x : {0.25f, 1.0f, 2.0f, 3.0f, 1234.5f, 1e-6f}) {
        uint32_t bits = 0;
        // Copies the bits between float and integer; a pointer cast would break the aliasing
        // rules.
        std::memcpy(&bits, &x, 4);
        bits = 0x5F375A86u - (bits >> 1);
        float y = 0.0f;
        std::memcpy(&y, &bits, 4);
        const float expected = y * (1.5f - 0.5f * x * y * y);
        EXPECT_EQ(BitTrickReciprocalSqrt(x), expected) << x;
        EXPECT_NEAR(BitTrickReciprocalSqrt(x) * std::sqrt(x), 1.0f, 2e-3f) << x;
    }
}

TEST(ConeEmitter, SpawnCountFollowsTheRateAndRoundsUp) {
    ConeEmitter cone;
    // The untouched rate works out at 50 a second: 0.033 s gives 1.65, rounded up to 2, and the
    // surplus of 0.35 is carried as a debt. Next, 1.65 - 0.35 = 1.3 gives 2 and leaves -0.7, then
    // 0.95 gives 1 and leaves -0.05.
    EXPECT_EQ(cone.SpawnCount(0.033f), 2u);
    EXPECT_NEAR(cone.GetSpawnRemainder(), -0.35f, 1e-5f);
    EXPECT_EQ(cone.SpawnCount(0.033f), 2u);
    EXPECT_NEAR(cone.GetSpawnRemainder(), -0.7f, 1e-5f);
    EXPECT_EQ(cone.SpawnCount(0.033f), 1u);
    EXPECT_NEAR(cone.GetSpawnRemainder(), -0.05f, 1e-5f);
    cone.Reset();
    EXPECT_EQ(cone.GetSpawnRemainder(), 0.0f);
}

TEST(ConeEmitter, ProbabilityBelowOneMakesEmissionRare) {
    RandomStateGuard guard;
    struct Case {
        double draw;
        uint32_t count;
    };
    // Each step asks for 10 * 0.05 = 0.5 particles, rounded up to one, and the draw decides
    // whether it survives. A draw of 0.6 still cancels it although it lies above the probability
    // of 0.5; of these four draws 0.75 alone lets it through.
    for (const Case& c : {Case{0.5, 0}, Case{0.6, 0}, Case{0.75, 1}, Case{0.3, 0}}) {
        ConeEmitter cone;
        cone.ratetospawn = 10.0f;
        cone.probability = 0.5f;
        SetNextDraw(c.draw);
        EXPECT_EQ(cone.SpawnCount(0.05f), c.count) << c.draw;
        // The remainder moves whether or not the particles are cancelled.
        EXPECT_NEAR(cone.GetSpawnRemainder(), -0.5f, 1e-6f);
    }
}

TEST(ConeEmitter, BrokenRatesGiveNoWildCounts) {
    ConeEmitter cone;
    cone.ratetospawn = std::numeric_limits<float>::infinity();
    EXPECT_EQ(cone.SpawnCount(0.1f), 0u);
    // The remainder must not take in the infinity, or later steps with a good rate would be spoilt
    // too.
    EXPECT_EQ(cone.GetSpawnRemainder(), 0.0f);
    cone.ratetospawn = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(cone.SpawnCount(0.1f), 0u);
    cone.ratetospawn = -50.0f;
    EXPECT_EQ(cone.SpawnCount(0.1f), 0u);
    // Clears the remainder that the earlier rates may have left, so the next count depends on the
    // new rate alone.
    cone.Reset();
    cone.ratetospawn = 1e12f;
    // Huge but finite rates are capped at 65535 particles a step.
    EXPECT_EQ(cone.SpawnCount(1.0f), 65535u);
}

TEST(ConeEmitter, DrawsPositionsFirstThenOneDrawPerParticle) {
    RandomStateGuard guard;
    ConeEmitter cone;
    cone.ratetospawn = 30.0f; // three particles in a 0.1 s step
    // Equal limits for radius and speed take the randomness out of both, leaving the angle and the
    // moment of birth to the draws.
    cone.minRadius = 1.0f;
    cone.maxRadius = 1.0f;
    cone.minspeed = 4.0f;
    cone.maxspeed = 4.0f;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({}, {&cone}));
    // Must be read before Emit uses them: two draws for each of three positions, then one more for
    // each particle, nine in all.
    const std::vector<float> draws = PeekDraws(9);
    ASSERT_TRUE(cone.Emit(0.1f, layer));
    ASSERT_EQ(layer.count, 3u);
    ParticleAttribute* position = layer.block.FindAttribute("position");
    ParticleAttribute* velocity = layer.block.FindAttribute("velocity");
    for (uint32_t i = 0; i < 3; ++i) {
        // The second draw of each pair, mapped from 0..1 to -pi..pi, gives the angle. The first
        // has no visible effect here, since both radii are 1.
        const float theta = (2.0f * draws[2 * i + 1] - 1.0f) * 3.1415927f;
        // Disc in the x/y plane of the default axes (out = y, up = x).
        const Vector3 p(std::sin(theta), std::cos(theta), 0.0f);
        const Vector3 v = At(velocity, i);
        EXPECT_NEAR(std::sqrt(v.LengthSquared()), 4.0f, 4e-3f); // equal speeds
        // The single draws start after the six for the positions. Each one is the share of the
        // step that the particle has already flown, so 0.5 moves it on by 0.05 s of its velocity.
        const float e = draws[6 + i];
        const Vector3 expected = p + v * (e * 0.1f);
        const Vector3 got = At(position, i);
        EXPECT_NEAR(got.x, expected.x, 1e-5f);
        EXPECT_NEAR(got.y, expected.y, 1e-5f);
        EXPECT_NEAR(got.z, expected.z, 1e-5f);
        // On the circle, flying away from the base at (0, 0, -1): a 45-degree cone.
        EXPECT_NEAR(v.z, 4.0f / std::sqrt(2.0f), 4e-3f);
    }
}

TEST(ConeEmitter, ASpawnPointOnTheVelocityBaseStandsStill) {
    ConeEmitter cone;
    cone.maxRadius = 0.0f;
    // Moves the velocity base into the centre of the disc, where the zero radius also puts the
    // particle. The direction then has no length, and the speed must come out as exact zeros and
    // not as NaN.
    cone.velocityBase[2] = 0.0f;
    cone.ratetospawn = 10.0f;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({}, {&cone}));
    cone.Link(nullptr);
    cone.Emit(0.1f, layer);
    ASSERT_EQ(layer.count, 1u);
    const Vector3 v = At(layer.block.FindAttribute("velocity"), 0);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

TEST(ConeEmitter, TransformMovesTheDisc) {
    ConeEmitter cone;
    cone.maxRadius = 0.0f;
    cone.ratetospawn = 10.0f;
    // Without speed, the part of the step already flown adds nothing, so the position can be
    // compared exactly.
    cone.minspeed = cone.maxspeed = 0.0f;
    Matrix44 place;
    place.Translation(5.0f, 6.0f, 7.0f);
    cone.SetTransform(place);
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({}, {&cone}));
    cone.Emit(0.1f, layer);
    const Vector3 p = At(layer.block.FindAttribute("position"), 0);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 6.0f);
    EXPECT_EQ(p.z, 7.0f);
    EXPECT_TRUE(cone.IsContinuous());
}

// Publishes its own registry as the one that clones are made from. The pointer is shared by all
// emitters, so the destructor clears it before the registry member dies.
class Emitters : public ::testing::Test {
protected:
    Emitters() {
        RegisterParticleEmitters(registry);
        ParticleEmitter::SetCloneRegistry(&registry);
    }
    ~Emitters() override { ParticleEmitter::SetCloneRegistry(nullptr); }

    ParticleEmitterRegistry registry;
};

TEST_F(Emitters, RegistryHoldsTheTable) {
    // Five named rows plus the entry for id 0, whose factory exists but creates nothing. Id 3 has
    // no factory at all.
    EXPECT_EQ(registry.FactoryCount(), 6u);
    const struct {
        const char* name;
        int32_t id;
    } rows[] = {{"Cone", 1}, {"Proxy", 2}, {"Animated Cone", 4}, {"manual", 5}, {"WaterWake", 6}};
    for (const auto& row : rows) {
        EXPECT_EQ(registry.FindIdByName(row.name), row.id);
        std::unique_ptr<ParticleElement> element(registry.FindFactory(row.id)->Create(nullptr));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetTypeId(), row.id);
    }
    std::unique_ptr<ParticleElement> wake(registry.FindFactory(6)->Create(nullptr));
    // The wake answers to its own id and to those of the animated cone and the cone, but not to
    // the proxy's.
    EXPECT_TRUE(wake->IsA(6) && wake->IsA(4) && wake->IsA(1));
    EXPECT_FALSE(wake->IsA(0) || wake->IsA(2));
    EXPECT_EQ(registry.FindFactory(0)->Create(nullptr), nullptr);
    EXPECT_EQ(registry.FindFactory(3), nullptr);
}

TEST_F(Emitters, AnimatedConeFollowsItsCurveAndEnds) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse(R"(<emitter name="Animated Cone">
        <param id="8">99</param>
        <birthrate looped="false"><key time="0.2" value="20"/></birthrate></emitter>)"));
    std::unique_ptr<ParticleElement> element(registry.CreateFromXml(document.FirstElement()));
    ASSERT_NE(element, nullptr);
    auto* cone = static_cast<AnimatedConeEmitter*>(element.get());
    EXPECT_FALSE(cone->IsContinuous());
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({}, {cone}));
    EXPECT_TRUE(cone->Emit(0.1f, layer));
    // Emit copies the curve's value into the rate before counting: 20 * 0.1 s makes 2 particles.
    EXPECT_EQ(cone->ratetospawn, 20.0f);
    EXPECT_EQ(layer.count, 2u);
    EXPECT_TRUE(cone->Emit(0.1f, layer));  // ends exactly at the key's end
    EXPECT_FALSE(cone->Emit(0.1f, layer)); // and knows it at the next advance
    EXPECT_TRUE(cone->Birthrate().IsFinished());

    // A trigger makes a restarted copy with the curve.
    Matrix44 place;
    place.Translation(0.0f, 3.0f, 0.0f);
    // The copy starts over although the source curve has ended, and it takes its place from the
    // given matrix; m[13] holds the y translation.
    std::unique_ptr<ParticleEmitter> copy(cone->Trigger(&place));
    ASSERT_NE(copy, nullptr);
    auto* animated = static_cast<AnimatedConeEmitter*>(copy.get());
    EXPECT_FALSE(animated->Birthrate().IsFinished());
    EXPECT_EQ(animated->Birthrate().GetValue(), 20.0f);
    EXPECT_EQ(animated->transform.m[13], 3.0f);

    // Without keys it keeps its own rate and runs for ever.
    AnimatedConeEmitter plain;
    plain.ratetospawn = 10.0f;
    TestLayer other;
    ASSERT_TRUE(other.Bind({}, {&plain}));
    EXPECT_TRUE(plain.Emit(0.1f, other));
    EXPECT_EQ(other.count, 1u);
    plain.Reset();
    // Reset overwrites the rate, which falls to 0 when there are no keys, so a rate set by hand
    // has to be set again after it.
    EXPECT_EQ(plain.ratetospawn, 0.0f);
}

TEST_F(Emitters, ManualEmitsWhatWasTriggered) {
    ManualEmitter manual;
    manual.tileU = 3;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({}, {&manual}));
    Matrix44 place;
    place.Translation(1.0f, 2.0f, 3.0f);
    // Returns null instead of a copy: the place is remembered, and the next Emit makes one
    // particle there.
    EXPECT_EQ(manual.Trigger(&place), nullptr);
    EXPECT_TRUE(manual.Emit(0.1f, layer));
    ASSERT_EQ(layer.count, 1u);
    const Vector3 p = At(layer.block.FindAttribute("position"), 0);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(At(layer.block.FindAttribute("velocity"), 0).LengthSquared(), 0.0f);
    EXPECT_EQ(layer.block.FindAttribute("tileu")->Byte(0), 3);
    // Nothing is waiting any more, so the count stays at 1, yet Emit still reports true.
    EXPECT_TRUE(manual.Emit(0.1f, layer));
    EXPECT_EQ(layer.count, 1u);
    EXPECT_FALSE(manual.IsContinuous());
}

TEST_F(Emitters, ProxyEmitsItsQueueInOrder) {
    ProxyEmitter proxy;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({}, {&proxy}));
    proxy.Queue(Vector3(1, 0, 0), Vector3(0, 1, 0));
    proxy.Queue(Vector3(2, 0, 0), Vector3(0, 2, 0));
    // Both queued particles come out in this one call, whatever the step length, although it
    // returns false. The result therefore does not tell whether anything was emitted.
    EXPECT_FALSE(proxy.Emit(0.1f, layer)); // no Collision Spawn points at it
    ASSERT_EQ(layer.count, 2u);
    EXPECT_EQ(At(layer.block.FindAttribute("position"), 1).x, 2.0f);
    EXPECT_EQ(At(layer.block.FindAttribute("velocity"), 0).y, 1.0f);
    EXPECT_EQ(proxy.QueuedCount(), 0u);
}

TEST_F(Emitters, WaterWakeWorksOnlyOnTheWater) {
    WaterWakeEmitter wake(WaterWakeEmitter::CurrentWater());
    wake.ratetospawn = 20.0f;
    wake.emitAligned = true;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({}, {&wake}));
    Matrix44 above;
    above.Translation(0.0f, 5.0f, 0.0f);
    wake.SetTransform(above);
    EXPECT_FALSE(wake.Emit(0.1f, layer)); // off the water, not looped: it ends
    EXPECT_EQ(layer.count, 0u);

    // The identity matrix puts the emitter at height 0, on the water. The earlier false does not
    // stick: the same emitter works again and makes 20 * 0.1 = 2 particles.
    wake.SetTransform(Matrix44());
    EXPECT_TRUE(wake.Emit(0.1f, layer));
    ASSERT_EQ(layer.count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(wake.GetSpawnPositions()[i].y, 0.0055f); // projected and lifted
        EXPECT_TRUE(std::isfinite(layer.block.FindAttribute("angle")->Float(i)));
    }

    // The key is there to carry the loop flag, which turns the false seen above into true at the
    // same height.
    wake.Birthrate().AddKey(10.0f, 1.0f);
    wake.Birthrate().SetLooped(true);
    wake.Birthrate().Restart();
    wake.SetTransform(above);
    EXPECT_TRUE(wake.Emit(0.1f, layer)); // off the water but looped: waits
    EXPECT_EQ(layer.count, 2u);
}

TEST(FlatWaterSurface, IsAPlaneAtHeightZero) {
    FlatWaterSurface water;
    // The tolerance lies somewhere from 0.01 up to 0.02 above the plane.
    EXPECT_TRUE(water.IsOnSurface(Vector3(3, 0.01f, 4)));
    EXPECT_FALSE(water.IsOnSurface(Vector3(3, 0.02f, 4)));
    Vector3 p(1, 5, 2);
    // Input and output are the same vector, so the projection has to work in place.
    EXPECT_TRUE(water.ProjectToSurface(p, p));
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.x, 1.0f);
    Plane plane;
    water.SurfacePlane(plane, 7);
    EXPECT_EQ(plane.normal.y, 1.0f);
    EXPECT_EQ(plane.d, 0.0f);

    ParticleDataBlock block;
    ParticleAttribute* position = block.RequestVector("position");
    ASSERT_TRUE(block.Layout(3));
    position->Floats(1)[1] = 2.0f;
    std::vector<int32_t> volumes;
    water.MarkSurfaceParticles(volumes, 0, 3, *position);
    // One entry per particle: 0 for those on the water, -1 for the one raised to a height of 2.
    EXPECT_EQ(volumes, (std::vector<int32_t>{0, -1, 0}));
}

} // namespace

namespace {

// Turns each drawing call into a short text, so a whole drawing can be compared as one list. A
// cone keeps its apex z, ten times the y of its third vector and its red on a scale of 255; the
// 0.5 rounds the colour, while the other two are cut off.
class RecordingShapes final : public IParticleShapeDrawer {
public:
    void Begin() override { calls.push_back("begin"); }
    void End() override { calls.push_back("end"); }
    void Cone(const Vector3& apex, const Vector3&, const Vector3& a, const Vector3&,
              const float* color) override {
        calls.push_back("cone " + std::to_string(int(apex.z)) + " " +
                        std::to_string(int(a.y * 10)) + " " +
                        std::to_string(int(color[0] * 255 + 0.5f)));
    }
    void Ring(const Vector3&, const Vector3&, const Vector3&, const float*, bool,
              uint32_t points) override {
        calls.push_back("ring " + std::to_string(points));
    }
    void Line(const Vector3&, const Vector3&, const float*) override { calls.push_back("line"); }

    std::vector<std::string> calls;
};

TEST(ConeEmitter, DebugDrawShowsTheConeAndItsInnerCone) {
    ConeEmitter cone;
    cone.maxRadius = 2.0f;
    RecordingShapes shapes;
    cone.DebugDraw(Matrix44(), nullptr, shapes);
    // The apex is at the velocity base's z of -1, and the radius of 2 shows as 20.
    EXPECT_EQ(shapes.calls, (std::vector<std::string>{"begin", "cone -1 20 24", "ring 12", "line",
                                                      "line", "end"}));
    cone.minRadius = 0.5f;
    // The recorder keeps adding to its list, so the first drawing must be cleared before the
    // second is counted.
    shapes.calls.clear();
    cone.DebugDraw(Matrix44(), nullptr, shapes);
    EXPECT_EQ(shapes.calls.size(), 7u);
    // An inner radius above zero adds one call, a second cone after the two lines; 0.5 shows as 5,
    // and its colour differs from the outer cone's.
    EXPECT_EQ(shapes.calls[5], "cone -1 5 182");
}

} // namespace
