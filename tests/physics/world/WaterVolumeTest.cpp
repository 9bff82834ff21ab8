/*
 * Checks how a water volume measures, pushes and reports the things inside it. The fixture owns a
 * world, a message manager and a recorder that collects the owner id of each water message; tests
 * put bodies, phantoms or probes into a ten-unit-deep box of water. Most then call OnPostStep
 * directly, so no world step runs and a change of velocity comes from the water alone. Results are
 * read back from properties, velocities and the recorded ids. Water, bodies and probes must be
 * torn down in a fitting order, since a volume still writes to its probes when it is destroyed.
 */
#include "PhysicsTestWorld.h"

#include "messages/EntityMessages.h"
#include "messages/MessageTypeIds.h"
#include "physics/water/WaterVolume.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr float kDt = 1.0f / 30.0f;

// A proxy's phantom as the water sees it: a box and a property store.
class ProbeDouble final : public IWaterProbe {
public:
    ProbeDouble(const Vec3& lower, const Vec3& upper) : lower(lower), upper(upper) {}
    void GetWorldBox(Vec3& outLower, Vec3& outUpper) const override {
        outLower = lower;
        outUpper = upper;
    }
    // A key exists once it has been written, whatever its value. Reading through values[key] in a
    // test also creates it, which is why a probe that must stay untouched is checked with
    // values.empty() instead.
    bool HasProperty(int32_t key) const override { return values.count(key) != 0; }
    int32_t GetPropertyInt(int32_t key) const override {
        return HasProperty(key) ? static_cast<int32_t>(values.at(key)) : 0;
    }
    float GetPropertyFloat(int32_t key) const override {
        return HasProperty(key) ? values.at(key) : 0.0f;
    }
    void SetPropertyInt(int32_t key, int32_t value) override {
        // Integers and floats share one float map, so ints survive exactly up to 2^24. The owner
        // ids used here are tiny.
        values[key] = static_cast<float>(value);
    }
    void SetPropertyFloat(int32_t key, float value) override { values[key] = value; }

    Vec3 lower;
    Vec3 upper;
    std::map<int32_t, float> values;
};

// Water from y = 0 to y = 10 over x and z in [-10, 10]: the surface lies at y = 10.
class WaterVolumeTest : public ::testing::Test {
protected:
    // The recorder's callback fills entered, which is declared after the recorder and so
    // constructed later. That holds because the callback runs when a message is sent, not during
    // construction. The recorder is declared after messages and is therefore destroyed before the
    // manager it listens to.
    WaterVolumeTest() : recorder(&messages, [this](KRMessage& m) { Record(m); }) {
        recorder.Hear(MsgType::EntityCollidesWithWaterVolume);
    }
    void Record(KRMessage& message) {
        // The cast relies on the recorder hearing one message type, the one that carries a GUID.
        entered.push_back(static_cast<GuidMessage&>(message).GetGUID());
    }
    // The low bits of the filter give the layer and the bits from 16 up the group, so the default
    // 22 is layer 22 in group 0, the combination that sends messages.
    std::unique_ptr<WaterVolume> MakeVolume(uint32_t filterInfo = 22) {
        auto volume = std::make_unique<WaterVolume>(
            1.0f, 300.0f, Vec3{-10, 0, -10}, Vec3{10, 10, 10}, &world, filterInfo, &messages);
        EXPECT_TRUE(volume->AddToWorld());
        return volume;
    }
    // A unit-half-extent cube of mass m whose volume property gives the density m/V.
    PhysRef<Body> Cube(float centreY, float mass, float density, uint32_t filterInfo = 0,
                       uint32_t owner = 0) {
        BodyDesc desc;
        desc.shape = Shape::MakeBox({1, 1, 1});
        desc.mass = mass;
        desc.transform = TranslationOf({0, centreY, 0});
        desc.filterInfo = filterInfo;
        // With no damping of its own, a body loses spin to the water and to nothing else.
        desc.angularDamping = 0.0f;
        PhysRef<Body> body = Body::Create(desc);
        // The property is mass / density, not the 8 cubic units of the shape: mass 2 at density 50
        // stores 0.04. A density of 0 leaves the property unset, which makes a body without
        // buoyancy.
        if (density > 0.0f) {
            body->SetPropertyFloat(WaterKey::kBodyVolume, mass / density);
        }
        // Owner 0 means no owner property is written, so such a body has no id to report.
        if (owner != 0) {
            body->SetPropertyInt(BodyKey::kOwnerGuid, static_cast<int32_t>(owner));
        }
        world.AddBody(*body);
        return body;
    }

