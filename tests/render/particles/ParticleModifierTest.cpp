/*
 * Runs each particle modifier on a miniature layer and compares the attributes it leaves with
 * values worked out by hand. A test binds its modifiers to the layer, which lays out the data
 * block, then allocates a particle and calls InitParticle, UpdateParticle or Process on its index.
 * Random draws are fixed or peeked at just before the call that consumes them. The collision spawn
 * tests also follow a hit from the modifier into a proxy emitter's queue and on into a second
 * layer, and check that either side of that link can be destroyed first.
 */
#include "ParticleTestSupport.h"

#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "render/particles/CollisionPlaneModifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using particles_test::PeekDraws;
using particles_test::RandomStateGuard;
using particles_test::SetNextDraw;
using particles_test::TestInstance;
using particles_test::TestLayer;

// The generator's state is global, so the guard member saves it before each test and restores it
// afterwards. Without it the tests would depend on the order they run in.
class Modifiers : public ::testing::Test {
protected:
    Modifiers() { RegisterParticleModifiers(registry); }

    // Returns the base type because the class depends on the XML. A null result means that the id
    // or name cannot be created.
    std::unique_ptr<ParticleElement> Create(const char* xml) {
        KRUXMLDocument document;
        EXPECT_TRUE(document.Parse(xml));
        return std::unique_ptr<ParticleElement>(registry.CreateFromXml(document.FirstElement()));
    }

    ParticleModifierRegistry registry;
    RandomStateGuard guard;
};

TEST_F(Modifiers, RegistryChoosesByIdThenName) {
    EXPECT_EQ(registry.FactoryCount(), 18u);
    auto fade = Create(R"(<modifier type="5" name="Drag"/>)");
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->GetTypeId(), FadeModifier::kTypeId);
    auto spawn = Create(R"(<modifier name="collision SPAWN"/>)");
    ASSERT_NE(spawn, nullptr);
    // Collision spawn is type 13 and also answers to 11, the plane type that cannot be created
    // itself, but not to its sibling 12.
    EXPECT_TRUE(spawn->IsA(13) && spawn->IsA(11) && !spawn->IsA(12));
    EXPECT_EQ(Create(R"(<modifier name="Collision Plane"/>)"), nullptr);
    EXPECT_EQ(Create(R"(<modifier type="16"/>)"), nullptr);
    auto flutter =
        Create(R"(<modifier name="Flutter Position"><param id="0">2</param></modifier>)");
    ASSERT_NE(flutter, nullptr);
    EXPECT_EQ(flutter->GetTypeId(), 18);
    EXPECT_EQ(static_cast<FlutterModifier*>(flutter.get())->accel, 2.0f);

    // Clones keep class and settings, the proxy handle included.
    CollisionSpawnModifier source;
    source.proxyHandle = 7; // as read from a definition, which is never linked
    source.probability = 0.75f;
    std::unique_ptr<ParticleElement> clone(registry.Clone(source));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<CollisionSpawnModifier*>(clone.get())->probability, 0.75f);
    EXPECT_EQ(static_cast<CollisionSpawnModifier*>(clone.get())->proxyHandle, 7u);
}

TEST(InsertByOrderKey, KeepsFileOrderForEqualKeys) {
    VelocityModifier velocity;
    GravityModifier gravity;
    AgeModifier age;
    FadeModifier fade;
    ColorModifier color;
    SizeRandomizerModifier randomizer;
    std::vector<ParticleModifier*> modifiers;
    // The insertion order is mixed on purpose. Fade goes in before color yet comes out behind it,
    // so the key decides there, while velocity and gravity keep the order they came in.
    for (ParticleModifier* m : std::initializer_list<ParticleModifier*>{
             &velocity, &fade, &gravity, &age, &color, &randomizer}) {
        InsertByOrderKey(modifiers, m);
    }
    EXPECT_EQ(modifiers, (std::vector<ParticleModifier*>{&age, &randomizer, &color, &fade,
                                                         &velocity, &gravity}));
}

