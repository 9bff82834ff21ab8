/*
 * Tests the physics world as the game drives it: frame updates, bounds, radial pushes by message,
 * the killing of sunken bodies, and the start and end of the library with its memory and skinning
 * pools. The fixture wires a clock, a message manager and a world together, and a recorder counts
 * what the world sends back, so a test sets the delta or sends a message and then reads the bodies
 * and the record. Several settings here are global, such as the penetration switch and the current
 * world, and the tests that set them also clear them.
 */
#include "PhysicsTestWorld.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/memory/MemoryReportFormatter.h"
#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsPoolSet.h"
#include "physics/PhysicsWorld.h"
#include "physics/scene/PhysicsEnvironment.h"
#include "platform/physics/PhysAlloc.h"
#include "world/PointerBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace {

class PhysicsWorldTest : public ::testing::Test {
protected:
    PhysicsWorldTest() : recorder(&messages, [this](KRMessage& m) { Record(m); }) {
        recorder.Hear(MsgType::PrePhysicsSimStep);
        recorder.Hear(MsgType::RemoveSpawnedEntity);
    }
    // Only two types are subscribed, so whatever is not a step message is cast to a GUID message.
    // A third type would need a branch of its own before it is subscribed.
    void Record(KRMessage& message) {
        if (message.GetTypeId() == MsgType::PrePhysicsSimStep) {
            ++preSteps;
        } else {
            removed.push_back(static_cast<GuidMessage&>(message).GetGUID());
        }
    }
    amv::physics::World& World() { return *physics.GetHavokWorld(); }

    // The order of these members matters. The manager and the clock are built before the world and
    // the recorder that take their addresses, and are destroyed after them.
    KRMessageManager messages;
    SteppedClock clock;
    PhysicsWorld physics{&clock, &messages};
    MessageRecorder recorder;
    int preSteps = 0;
    std::vector<int32_t> removed;
};

} // namespace

TEST_F(PhysicsWorldTest, StepsOnceInEveryFrameWithAPositiveDelta) {
    PhysRef<Body> ball = MakeBody(Shape::MakeSphere(0.5f), {0, 100, 0}, MotionType::Dynamic);
    physics.AddEntity(ball.Get());
    struct Frame {
        float delta;
        int steps;
    };
    // Paused, backwards, a long frame and a short one.
    const Frame frames[] = {{0.0f, 0}, {-0.1f, 0}, {0.1f, 1}, {0.016f, 1}};
    int expected = 0;
    for (const Frame& frame : frames) {
        clock.delta = frame.delta;
        physics.Update();
        expected += frame.steps;
        EXPECT_EQ(preSteps, expected) << frame.delta;
        // The timer notes the delta of every frame, also of those that make no step.
        EXPECT_EQ(physics.GetTimer().GetLastDelta(), frame.delta);
    }
    // The step is 1/30 s whatever the delta, so the frame of 0.1 s makes one step and not three.
    // After both steps the ball falls at 9.8 x 2 / 30, about 0.653.
    EXPECT_EQ(physics.GetStepSize(), 0.033333335f);
    // Two steps of 1/30 s, whatever the frames' lengths.
    EXPECT_NEAR(ball->GetLinearVelocity().y, -9.8f * 2.0f / 30.0f, 1e-4f);
    float gravity[3];
    physics.GetGravity(gravity);
    EXPECT_EQ(gravity[1], -9.8f);
}

// A backdrop's air resistance is the world's until the environment is reset; nothing else a
// backdrop sets, and no value the world refuses, changes the air.
TEST_F(PhysicsWorldTest, TheEnvironmentsAirResistanceActsOnTheWorldUntilReset) {
    PhysicsEnvironment environment(&physics);
    const float air = 0.25f;
    environment.SetParameter(kEnvironmentParameterAirResistance, &air);
    EXPECT_FLOAT_EQ(World().GetAirResistance(), 0.25f);
    const float other = 9.0f;
    const float negative = -1.0f;
    // Three calls that must leave 0.25 in place: another parameter's number, no value, and a
    // negative value.
    environment.SetParameter(kEnvironmentParameterAirResistance + 1, &other);
    environment.SetParameter(kEnvironmentParameterAirResistance, nullptr);
    environment.SetParameter(kEnvironmentParameterAirResistance, &negative);
    EXPECT_FLOAT_EQ(World().GetAirResistance(), 0.25f);
    environment.Reset();
    EXPECT_FLOAT_EQ(World().GetAirResistance(), 0.0f);
    // An environment without a world must accept both calls and do nothing.
    PhysicsEnvironment none(nullptr);
    none.SetParameter(kEnvironmentParameterAirResistance, &air);
    none.Reset();
}