    amv::physics::World world;
    KRMessageManager messages;
    MessageRecorder recorder;
    std::vector<int32_t> entered;
};

} // namespace

TEST_F(WaterVolumeTest, UpAxisIsTheLargestGravityComponentWithYWinningTies) {
    struct Case {
        Vec3 gravity;
        int32_t axis;
    };
    // Magnitudes are compared, so the sign does not matter: (0, -1, -2) gives z. On a tie the
    // lower axis index is kept: y beats z in (0, -9.8, -9.8), x beats y in (-3, 3, 0), and zero
    // gravity gives x.
    const Case cases[] = {{{0, -9.8f, 0}, 1}, {{0, -9.8f, -9.8f}, 1}, {{0, -1, -2}, 2},
                          {{-5, 0, 0}, 0},    {{-3, 3, 0}, 0},        {{2, 2, 2}, 0},
                          {{0, 0, 0}, 0},     {{1, -1, 3}, 2}};
    for (const Case& c : cases) {
        amv::physics::WorldDesc desc;
        desc.gravity = c.gravity;
        amv::physics::World tilted(desc);
        WaterVolume volume(1.0f, 300.0f, {0, 0, 0}, {1, 2, 3}, &tilted, 22, nullptr);
        // The axis is taken from the world's gravity in AddToWorld; before that call it is y
        // whatever the gravity is.
        EXPECT_EQ(volume.GetUpAxis(), 1) << "y until added";
        ASSERT_TRUE(volume.AddToWorld());
        EXPECT_EQ(volume.GetUpAxis(), c.axis)
            << c.gravity.x << " " << c.gravity.y << " " << c.gravity.z;
    }
}