TEST_F(Modifiers, AgeEndsParticles) {
    AgeModifier age;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({&age}, {}));
    const uint32_t k = layer.AllocateParticle();
    // Time is age divided by life: 0.5 / 1.6 is 0.3125, and two more steps give 0.625 and 0.9375.
    layer.block.FindAttribute("life")->Float(k) = 1.6f;
    const float expected[] = {0.3125f, 0.625f, 0.9375f};
    for (float time : expected) {
        EXPECT_TRUE(age.UpdateParticle(0.5f, k));
        EXPECT_FLOAT_EQ(layer.block.FindAttribute("time")->Float(k), time);
    }
    ParticleKillList kills;
    // A fourth step would reach age 2.0, past the life of 1.6. The particle goes on the kill list
    // and its stored age stays at 1.5.
    age.Process(0.5f, 0, 1, kills);
    EXPECT_EQ(kills.Indices(), std::vector<uint32_t>{0});
    EXPECT_FLOAT_EQ(layer.block.FindAttribute("age")->Float(k), 1.5f);

    // The draw has to be peeked at before InitParticle consumes it. Life then falls between 1.5
    // and 2.0.
    const float r = PeekDraws(1)[0];
    age.InitParticle(k, 0.1f);
    EXPECT_FLOAT_EQ(layer.block.FindAttribute("life")->Float(k), 1.5f + r * 0.5f);
    EXPECT_EQ(layer.block.FindAttribute("age")->Float(k), 0.0f);
}

TEST(ParticleKillList, StaysAscendingWithoutDuplicates) {
    ParticleKillList kills;
    // Indices arrive unsorted, and 5 and 3 arrive twice. Each is kept once.
    for (uint32_t i : {5u, 1u, 5u, 3u, 0u, 3u}) {
        kills.Insert(i);
    }
    EXPECT_EQ(kills.Indices(), (std::vector<uint32_t>{0, 1, 3, 5}));
}

TEST_F(Modifiers, FadeFollowsItsEnvelopeAndLeavesTheColour) {
    AgeModifier age;
    FadeModifier fade;
    TestLayer layer;
    // Age is bound as well so that "time" is stored per particle. The test then writes it directly
    // instead of running Age.
    ASSERT_TRUE(layer.Bind({&age, &fade}, {}));
    const uint32_t k = layer.AllocateParticle();
    fade.InitParticle(k, 0.0f);
    ParticleAttribute* color = layer.block.FindAttribute("color");
    ParticleAttribute* time = layer.block.FindAttribute("time");
    EXPECT_EQ(color->Floats(k)[3], 0.0f);
    EXPECT_EQ(color->Floats(k)[0], 1.0f);
    // Alpha climbs from 0.75 at 0.1 to 1 at 0.5, with 0.875 halfway between them at 0.3, then
    // falls in a straight line to 0 at the end of life.
    const struct {
        float time;
        float alpha;
    } cases[] = {{0.1f, 0.75f}, {0.3f, 0.875f}, {0.5f, 1.0f}, {0.75f, 0.5f}, {1.0f, 0.0f}};
    for (const auto& c : cases) {
        time->Float(k) = c.time;
        fade.UpdateParticle(0.1f, k);
        EXPECT_NEAR(color->Floats(k)[3], c.alpha, 1e-6f) << c.time;
        EXPECT_EQ(color->Floats(k)[2], 1.0f);
    }
}

TEST_F(Modifiers, SizeScalesTheRandomisedSize) {
    SizeRandomizerModifier randomizer;
    SizeModifier size;
    // The randomizer has to run before Size, which scales the size it has drawn.
    EXPECT_LT(randomizer.GetOrderKey(), size.GetOrderKey());
    EXPECT_FALSE(randomizer.BeginFrame(0.1f));
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({&randomizer, &size}, {}));
    const uint32_t k = layer.AllocateParticle();
    SetNextDraw(0.5);
    randomizer.InitParticle(k, 0.1f);
    EXPECT_EQ(layer.block.FindAttribute("size")->Float(k), 1.0f);
    size.InitParticle(k, 0.1f);
    EXPECT_EQ(layer.block.FindAttribute("size")->Float(k), 0.0f); // e0 is 0
    // The current size is 0 at this point, so a result of 2 shows that the update scales
    // "initsize" and not the last size.
    layer.block.FindAttribute("initsize")->Float(k) = 2.0f;
    size.UpdateParticle(0.1f, k); // no Age: "time" reads its default 1
    EXPECT_EQ(layer.block.FindAttribute("size")->Float(k), 2.0f);
}