TEST_F(PhysicsWorldTest, NullBodiesDoNothingAndTheWorldHoldsItsOwn) {
    physics.AddEntity(nullptr);
    physics.RemoveEntity(nullptr);
    // The return value tells whether a body was handled: 0 for null, and 1 for the body below.
    EXPECT_EQ(physics.UpdateCollisionFilter(nullptr), 0);
    // A plain pointer that holds no reference. When the inner block ends, the world's reference is
    // the only one left, which is what the count below proves.
    Body* kept = nullptr;
    {
        PhysRef<Body> ball = MakeBody(Shape::MakeSphere(0.5f), {0, 0, 0}, MotionType::Dynamic);
        kept = ball.Get();
        physics.AddEntity(kept);
    }
    ASSERT_EQ(World().GetBodyCount(), 1);
    EXPECT_EQ(World().GetBody(0), kept);
    EXPECT_EQ(physics.UpdateCollisionFilter(kept), 1);
    physics.RemoveEntity(kept); // the world's reference was the last one
    // The pointer is dead by now, so only the count may be read.
    EXPECT_EQ(World().GetBodyCount(), 0);
}

TEST_F(PhysicsWorldTest, LeavingTheBoundsAsksForRemovalOncePerExcursion) {
    // The bound is at y = -500, only 0.1 below the start. Falling that far takes about 0.14 s,
    // four or five steps, so thirty steps leave plenty of time for a repeated message to show.
    PhysRef<Body> owned =
        MakeBody(Shape::MakeSphere(0.5f), {0, -499.9f, 0}, MotionType::Dynamic, 0, 77);
    // It falls out in the same way but has no owner to name, so no message is expected for it.
    PhysRef<Body> stray = MakeBody(Shape::MakeSphere(0.5f), {5, -499.9f, 0}, MotionType::Dynamic);
    physics.AddEntity(owned.Get());
    physics.AddEntity(stray.Get());
    for (int i = 0; i < 30; ++i) {
        physics.Step();
    }
    EXPECT_EQ(removed, std::vector<int32_t>{77});
    // Once outside, the body is held where it is: a further step must not change its height,
    // although it was falling.
    const float held = owned->GetPosition().y;
    EXPECT_LT(held, -500.0f);
    physics.Step();
    EXPECT_EQ(owned->GetPosition().y, held);
    // Moved back in by its owner, it may leave again.
    owned->SetTransform(TranslationOf({0, -499.9f, 0}));
    for (int i = 0; i < 30; ++i) {
        physics.Step();
    }
    EXPECT_EQ(removed, (std::vector<int32_t>{77, 77}));
}

namespace {

// A null radius or a false withTransform leaves that property out of the payload, which is how the
// tests make incomplete messages.
void SendRadial(KRMessageManager& messages, const Vector3& centre, const float* radius,
                bool withTransform = true) {
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    if (withTransform) {
        Matrix44 transform;
        transform.SetIdentity();
        transform.Translation(centre.x, centre.y, centre.z);
        KRPropertyMap::SetTransform(*payload, StringToken("Transform"), transform);
    }
    if (radius != nullptr) {
        KRPropertyMap::SetFloat(*payload, StringToken("Radius"), *radius);
    }
    // The multiplier and the maximum are multiplied, so the full force is 2 x 10 = 20.
    KRPropertyMap::SetFloat(*payload, StringToken("ForceMultiplier"), 2.0f);
    KRPropertyMap::SetFloat(*payload, StringToken("MaxForce"), 10.0f);
    // Message and payload end with this function. The tests read the velocity right after it
    // returns, so the message has to be handled within Send.
    KRPropertyMapMessage message(MsgType::ApplyRadialForceAtTransform, payload.Get());
    messages.Send(&message);
}

} // namespace