TEST_F(WaterVolumeTest, SubmersionIsClampedAndABoxWithoutHeightIsDry) {
    WaterVolume volume(0.5f, 300.0f, {0, 0, 0}, {1, 4, 1}, &world, 22, nullptr);
    volume.AddToWorld();
    // The first constructor argument is the filled share of the box's height: 0 + 0.5 * (4 - 0) =
    // 2.
    EXPECT_FLOAT_EQ(volume.GetSurfaceHeight(), 2.0f);
    struct Case {
        float bottom;
        float top;
        float fraction;
    };
    // The fraction is (surface - bottom) / (top - bottom), held to 0..1, with the surface at 2.
    // For 1..3 it is 1 / 2; for -5..-1 it would be 7 / 4 and becomes 1; for 3..5 it would be
    // negative and becomes 0. The box 1..1 has no height to divide by and counts as dry, although
    // it lies below the surface.
    const Case cases[] = {{1, 3, 0.5f}, {-5, -1, 1.0f}, {3, 5, 0.0f}, {1, 1, 0.0f}, {2, 6, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(volume.SubmergedFraction({0, c.bottom, 0}, {1, c.top, 1}), c.fraction)
            << c.bottom << ".." << c.top;
    }
}

TEST_F(WaterVolumeTest, AProbeIsMeasuredWhileInsideAndToldWhenItLeaves) {
    auto volume = MakeVolume();
    // 4 % of a box of height 10 under the surface: measured, but not in water.
    ProbeDouble probe({-1, 9.6f, -1}, {1, 19.6f, 1});
    // Having this property at all is what makes an object take part. It starts at 1 so that the 0
    // expected after the step must have been written by the volume.
    probe.values[WaterKey::kInWater] = 1.0f;
    // This box lies wholly under water and differs from the first in lacking the property.
    ProbeDouble ignored({-1, 5, -1}, {1, 6, 1});
    volume->AddProbe(&probe);
    volume->AddProbe(&ignored);
    volume->OnPostStep(world, kDt);
    EXPECT_EQ(probe.values[WaterKey::kInWater], 0.0f);
    EXPECT_NEAR(probe.values[WaterKey::kSubmerged], 0.04f, 1e-5f);
    EXPECT_NEAR(probe.values[WaterKey::kDepth], 0.4f, 1e-5f);
    EXPECT_TRUE(ignored.values.empty()) << "an object without 3357 is neither measured nor told";

    // From 5 to 15 half of the box is under the surface at 10: depth 5, fraction 0.5, and buoyancy
    // 9.8 * 0.5 / 0.25 = 19.6.
    probe.lower.y = 5.0f;
    probe.upper.y = 15.0f;
    probe.values[WaterKey::kWantsBuoyancy] = 1.0f;
    probe.values[WaterKey::kFloatingFraction] = 0.25f;
    volume->OnPostStep(world, kDt);
    EXPECT_EQ(probe.values[WaterKey::kInWater], 1.0f);
    EXPECT_FLOAT_EQ(probe.values[WaterKey::kSubmerged], 0.5f);
    EXPECT_FLOAT_EQ(probe.values[WaterKey::kDepth], 5.0f);
    EXPECT_FLOAT_EQ(probe.values[WaterKey::kBuoyancy], 9.8f * 0.5f / 0.25f);

    // A floating fraction of 0 leaves the buoyancy as it was.
    probe.values[WaterKey::kFloatingFraction] = 0.0f;
    // Now 2 of 10 units are submerged, giving 0.2. The buoyancy would need a division by 0, so the
    // earlier 19.6 has to remain.
    probe.lower.y = 8.0f;
    probe.upper.y = 18.0f;
    volume->OnPostStep(world, kDt);
    EXPECT_FLOAT_EQ(probe.values[WaterKey::kSubmerged], 0.2f);
    EXPECT_FLOAT_EQ(probe.values[WaterKey::kBuoyancy], 9.8f * 0.5f / 0.25f);

    // The probe is now entirely above the box. Leaving clears the in-water flag and touches
    // nothing else, so the last measured fraction stays readable.
    probe.lower.y = 30.0f;
    probe.upper.y = 40.0f;
    volume->OnPostStep(world, kDt);
    EXPECT_EQ(probe.values[WaterKey::kInWater], 0.0f) << "left the box";
    EXPECT_FLOAT_EQ(probe.values[WaterKey::kSubmerged], 0.2f) << "not measured outside";

    probe.lower.y = 0.0f;
    probe.upper.y = 2.0f;
    volume->OnPostStep(world, kDt);
    EXPECT_EQ(probe.values[WaterKey::kInWater], 1.0f) << "back in";
    // The volume writes to its probes while it is destroyed. The probes are declared after it and
    // would die first at the end of the scope, so it has to go here, while they still exist.
    volume.reset();
    EXPECT_EQ(probe.values[WaterKey::kInWater], 0.0f) << "the volume went away";
}

TEST_F(WaterVolumeTest, AHalfSunkBodyFloatsByItsDensityAndReportsEveryStep) {
    auto volume = MakeVolume();
    const float mass = 2.0f;
    // The cube spans 9 to 11 around the surface at 10, so its submerged fraction is 0.5.
    PhysRef<Body> body = Cube(10.0f, mass, 50.0f, 0, 77);
    volume->OnPostStep(world, kDt);
    // Density 50 lies under the floor of 85, so 85 divides: -2 * 0.5 * 300 / 85 = -3.53. Gravity
    // is negative as well, so the product points up and the velocity gained is 9.8 * 3.53 / 30 / 2
    // = 0.576.
    const float buoyancy = -mass * 0.5f * 300.0f / 85.0f;
    // F = g x B, applied over dt: the velocity gains F dt / m.
    EXPECT_NEAR(body->GetLinearVelocity().y, -9.8f * buoyancy * kDt / mass, 1e-4f);
    EXPECT_NEAR(body->GetLinearVelocity().x, 0.0f, 1e-6f);
    volume->OnPostStep(world, kDt);
    // The same body, still in the water, is reported again at the second step: the message marks
    // presence, not entry.
    EXPECT_EQ(entered, (std::vector<int32_t>{77, 77}));

    // Denser than 85: the body's own density divides.
    PhysRef<Body> heavy = Cube(10.0f, mass, 170.0f);
    volume->OnPostStep(world, kDt);
    // With 170 as the divisor the buoyancy is -1.76, half of the lighter cube's, and so is the
    // velocity gained: about 0.288. The heavy cube starts at rest, so drag takes no part in its
    // first step.
    EXPECT_NEAR(heavy->GetLinearVelocity().y, -9.8f * (-mass * 0.5f * 300.0f / 170.0f) * kDt / mass,
                1e-4f);
}

TEST_F(WaterVolumeTest, ABodyWithoutVolumeOnlyFeelsDrag) {
    auto volume = MakeVolume();
    PhysRef<Body> still = Cube(5.0f, 1.0f, 0.0f);
    volume->OnPostStep(world, kDt);
    // The comparison is exact because nothing may act here: without a volume there is no buoyancy,
    // and at rest there is no drag.
    EXPECT_EQ(still->GetLinearVelocity().y, 0.0f) << "no volume, no buoyancy, no division";

    PhysRef<Body> moving = Cube(-5.0f + 10.0f, 2.0f, 0.0f);
    moving->SetLinearVelocity({3, 0, 4});
    volume->OnPostStep(world, kDt);
    // D = -m |v| v: |v| = 5, so v loses |v| v dt.
    EXPECT_NEAR(moving->GetLinearVelocity().x, 3.0f - 5.0f * 3.0f * kDt, 1e-4f);
    EXPECT_NEAR(moving->GetLinearVelocity().z, 4.0f - 5.0f * 4.0f * kDt, 1e-4f);
}

TEST_F(WaterVolumeTest, SpinIsDampedExceptOnTheNoTorqueLayer) {
    auto volume = MakeVolume();
    // The two cubes differ in layer, 3 against 19, and in owner id. Both have an owner, so a
    // missing message from the second must be due to its layer.
    PhysRef<Body> spinning = Cube(5.0f, 1.0f, 50.0f, 3, 41);
    PhysRef<Body> plain = Cube(5.0f, 1.0f, 50.0f, 19, 42);
    for (Body* body : {spinning.Get(), plain.Get()}) {
        body->SetAngularVelocity({0, 2, 0});
        body->SetLinearVelocity({1, 0, 0});
    }
    volume->OnPostStep(world, kDt);
    EXPECT_LT(spinning->GetAngularVelocity().y, 2.0f);
    EXPECT_NEAR(spinning->GetAngularVelocity().x, 0.0f, 1e-5f);
    // At speed 1 the linear drag takes 1 * 1 * dt, leaving 29/30. Had the torque been applied as
    // an unbalanced force, this component would show it.
    EXPECT_NEAR(spinning->GetLinearVelocity().x, 1.0f - kDt, 1e-4f) << "the couple adds no push";
    EXPECT_FLOAT_EQ(plain->GetAngularVelocity().y, 2.0f) << "layer 19: no angular drag";
    EXPECT_NEAR(plain->GetLinearVelocity().x, 1.0f - kDt, 1e-4f) << "but linear drag";
    EXPECT_GT(plain->GetLinearVelocity().y, 0.0f) << "and buoyancy";
    EXPECT_EQ(entered, (std::vector<int32_t>{41})) << "layer 19 sends nothing";
}

TEST_F(WaterVolumeTest, OnlyLayerWaterGroupZeroReportsButEveryVolumeFloats) {
    // 21 is another layer in group 0; 22 with bit 16 set is the reporting layer in group 1. Each
    // breaks one half of the condition for sending messages, while buoyancy must work in both.
    for (const uint32_t filter : {21u, 22u | (1u << 16)}) {
        auto volume = MakeVolume(filter);
        PhysRef<Body> body = Cube(10.0f, 1.0f, 50.0f, 0, 9);
        volume->OnPostStep(world, kDt);
        EXPECT_GT(body->GetLinearVelocity().y, 0.0f) << filter;
        // The world outlives the pass, so a body left in it would also lie in the next pass's
        // volume.
        world.RemoveBody(*body);
    }
    EXPECT_TRUE(entered.empty());
}

TEST_F(WaterVolumeTest, FixedBodiesAreMeasuredNeverPushed) {
    auto volume = MakeVolume();
    BodyDesc desc;
    desc.shape = Shape::MakeBox({1, 1, 1});
    desc.motion = MotionType::Fixed;
    desc.transform = TranslationOf({0, 9.5f, 0});
    PhysRef<Body> post = Body::Create(desc);
    post->SetPropertyInt(WaterKey::kInWater, 0);
    post->SetPropertyInt(BodyKey::kOwnerGuid, 5);
    // With a volume property the post would qualify for buoyancy, so its unchanged position shows
    // that being fixed is what keeps it still.
    post->SetPropertyFloat(WaterKey::kBodyVolume, 0.01f);
    world.AddBody(*post);
    // The rock stands in the same water at the same height but gets no in-water property, so it
    // must not be measured.
    desc.transform = TranslationOf({3, 9.5f, 0});
    PhysRef<Body> rock = Body::Create(desc);
    world.AddBody(*rock);

    volume->OnPostStep(world, kDt);
    EXPECT_EQ(post->GetPropertyInt(WaterKey::kInWater), 1);
    // The post spans 8.5 to 10.5: 1.5 units lie under the surface, and 1.5 / 2 is 0.75.
    EXPECT_FLOAT_EQ(post->GetPropertyFloat(WaterKey::kSubmerged), 0.75f);
    EXPECT_FLOAT_EQ(post->GetPropertyFloat(WaterKey::kDepth), 1.5f);
    EXPECT_FLOAT_EQ(post->GetPosition().y, 9.5f);
    EXPECT_EQ(entered, (std::vector<int32_t>{5}));
    EXPECT_FALSE(rock->HasProperty(WaterKey::kSubmerged));
}

TEST_F(WaterVolumeTest, AVolumeInTheWorldActsAtEveryStep) {
    auto volume = MakeVolume();
    PhysRef<Body> floater = Cube(9.5f, 1.0f, 50.0f, 0, 3);
    for (int i = 0; i < 60; ++i) {
        // Here the world calls the volume itself, since AddToWorld has hooked it into the step.
        // Sixty steps make two seconds.
        ASSERT_TRUE(world.Step(kDt));
    }
    // Light bodies rise: the water pushes harder than gravity pulls.
    EXPECT_GT(floater->GetPosition().y, 9.5f);
    // Half of the steps is enough, because a rising cube may leave the water for some of them.
    EXPECT_GE(entered.size(), 30u);
    const size_t heard = entered.size();
    volume->RemoveFromWorld();
    ASSERT_TRUE(world.Step(kDt));
    EXPECT_EQ(entered.size(), heard) << "out of the world, silent";
}

// A character's phantom is measured as a probe would be, never floated like a rigid body,
// and told when it leaves; a probe standing for a phantom is measured once.
TEST_F(WaterVolumeTest, PhantomsGetTheirSubmersionWrittenAndAreToldWhenTheyLeave) {
    auto volume = MakeVolume();
    BodyDesc desc;
    desc.shape = Shape::MakeBox({1, 1, 1});
    desc.phantom = true;
    desc.filterInfo = 2;
    desc.transform = TranslationOf({0, 9.5f, 0});
    PhysRef<Body> phantom = Body::Create(desc);
    phantom->SetPropertyInt(WaterKey::kInWater, 0);
    phantom->SetPropertyInt(BodyKey::kOwnerGuid, 9);
    phantom->SetPropertyInt(WaterKey::kWantsBuoyancy, 1);
    phantom->SetPropertyFloat(WaterKey::kFloatingFraction, 0.5f);
    ASSERT_TRUE(world.AddBody(*phantom));

    volume->OnPostStep(world, kDt);
    EXPECT_EQ(phantom->GetPropertyInt(WaterKey::kInWater), 1);
    EXPECT_FLOAT_EQ(phantom->GetPropertyFloat(WaterKey::kSubmerged), 0.75f);
    EXPECT_FLOAT_EQ(phantom->GetPropertyFloat(WaterKey::kDepth), 1.5f);
    // 9.8 * 0.75 / 0.5 is 14.7. The figure is left in a property for the phantom's owner to use,
    // and the phantom's own velocity stays 0.
    EXPECT_FLOAT_EQ(phantom->GetPropertyFloat(WaterKey::kBuoyancy), 9.8f * 0.75f / 0.5f);
    EXPECT_EQ(phantom->GetLinearVelocity().y, 0.0f) << "phantoms are not pushed";
    EXPECT_EQ(entered, (std::vector<int32_t>{9}));

    phantom->SetTransform(TranslationOf({0, 30.0f, 0}));
    volume->OnPostStep(world, kDt);
    EXPECT_EQ(phantom->GetPropertyInt(WaterKey::kInWater), 0) << "left the box";
    // Leaving clears the flag but sends no message, so the count is still the one from the first
    // step.
    EXPECT_EQ(entered.size(), 1u);

    // The same phantom registered as a probe as well: one measurement, one message a step.
    class PhantomProbe final : public IWaterProbe {
    public:
        explicit PhantomProbe(Body& body) : m_body(body) {}
        void GetWorldBox(Vec3& lower, Vec3& upper) const override {
            // The half extents repeat those of the phantom's shape, so the probe's box matches the
            // body that the overlap finds.
            lower = m_body.GetPosition() - Vec3{1, 1, 1};
            upper = m_body.GetPosition() + Vec3{1, 1, 1};
        }
        bool HasProperty(int32_t key) const override { return m_body.HasProperty(key); }
        int32_t GetPropertyInt(int32_t key) const override { return m_body.GetPropertyInt(key); }
        float GetPropertyFloat(int32_t key) const override { return m_body.GetPropertyFloat(key); }
        void SetPropertyInt(int32_t key, int32_t value) override {
            m_body.SetPropertyInt(key, value);
        }
        void SetPropertyFloat(int32_t key, float value) override {
            m_body.SetPropertyFloat(key, value);
        }
        // Naming the body lets the volume recognise that the probe and the overlapping phantom are
        // one object. Without this link the step below could report owner 9 twice.
        const Body* GetMeasuredBody() const override { return &m_body; }

    private:
        Body& m_body;
    };
    PhantomProbe probe(*phantom);
    volume->AddProbe(&probe);
    phantom->SetTransform(TranslationOf({0, 9.5f, 0}));
    volume->OnPostStep(world, kDt);
    EXPECT_EQ(phantom->GetPropertyInt(WaterKey::kInWater), 1);
    EXPECT_EQ(entered, (std::vector<int32_t>{9, 9}));
    volume->RemoveProbe(&probe);
    // Removing a probe clears its flag at once, without waiting for a step, even though the
    // phantom has not moved.
    EXPECT_EQ(phantom->GetPropertyInt(WaterKey::kInWater), 0);

    // Found again by overlap alone, then the volume goes: the phantom is told it is out.
    volume->OnPostStep(world, kDt);
    EXPECT_EQ(phantom->GetPropertyInt(WaterKey::kInWater), 1);
    volume.reset();
    EXPECT_EQ(phantom->GetPropertyInt(WaterKey::kInWater), 0);
}

// A listener of the water's message may add or remove probes of this volume while it walks
// them: every probe still registered is measured once, a removed one never again.
TEST_F(WaterVolumeTest, ProbesAddedOrRemovedByAListenerDuringTheStepAreWalkedSafely) {
    auto volume = MakeVolume();
    // The volume holds plain pointers to the probes. Owning each one separately keeps its address
    // fixed while these vectors grow.
    std::vector<std::unique_ptr<ProbeDouble>> probes;
    for (int32_t owner = 1; owner <= 3; ++owner) {
        probes.push_back(std::make_unique<ProbeDouble>(Vec3{-1, 0, -1}, Vec3{1, 2, 1}));
        probes.back()->values[WaterKey::kInWater] = 0.0f;
        probes.back()->values[BodyKey::kOwnerGuid] = static_cast<float>(owner);
        volume->AddProbe(probes.back().get());
    }
    std::vector<std::unique_ptr<ProbeDouble>> added;
    MessageRecorder meddler(&messages, [&](KRMessage& message) {
        if (static_cast<GuidMessage&>(message).GetGUID() != 1) {
            return;
        }
        // The first proxy goes, and the water gets many new ones.
        volume->RemoveProbe(probes[0].get());
        // Sixty-four additions make the volume's list grow during the walk, so it may not depend
        // on references or iterators into that list staying valid. The new probes lack the
        // in-water property and therefore add no ids to entered.
        for (int32_t i = 0; i < 64; ++i) {
            added.push_back(std::make_unique<ProbeDouble>(Vec3{-1, 0, -1}, Vec3{1, 2, 1}));
            volume->AddProbe(added.back().get());
        }
    });
    meddler.Hear(MsgType::EntityCollidesWithWaterVolume);
    volume->OnPostStep(world, kDt);
    EXPECT_EQ(entered, (std::vector<int32_t>{1, 2, 3}));

    entered.clear();
    volume->OnPostStep(world, kDt);
    // Owner 1 is gone, so the listener does nothing in this step and the two others are reported
    // as usual.
    EXPECT_EQ(entered, (std::vector<int32_t>{2, 3}));
    // The listener and both probe lists were declared after the volume and would be destroyed
    // before it, yet its destructor still reaches the registered probes.
    volume.reset();
}

// A listener of the water's message may take the volume out of the world in the middle of its
// step (the set parks it): nothing it measured is left in water afterwards.
TEST_F(WaterVolumeTest, AVolumeTakenOutOfTheWorldByAListenerLeavesNothingInWater) {
    auto volume = MakeVolume();
    std::vector<PhysRef<Body>> phantoms;
    for (int32_t owner = 1; owner <= 2; ++owner) {
        BodyDesc desc;
        desc.shape = Shape::MakeBox({1, 1, 1});
        desc.phantom = true;
        desc.filterInfo = 2;
        // The centres come out at x = -1.5 and x = 1.5, so the two boxes, each 2 wide, do not
        // touch and both lie fully in the water.
        desc.transform = TranslationOf({static_cast<float>(owner) * 3.0f - 4.5f, 5.0f, 0});
        phantoms.push_back(Body::Create(desc));
        phantoms.back()->SetPropertyInt(WaterKey::kInWater, 0);
        phantoms.back()->SetPropertyInt(BodyKey::kOwnerGuid, owner);
        ASSERT_TRUE(world.AddBody(*phantoms.back()));
    }
    ProbeDouble probe({-1, 0, -1}, {1, 2, 1});
    probe.values[WaterKey::kInWater] = 0.0f;
    probe.values[BodyKey::kOwnerGuid] = 3.0f;
    volume->AddProbe(&probe);
    // Any water message triggers the removal, so it happens at the first object measured,
    // whichever of the three that is.
    MessageRecorder remover(&messages, [&](KRMessage&) { volume->RemoveFromWorld(); });
    remover.Hear(MsgType::EntityCollidesWithWaterVolume);
    volume->OnPostStep(world, kDt);
    EXPECT_EQ(entered.size(), 1u) << "nothing is measured once the volume is out";
    for (const PhysRef<Body>& phantom : phantoms) {
        // This covers both the object already marked when the volume was removed, whose flag must
        // be taken back, and those not reached, whose flag must never be set.
        EXPECT_EQ(phantom->GetPropertyInt(WaterKey::kInWater), 0);
    }
    EXPECT_EQ(probe.values[WaterKey::kInWater], 0.0f);
    // The probe is destroyed before the volume, so it is unregistered first. A volume that is out
    // of the world still accepts this.
    volume->RemoveProbe(&probe);
}