TEST_F(Modifiers, SpinMirrorsItsRangeAndWrapsTheAngle) {
    SpinModifier spin;
    spin.minrate = 1.0f;
    spin.maxrate = 3.0f;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({&spin}, {}));
    const uint32_t k = layer.AllocateParticle();
    ParticleAttribute* rate = layer.block.FindAttribute("spinrate");
    ParticleAttribute* angle = layer.block.FindAttribute("angle");
    // The draw covers -3 to -1 with its lower half and 1 to 3 with its upper half. For 0.25 the
    // rate is -(3 - 2 x 0.25 x 2) = -2, and for 0.5 it is 1 + 0 = 1. No draw gives a rate between
    // -1 and 1.
    const struct {
        double r1;
        float rate;
    } cases[] = {{0.25, -2.0f}, {0.0, -3.0f}, {0.4999, -1.0004f}, {0.5, 1.0f}, {0.99999, 3.0f}};
    for (const auto& c : cases) {
        SetNextDraw(c.r1);
        spin.InitParticle(k, 0.1f);
        EXPECT_NEAR(rate->Float(k), c.rate, 1e-3f) << c.r1;
        EXPECT_GE(angle->Float(k), -3.1415927f);
        EXPECT_LE(angle->Float(k), 3.1415927f);
    }
    // 3.0 + 1.0 x 0.5 is 3.5, which is past pi, so a full turn is taken off and the angle becomes
    // about -2.78.
    angle->Float(k) = 3.0f;
    rate->Float(k) = 1.0f;
    spin.UpdateParticle(0.5f, k);
    EXPECT_NEAR(angle->Float(k), 3.5f - 6.2831855f, 1e-6f);
    // At this size, subtracting 2 pi from a float changes nothing, so a loop that took off one
    // turn at a time would never end.
    rate->Float(k) = 1e30f;
    spin.UpdateParticle(1.0f, k); // finishes
    EXPECT_LE(std::fabs(angle->Float(k)), 3.1415927f);
}

TEST_F(Modifiers, DragStopsButNeverReverses) {
    DragModifier drag;
    // Drag times frame time is 20 x 0.1 = 2, so an unlimited factor of 1 - 2 would turn the
    // velocity of 4 into -4. The factor has to stop at 0. A particle brought to rest is not
    // killed.
    drag.drag = 20.0f;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({&drag}, {}));
    const uint32_t k = layer.AllocateParticle();
    layer.block.FindAttribute("velocity")->Floats(k)[0] = 4.0f;
    EXPECT_TRUE(drag.BeginFrame(0.1f));
    ParticleKillList kills;
    drag.Process(0.1f, 0, 1, kills);
    EXPECT_EQ(layer.block.FindAttribute("velocity")->Floats(k)[0], 0.0f);
    EXPECT_EQ(kills.Size(), 0u);
}

TEST_F(Modifiers, InitDrawsSpreadParticlesOverTheFrame) {
    VelocityModifier velocity;
    GravityModifier gravity;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({&velocity, &gravity}, {}));
    const uint32_t k = layer.AllocateParticle();
    layer.block.FindAttribute("velocity")->Floats(k)[0] = 2.0f;
    // A new particle moves for a random part of its first frame: 2 x 0.25 x 1 s is 0.5. Each
    // InitParticle takes its own draw, so the draw is set again before gravity.
    SetNextDraw(0.25);
    velocity.InitParticle(k, 1.0f);
    EXPECT_FLOAT_EQ(layer.block.FindAttribute("position")->Floats(k)[0], 0.5f);
    SetNextDraw(0.5);
    gravity.InitParticle(k, 1.0f);
    // Half a second of the default gravity of -9 along y.
    EXPECT_FLOAT_EQ(layer.block.FindAttribute("velocity")->Floats(k)[1], -4.5f);
}