TEST_F(PhysicsWorldTest, RadialImpulseFallsFromCentreToSurface) {
    // Full force F = 10 x 2 at the centre, half at half the radius, nothing at the surface and
    // nothing for a body that only reaches into the sphere.
    struct Case {
        const char* name;
        Vec3 at;
        float ballRadius;
        Vec3 velocity;
    };
    // Halfway, at distance 2 of 4, half of 20 is 10. The first ball is 0.004 off the centre to
    // give the push a direction; a straight-line fall would give 19.98 there, which the tolerance
    // of 0.001 refuses. The last ball's near side is at 3.5, inside the sphere, but its centre at
    // 5 is what counts.
    const Case cases[] = {
        {"centre", {0.004f, 0, 0}, 0.5f, {20, 0, 0}},
        {"halfway", {0, 2, 0}, 0.5f, {0, 10, 0}},
        {"surface", {0, 0, 4}, 0.5f, {0, 0, 0}},
        {"reaching in", {5, 0, 0}, 1.5f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        PhysRef<Body> ball = MakeBody(Shape::MakeSphere(c.ballRadius), c.at, MotionType::Dynamic);
        physics.AddEntity(ball.Get());
        const float radius = 4.0f;
        SendRadial(messages, {0, 0, 0}, &radius);
        // Read without a step in between, so gravity has added nothing and the velocity is the
        // push alone.
        const Vec3 v = ball->GetLinearVelocity();
        EXPECT_NEAR(v.x, c.velocity.x, 1e-3f) << c.name;
        EXPECT_NEAR(v.y, c.velocity.y, 1e-3f) << c.name;
        EXPECT_NEAR(v.z, c.velocity.z, 1e-3f) << c.name;
        // Taken out so that the next message meets one ball only.
        physics.RemoveEntity(ball.Get());
    }
}

TEST_F(PhysicsWorldTest, RadialMessagesWithoutAUsableSphereAreIgnored) {
    PhysRef<Body> ball = MakeBody(Shape::MakeSphere(0.5f), {1, 0, 0}, MotionType::Dynamic);
    physics.AddEntity(ball.Get());
    ErrorLog errors;
    const float zero = 0.0f;
    const float radius = 4.0f;
    // No radius, then no transform, then a radius of 0. Each is reported once, which makes the
    // three errors, and the ball stays at rest.
    SendRadial(messages, {0, 0, 0}, nullptr);
    SendRadial(messages, {0, 0, 0}, &radius, false);
    SendRadial(messages, {0, 0, 0}, &zero);
    EXPECT_EQ(errors.texts.size(), 3u);
    EXPECT_EQ(ball->GetLinearVelocity().x, 0.0f);
}

TEST(PenetrationKillTest, SwitchAndOwners) {
    // Three states: a null flag leaves the killing on, and a flag that points to false turns it
    // off. The setting is global, so it goes back to null before the next part.
    SetPenetrationKillFlag(nullptr);
    EXPECT_FALSE(IsPenetrationKillDisabled());
    const bool off = false;
    SetPenetrationKillFlag(&off);
    EXPECT_TRUE(IsPenetrationKillDisabled());
    SetPenetrationKillFlag(nullptr);

    amv::physics::World world;
    // The box is 1 high on either side of y = -1, so the floor's top is at 0. The 15 is the layer
    // asked for below.
    PhysRef<Body> floor = MakeBody(Shape::MakeBox({5, 1, 5}), {0, -1, 0}, MotionType::Fixed, 15);
    world.AddBody(*floor);
    // This ball reaches 0.2 below the floor's top and the resting one 0.05. The depth that counts
    // as penetration lies between the two, so ordinary resting contact is not punished.
    PhysRef<Body> sunk = MakeBody(Shape::MakeSphere(0.5f), {0, 0.3f, 0}, MotionType::Dynamic, 0, 5);
    PhysRef<Body> resting =
        MakeBody(Shape::MakeSphere(0.5f), {2, 0.45f, 0}, MotionType::Dynamic, 0, 6);
    world.AddBody(*sunk);
    world.AddBody(*resting);
    EXPECT_TRUE(BodyPenetratesLayer(sunk.Get(), 15));
    EXPECT_FALSE(BodyPenetratesLayer(sunk.Get(), 14));
    EXPECT_FALSE(BodyPenetratesLayer(resting.Get(), 15));

    TestRegistry registry;
    Entity* owner = registry.Spawn(5);
    PhysRef<Body> unowned = MakeBody(Shape::MakeSphere(0.5f), {0, 0, 0}, MotionType::Dynamic);
    // The registry is passed twice, as the resolver that finds the owner and as the graveyard that
    // takes it. A body without an owner puts nothing there.
    KillBodyOwner(unowned.Get(), &registry, &registry);
    KillBodyOwner(resting.Get(), &registry, &registry); // owner 6 is not registered
    KillBodyOwner(sunk.Get(), &registry, &registry);
    EXPECT_EQ(registry.graveyard, std::vector<Entity*>{owner});
    SetPenetrationKillFlag(&off);
    // With the switch off, neither call acts: the graveyard stays at one entry, and the sunken
    // ball, found above, no longer counts as penetrating.
    KillBodyOwner(sunk.Get(), &registry, &registry);
    EXPECT_FALSE(BodyPenetratesLayer(sunk.Get(), 15));
    SetPenetrationKillFlag(nullptr);
    EXPECT_EQ(registry.graveyard.size(), 1u);
}

TEST(HavokWorldProviderTest, BoxesTheWorldAndSetsTheGlobal) {
    KRMessageManager messages;
    SteppedClock clock;
    PhysicsWorld physics(&clock, &messages);
    HavokWorldProvider provider(physics.GetHavokWorld());
    PointerBox* box = provider.Provide();
    EXPECT_EQ(box->Get<amv::physics::World>(), physics.GetHavokWorld());
    // The box is ended by whoever asked for it; the world it points to stays with the physics
    // object.
    box->Destroy();
    SetPhysicsWorld(&physics);
    EXPECT_EQ(GetPhysicsWorld(), &physics);
    // The global is a plain pointer to a local here, so it has to be cleared before the test
    // returns.
    SetPhysicsWorld(nullptr);
    EXPECT_EQ(GetPhysicsWorld(), nullptr);
}

namespace {

// A memory manager that counts its blocks per label, as the memory report reads them.
class LabelledMemory final : public amv::physics::IPhysMemorySink {
public:
    // Every label needs a name for the report. All but the library's share one, so a search for
    // "physics" can only hit the library's entry.
    LabelledMemory() {
        for (MemoryLabelStats& label : stats) {
            label.name = "other";
        }
        stats[amv::physics::kLibraryMemoryLabel].name = "physics";
    }
    void* Allocate(size_t size, int32_t label) override {
        void* block = std::malloc(size);
        // Free is given the pointer alone, so size and label are kept here to take the right
        // amount off the right label.
        m_blocks[block] = {size, label};
        MemoryLabelStats& record = stats[static_cast<size_t>(label)];
        record.currentBytes += static_cast<int32_t>(size);
        record.maxBytes = std::max(record.maxBytes, record.currentBytes);
        ++blocksMade;
        return block;
    }
    void Free(void* block) override {
        auto found = m_blocks.find(block);
        if (found == m_blocks.end()) {
            ++foreignFrees; // not ours: leaked rather than handed to the wrong heap
            return;
        }
        stats[static_cast<size_t>(found->second.second)].currentBytes -=
            static_cast<int32_t>(found->second.first);
        m_blocks.erase(found);
        std::free(block);
    }
    std::string Report() {
        // The pieces are joined and line ends dropped, so the report is one run of text that can
        // be searched.
        struct Text final : IMemoryReportSink {
            void Write(const char* piece) override { text += piece; }
            void EndLine() override {}
            std::string text;
        } sink;
        MemoryReportFormatter().Report(sink, stats, 0);
        return sink.text;
    }

    std::array<MemoryLabelStats, kMemoryLabelCount> stats{};
    int blocksMade = 0;
    int foreignFrees = 0;

private:
    std::map<void*, std::pair<size_t, int32_t>> m_blocks;
};

} // namespace

TEST(HavokSystemTest, ThePhysicsLibrarysMemoryIsTheGamesAndGoesBackWhereItCameFrom) {
    // Declared first so that it is destroyed last, after the bodies whose blocks may have to go
    // back to it.
    LabelledMemory memory;
    KRMessageManager messages;
    SteppedClock clock;
    clock.delta = 1.0f / 60.0f;
    // Made before the physics starts: its blocks are the C heap's, also when freed later.
    PhysRef<Body> early = MakeBody(Shape::MakeSphere(0.5f), {0, 10, 0}, MotionType::Dynamic);
    PhysRef<Body> outlives;
    {
        HavokSystem system(&memory);
        // The count after start-up, before any body exists. Later growth is measured from here.
        const int scratchOnly = memory.blocksMade;
        {
            PhysicsWorld physics(&clock, &messages);
            std::vector<PhysRef<Body>> bodies;
            // A grid of ten rows of twenty, 2 apart. The boxes are 1 wide, so none touch at the
            // start.
            for (int i = 0; i < 200; ++i) {
                bodies.push_back(MakeBody(Shape::MakeBox({0.5f, 0.5f, 0.5f}),
                                          {float(i % 20) * 2.0f, 1.0f + float(i / 20) * 2.0f, 0},
                                          MotionType::Dynamic));
                physics.AddEntity(bodies.back().Get());
            }
            for (int frame = 0; frame < 60; ++frame) {
                physics.Update();
            }
            EXPECT_GT(memory.blocksMade, scratchOnly + 200);
            const MemoryLabelStats& library = memory.stats[amv::physics::kLibraryMemoryLabel];
            // Start-up's scratch memory plus at least 256 bytes for each of the 200 bodies, 51200
            // in all.
            EXPECT_GT(library.currentBytes,
                      static_cast<int32_t>(amv::physics::PhysAlloc::kScratchBytes) + 200 * 256);
            const std::string report = memory.Report();
            const size_t line = report.find("physics : ");
            ASSERT_NE(line, std::string::npos) << report;
            // The label text "physics : " is 10 characters long, so the number starts there, and
            // the conversion stops at the first character that is not a digit.
            EXPECT_EQ(std::stol(report.substr(line + 10)), library.currentBytes) << report;
            // Freed while the game's memory is in use, although its blocks came from the C heap.
            // Handing them to the wrong side would show in foreignFrees.
            early.Reset();
            outlives = MakeBody(Shape::MakeSphere(0.5f), {0, 50, 0}, MotionType::Dynamic);
            for (PhysRef<Body>& body : bodies) {
                physics.RemoveEntity(body.Get());
            }
        }
    }
    // A block made through the game's memory goes back to it after the physics has ended, and
    // the library's blocks come from the C heap again.
    const int madeBefore = memory.blocksMade;
    PhysRef<Body> later = MakeBody(Shape::MakeSphere(0.5f), {0, 10, 0}, MotionType::Dynamic);
    EXPECT_EQ(memory.blocksMade, madeBefore);
    outlives.Reset();
    later.Reset();
    EXPECT_EQ(memory.foreignFrees, 0);
    // Zero means that the scratch memory, the two hundred bodies and the one that outlived the
    // system have all come back.
    EXPECT_EQ(memory.stats[amv::physics::kLibraryMemoryLabel].currentBytes, 0);
    EXPECT_EQ(amv::physics::GetLibraryMemorySink(), nullptr);
}

TEST(HavokSystemTest, StartUpMakesTheSkinningPoolsAndShutDownEndsThem) {
    // The pools are global, so a set left over from an earlier test would spoil this one; it stops
    // here in that case.
    ASSERT_EQ(PhysicsPoolSet::Get(), nullptr);
    {
        HavokSystem system;
        PhysicsPoolSet* pools = PhysicsPoolSet::Get();
        ASSERT_NE(pools, nullptr);
        EXPECT_EQ(PhysicsPoolSet::GetOrCreate(), pools); // made once
        EXPECT_EQ(pools->GetVerticesPerBuffer(), 2000);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pools->GetPalette()) % 16, 0u);
        // Slot 4 is the last of five, as the wrap from 4 to 0 below shows.
        const PhysicsPoolBuffer& buffer = pools->GetSlot(4).buffer;
        // Four 16-byte streams and one 8-byte stream of 2000 vertices each, one after another.
        const uint8_t* base = buffer.base;
        for (uint32_t stream = 0; stream <= 3; ++stream) {
            EXPECT_EQ(buffer.streams.slots[stream], base + stream * 32000u) << stream;
        }
        // The 8-byte stream sits in slot 6 and starts after 4 x 32000 = 128000 bytes. With its own
        // 2000 x 8 = 16000 the total is 144000. Slot 4 has no stream and stays null.
        EXPECT_EQ(buffer.streams.slots[6], base + 128000u);
        EXPECT_EQ(buffer.streams.slots[4], nullptr);
        EXPECT_EQ(buffer.layout.TotalSize(), 144000u);
        std::vector<int32_t> order;
        for (int i = 0; i < 6; ++i) {
            order.push_back(pools->AdvanceSlot());
        }
        // Advancing returns the new slot. It starts from 0, so 1 comes first, and 4 wraps to 0.
        EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 4, 0, 1}));
        // The last slot is the one before the current one: the current slot is 1, so this is 0.
        EXPECT_EQ(pools->GetLastSlot(), 0);
        ASSERT_NE(system.GetMemory(), nullptr);
        // Ends the pools at once. The destructor still runs at the end of the block, so shutting
        // down has to bear being followed by it.
        system.Shutdown();
        EXPECT_EQ(PhysicsPoolSet::Get(), nullptr);
    }
    EXPECT_EQ(PhysicsPoolSet::Get(), nullptr);
}