TEST_F(Modifiers, FlutterPutsTheFirstDrawOnZ) {
    FlutterModifier flutter(FlutterModifier::kVelocityTypeId);
    flutter.accel = 1.0f;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({&flutter}, {}));
    const uint32_t k = layer.AllocateParticle();
    // Both draws are peeked at before the update consumes them. Each is mapped from 0..1 to -1..1
    // and scaled by accel x time, here 0.5.
    const std::vector<float> draws = PeekDraws(2);
    flutter.UpdateParticle(0.5f, k);
    const float* v = layer.block.FindAttribute("velocity")->Floats(k);
    EXPECT_FLOAT_EQ(v[2], 0.5f * (2.0f * draws[0] - 1.0f));
    EXPECT_FLOAT_EQ(v[0], (2.0f * draws[1] - 1.0f) * 0.5f);
}

TEST_F(Modifiers, TileRandomizerAndColorAndDrift) {
    TileRandomizerModifier tiles;
    tiles.numtilesu = 4.0f;
    ColorModifier color;
    DriftModifier drift;
    drift.velocity[1] = 2.0f;
    TestLayer layer;
    ASSERT_TRUE(layer.Bind({&tiles, &color, &drift}, {}));
    const uint32_t k = layer.AllocateParticle();
    // This rounds to the generator's largest state, 2^31 - 2, and as a float the draw is exactly
    // 1. Then 4 x 1 x 0.9999 is 3.9996, which is cut to tile 3. Without the factor it would be
    // tile 4, one past the last.
    SetNextDraw(1.0 - 1e-9);
    tiles.InitParticle(k, 0.1f);
    EXPECT_EQ(layer.block.FindAttribute("tileu")->Byte(k), 3); // 0.9999 keeps it in range
    // Value 4 of the curve is the alpha of the first key, which InitParticle copies to channel 3.
    color.color.values[4] = 1.0f;
    color.InitParticle(k, 0.1f);
    EXPECT_EQ(layer.block.FindAttribute("color")->Floats(k)[3], 1.0f);
    color.UpdateParticle(0.1f, k); // "time" defaults to 1: the last key
    EXPECT_EQ(layer.block.FindAttribute("color")->Floats(k)[0], 0.0f);
    // Drift moves the position directly: 2 x 0.5 is 1.
    drift.UpdateParticle(0.5f, k);
    EXPECT_EQ(layer.block.FindAttribute("position")->Floats(k)[1], 1.0f);
}

// Tile counts come from the file, where "nan" parses, and "inf" times a draw of 0 is NaN.
TEST_F(Modifiers, TileRandomizerKeepsFileCountsWithinAByte) {
    // Converting NaN or an out-of-range float to a byte is undefined in C++, so the product has to
    // be limited to 0..255 first, with NaN going to 0. An ordinary count still works: 8 x 0.5 x
    // 0.9999 is 3.9996, tile 3.
    const struct {
        const char* count;
        double draw;
        uint8_t tile;
    } cases[] = {
        {"nan", 0.5, 0},    {"inf", 0.0, 0}, {"inf", 0.5, 255}, {"-inf", 0.5, 0},
        {"1e10", 0.5, 255}, {"-3", 0.5, 0},  {"8", 0.5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const std::string xml =
            std::string(R"(<modifier type="10"><param id="0">)") + c.count + "</param></modifier>";
        std::unique_ptr<ParticleElement> element = Create(xml.c_str());
        auto* tiles = dynamic_cast<TileRandomizerModifier*>(element.get());
        ASSERT_NE(tiles, nullptr);
        TestLayer layer;
        ASSERT_TRUE(layer.Bind({tiles}, {}));
        const uint32_t k = layer.AllocateParticle();
        SetNextDraw(c.draw);
        tiles->InitParticle(k, 0.1f);
        EXPECT_EQ(layer.block.FindAttribute("tileu")->Byte(k), c.tile);
    }
}

// Collision planes ---------------------------------------------------------------------------

TEST_F(Modifiers, CollisionKillTakesThePlaneItselfAsBehind) {
    CollisionKillModifier kill;
    kill.planeDistance = 1.0f;
    TestLayer layer;
    layer.block.RequestVector("position"); // what an emitter of the layer would store
    ASSERT_TRUE(layer.Bind({&kill}, {}));
    ParticleAttribute* position = layer.block.FindAttribute("position");
    // With the plane at height 1, the signed distances are 1, 0, -1 and 0.5. Those at or below 0
    // are killed, which are indices 1 and 2.
    const float heights[] = {2.0f, 1.0f, 0.0f, 1.5f};
    for (float y : heights) {
        position->Floats(layer.AllocateParticle())[1] = y;
    }
    ParticleKillList kills;
    kill.Process(0.1f, 0, 4, kills);
    EXPECT_EQ(kills.Indices(), (std::vector<uint32_t>{1, 2}));
}

// Sets up a cone with handle 3, a proxy with handle 4 and a modifier that names handle 4. Nothing
// is linked until a test calls Link. The proxy lives on the heap so that a test can delete it
// while the modifier still exists.
class CollisionSpawn : public Modifiers {
protected:
    CollisionSpawn() {
        proxy = new ProxyEmitter();
        proxy->SetHandle(4);
        instance.emitters = {&cone, proxy};
        cone.SetHandle(3);
        spawn.proxyHandle = 4;
        layer.block.RequestVector("position");
        // Fatal assertions cannot be used in a constructor, so a failed Bind is only recorded
        // here.
        EXPECT_TRUE(layer.Bind({&spawn}, {}));
        position = layer.block.FindAttribute("position");
    }
    // Runs before the members are destroyed, so the proxy goes before the modifier. A test that
    // deletes the proxy itself must set the pointer to null.
    ~CollisionSpawn() override { delete proxy; }

    // The default plane lies at height 0, so y is also the distance from it: 0 or less counts as a
    // hit.
    uint32_t ParticleAt(float y) {
        const uint32_t k = layer.AllocateParticle();
        position->Floats(k)[1] = y;
        return k;
    }

    ConeEmitter cone;
    ProxyEmitter* proxy;
    CollisionSpawnModifier spawn;
    TestInstance instance;
    TestLayer layer;
    ParticleAttribute* position = nullptr;
};

TEST_F(CollisionSpawn, LinksOnlyToAProxyEmitter) {
    spawn.Link(nullptr); // definition layers
    EXPECT_EQ(spawn.GetProxy(), nullptr);
    spawn.proxyHandle = 3; // a Cone
    spawn.Link(&instance);
    EXPECT_EQ(spawn.GetProxy(), nullptr);
    spawn.proxyHandle = 4;
    spawn.Link(&instance);
    // Linking again must not register the modifier twice with the proxy.
    spawn.Link(&instance);
    EXPECT_EQ(spawn.GetProxy(), proxy);
    EXPECT_EQ(proxy->ProxyLinkCount(), 1u);
    // Without a proxy nothing spawns and nothing dies.
    CollisionSpawnModifier unlinked;
    TestLayer other;
    other.block.RequestVector("position");
    ASSERT_TRUE(other.Bind({&unlinked}, {}));
    other.AllocateParticle();
    EXPECT_TRUE(unlinked.UpdateParticle(0.1f, 0));
}

TEST_F(CollisionSpawn, ProbabilityDecidesTheBurst) {
    spawn.Link(&instance);
    const uint32_t above = ParticleAt(0.5f);
    EXPECT_TRUE(spawn.UpdateParticle(0.1f, above));

    spawn.probability = 0.0f;
    // A draw of 0.01 is above a probability of 0, so nothing is queued, but the particle that hit
    // the plane still dies.
    SetNextDraw(0.01);
    EXPECT_FALSE(spawn.UpdateParticle(0.1f, ParticleAt(0.0f)));
    EXPECT_EQ(proxy->QueuedCount(), 0u);

    spawn.probability = 1.0f;
    // The count is 1 + 2r, rounded up once the fraction passes about 0.01: 0.004 gives 1.008 and
    // stays 1, while 0.006 gives 1.012 and becomes 2.
    const struct {
        double r;
        size_t count;
    } cases[] = {{0.004, 1}, {0.006, 2}, {0.504, 2}, {0.506, 3}, {0.999, 3}};
    for (const auto& c : cases) {
        // The modifier reads particles from the fixture's layer, while the proxy is bound to this
        // fresh one. UpdateParticle only queues the spawns. Emit then creates them here and
        // empties the queue for the next case.
        TestLayer burst;
        ProxyEmitter* before = proxy;
        ASSERT_TRUE(burst.Bind({}, {before}));
        const uint32_t below = ParticleAt(-0.25f);
        // The probability draw (any value is at or below 1), then the count draw c.r.
        SetParticleRandomState(particles_test::StateBefore(
            particles_test::StateBefore(static_cast<uint64_t>(c.r * 2147483648.0))));
        EXPECT_FALSE(spawn.UpdateParticle(0.1f, below));
        EXPECT_EQ(proxy->QueuedCount(), c.count) << c.r;
        proxy->Emit(0.1f, burst);
        ASSERT_EQ(burst.count, c.count);
        const float* p = burst.block.FindAttribute("position")->Floats(0);
        const float* v = burst.block.FindAttribute("velocity")->Floats(0);
        // Pushed back onto the plane, spread over the square, half speed, nothing along z.
        EXPECT_NEAR(p[1], 2.0f * v[1], 1e-6f);
        EXPECT_LE(std::fabs(v[0]), 0.5f);
        EXPECT_EQ(v[2], 0.0f);
    }
}

TEST_F(CollisionSpawn, BurstsStopAtWhatALayerCanHold) {
    spawn.Link(&instance);
    spawn.probability = 1.0f;
    // Two hits ask for 131070 particles together. The queue stops at the layer limit, and both
    // particles still die.
    spawn.mintospawn = 1.0e6f; // 65535 per hit
    spawn.maxtospawn = 1.0e6f;
    EXPECT_FALSE(spawn.UpdateParticle(0.1f, ParticleAt(-1.0f)));
    EXPECT_FALSE(spawn.UpdateParticle(0.1f, ParticleAt(-1.0f)));
    EXPECT_EQ(proxy->QueuedCount(), kMaxLayerParticles);
}

TEST_F(CollisionSpawn, EitherSideMayGoFirst) {
    spawn.Link(&instance);
    ParticleParamDeclList decls;
    spawn.DeclareParams(decls);
    EXPECT_EQ(spawn.proxyHandle, 4u);
    // The proxy's destructor has to clear the link in the modifier, which would otherwise keep a
    // dangling pointer.
    delete proxy;
    proxy = nullptr;
    // The instance holds plain pointers, so the deleted emitter must leave its list before the
    // next lookup.
    instance.emitters = {&cone};
    EXPECT_EQ(spawn.GetProxy(), nullptr);
    EXPECT_EQ(spawn.proxyHandle, ParticleElement::kNoHandle); // written as unlinked
    EXPECT_TRUE(spawn.UpdateParticle(0.1f, ParticleAt(-1.0f)));

    ProxyEmitter second;
    second.SetHandle(4);
    instance.emitters.push_back(&second);
    // The handle was cleared along with the first proxy and must be set again before Link can find
    // the new one.
    spawn.proxyHandle = 4;
    {
        // The other direction: a modifier that goes out of scope takes itself off the proxy's
        // list, so the count drops from 2 to 1. At the end of the test, second is destroyed while
        // spawn is still linked to it.
        CollisionSpawnModifier shortLived;
        shortLived.proxyHandle = 4;
        shortLived.Link(&instance);
        spawn.Link(&instance);
        EXPECT_EQ(second.ProxyLinkCount(), 2u);
    }
    EXPECT_EQ(second.ProxyLinkCount(), 1u);
}

} // namespace
