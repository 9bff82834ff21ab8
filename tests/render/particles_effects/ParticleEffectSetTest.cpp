/*
 * Checks that particle effects loaded by name stay within the rates and speeds their files give,
 * turn and move as a whole, and announce themselves on the message bus. The fixture stores small
 * .psys texts in a test package. The control cases load one as a live instance, push values
 * through ParticleEffectControl and read the emitter fields back directly. The set cases work
 * through ParticleEffectSet, two of them with a recorder on the same bus that logs registrations.
 * A test's locals die before TearDown, so controls and sets are gone by the time the database is
 * released.
 */
#include "render/particles/ParticleEffectSet.h"
#include "../../resources/database/DatabaseTestSupport.h"
#include "core/math/Matrix44.h"
#include "core/util/IRandomGenerator.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The world's particle service as the bus sees it: which instance was registered and
// unregistered, in order.
class ParticleServiceRecorder final : public KRUListener {
public:
    // Subscribes at construction, so it hears only what is sent afterwards. The tests create it
    // before the effect set they watch, which also makes it outlive that set.
    explicit ParticleServiceRecorder(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::RegisterParticleSystem, this);
        manager->Subscribe(MsgType::UnregisterParticleSystem, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* pointer = dynamic_cast<ObjectPointerMessage*>(message);
        // A fatal assertion leaves only this function: a message that carries no object pointer
        // fails the test, but nothing is recorded and the sender carries on.
        ASSERT_NE(pointer, nullptr);
        events.emplace_back(message->GetTypeId() == MsgType::RegisterParticleSystem ? "+" : "-",
                            dynamic_cast<ParticleSystemInstance*>(pointer->GetObject()));
    }
    // The pointers are compared as addresses and not followed. In the registration test the set
    // that sent the "-" entries is already gone when they are checked.
    std::vector<std::pair<std::string, ParticleSystemInstance*>> events;
};

// Answers the scripted indices in turn.
class ScriptedRandom final : public IRandomGenerator {
public:
    explicit ScriptedRandom(std::vector<int32_t> indices) : m_indices(std::move(indices)) {}
    int32_t RandomInt(int32_t a, int32_t /*b*/) override { return a; }
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float /*b*/) override { return a; }
    float RandomUnit() override { return 0.0f; }
    // Ignores the bound and wraps at the end of the script: with {0, 1, 1, 0, 0, 1} the seventh
    // call gives 0 again. The script needs at least one index, because its size is the divisor,
    // and its values have to suit the ranges the caller asks for.
    int32_t RandomIndex(int32_t /*n*/) override { return m_indices[m_next++ % m_indices.size()]; }

private:
    std::vector<int32_t> m_indices;
    size_t m_next = 0;
};

// Parameters are given by id. The tests use 8 for ratetospawn, 4 for minspeed, 5 for maxspeed, 0
// for initpos and 13 for the velocity base. One left out keeps the Cone default, for example a
// rate of 50.
std::string Cone(const std::string& params) {
    return "<emitter name=\"Cone\">" + params + "</emitter>";
}

// The cast is unchecked, so the emitter must really be a ConeEmitter; a Manual one must not be
// passed here.
float ConeValue(ParticleEmitter* emitter, float ConeEmitter::*member) {
    return static_cast<ConeEmitter*>(emitter)->*member;
}

class ParticleEffectSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterParticleSystemLoader(*m_db.database);
        // ratetospawn 50, minspeed 10, maxspeed 15 (the Cone defaults, given anyway).
        Add("fx/smoke.psys", "<layer>" +
                                 Cone("<param id=\"8\">50</param><param id=\"4\">10</param>"
                                      "<param id=\"5\">15</param>") +
                                 "</layer>");
        // Authored at 30, so the SetSpawnRate(30.0f) in the active-effect test is not cut down.
        Add("fx/sparks.psys", "<layer>" + Cone("<param id=\"8\">30</param>") + "</layer>");
    }
    void TearDown() override {
        // Objects nobody refers to are released while the database still exists; only then does
        // the database itself go.
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
    }
    void Add(const std::string& name, const std::string& text) { m_db.package->Add(name, text); }
    // The cache lives only for this call and the returned pointer keeps the instance alive.
    // Callers hand Get() of that temporary to a control, which has to hold a reference of its own
    // by the end of the statement, since the tests go on using the instance.
    KRIntrusivePointer<ParticleSystemInstance> Instance(const char* name) {
        ParticleSystemCache cache(m_db.database.get());
        return cache.Get(name);
    }
    // The emitter belongs to the instance, so the pointer is good only until that emitter ends. A
    // system without emitters gives null.
    static ParticleEmitter* FirstEmitter(ParticleEffectControl& control) {
        std::vector<ParticleEmitter*> emitters;
        control.GetInstance()->CollectEmitters(emitters);
        return emitters.empty() ? nullptr : emitters.front();
    }

    ParticleManager m_particles{nullptr};
    amv_test::DatabaseFixture m_db;
    KRMessageManager m_bus;
};

TEST_F(ParticleEffectSetTest, RateAndSpeedNeverExceedWhatTheFileGave) {
    ParticleEffectControl control(Instance("fx/smoke.psys").Get(), "fx/smoke.psys");
    ASSERT_NE(control.GetInstance(), nullptr);
    EXPECT_EQ(control.GetAuthoredRate(), 50.0f);
    EXPECT_EQ(control.GetAuthoredSpeed(), 15.0f);
    ParticleEmitter* emitter = FirstEmitter(control);
    struct Case {
        void (ParticleEffectControl::*set)(float);
        float argument;
        float rate;
        float minspeed;
        float maxspeed;
    };
    // A speed call writes minspeed as well as maxspeed. Setting 4 gives 4 and 4; asking for 20
    // then gives the cap, 15 and 15, so the authored minimum of 10 does not come back. A scale of
    // 0.2 gives 0.2 * 15 = 3 for both.
    const Case cases[] = {
        {&ParticleEffectControl::SetSpawnRate, 80.0f, 50.0f, 10.0f, 15.0f},
        {&ParticleEffectControl::SetSpawnRate, 20.0f, 20.0f, 10.0f, 15.0f},
        {&ParticleEffectControl::SetSpawnRateScale, 0.5f, 25.0f, 10.0f, 15.0f},
        {&ParticleEffectControl::SetMaxSpeed, 4.0f, 25.0f, 4.0f, 4.0f},
        {&ParticleEffectControl::SetMaxSpeed, 20.0f, 25.0f, 15.0f, 15.0f},
        {&ParticleEffectControl::SetMaxSpeedScale, 0.2f, 25.0f, 3.0f, 3.0f},
        {&ParticleEffectControl::SetSpawnRateScale, 2.0f, 50.0f, 3.0f, 3.0f},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        (control.*cases[i].set)(cases[i].argument);
        EXPECT_FLOAT_EQ(ConeValue(emitter, &ConeEmitter::ratetospawn), cases[i].rate) << i;
        EXPECT_FLOAT_EQ(ConeValue(emitter, &ConeEmitter::minspeed), cases[i].minspeed) << i;
        EXPECT_FLOAT_EQ(ConeValue(emitter, &ConeEmitter::maxspeed), cases[i].maxspeed) << i;
    }
}

TEST_F(ParticleEffectSetTest, EveryEmitterOfEveryLayerIsControlledBeyondSixteen) {
    // Three layers of eight emitters each: more than a sixteen-slot list would hold.
    std::string text;
    for (int layer = 0; layer < 3; ++layer) {
        text += "<layer>";
        for (int e = 0; e < 8; ++e) {
            // The rates run from 10 to 240 in steps of 10; layer 2, emitter 7 gets 10 * (2 * 8 + 7
            // + 1) = 240. None is below 5, so the later SetSpawnRate(5.0f) is not capped on any of
            // them.
            text += Cone("<param id=\"8\">" + std::to_string(10 * (layer * 8 + e + 1)) +
                         "</param><param id=\"0\">0,0," + std::to_string(layer) + "</param>");
        }
        text += "</layer>";
    }
    // The last layer's last emitter is Manual: no rate, no speed, no direction.
    text += "<layer>" + Cone("") + "<emitter name=\"Manual\"/></layer>";
    Add("fx/many.psys", text);
    ParticleEffectControl control(Instance("fx/many.psys").Get(), "fx/many.psys");
    // 3 * 8 Cones plus the one in the last layer make 25, each with one rate and two speeds,
    // minimum and maximum. The Manual emitter adds to neither count.
    EXPECT_EQ(control.GetRateParamCount(), 25u);
    EXPECT_EQ(control.GetSpeedParamCount(), 50u);
    EXPECT_EQ(control.GetAuthoredRate(), 50.0f) << "the last emitter declaring it, a default Cone";
    EXPECT_FALSE(control.HasDirection()) << "the last emitter of all declares none";
    control.SetSpawnRate(5.0f);
    std::vector<ParticleEmitter*> emitters;
    control.GetInstance()->CollectEmitters(emitters);
    ASSERT_EQ(emitters.size(), 26u);
    // Stops short of the 26th emitter, the Manual one, which ConeValue would read as a
    // ConeEmitter.
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(ConeValue(emitters[i], &ConeEmitter::ratetospawn), 5.0f) << i;
    }
}

TEST_F(ParticleEffectSetTest, DirectionTurnsTheAuthoredAimAndPlacesTheSystem) {
    // A default Cone aims from initpos (0, 0, 0) away from velocity base (0, 0, -1): along +z.
    Add("fx/aimed.psys", "<layer>" + Cone("") + "</layer>");
    // initpos equal to velocity base: no direction, only a place.
    Add("fx/still.psys", "<layer>" +
                             Cone("<param id=\"0\">1,2,3</param><param id=\"13\">1,2,3</param>") +
                             "</layer>");
    struct Case {
        const char* name;
        bool hasDirection;
        Vector3 direction;
        Vector3 expectedZ; // where +z ends up
    };
    // The requested direction need not have unit length, as the first row shows. The third row
    // asks for the exact opposite of +z, where the cross product of the two directions is zero and
    // gives no axis to turn about. The last row expects no turn at all, yet the place is still
    // applied.
    const Case cases[] = {
        {"fx/aimed.psys", true, {2.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"fx/aimed.psys", true, {0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
        {"fx/aimed.psys", true, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}},
        {"fx/still.psys", false, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        ParticleEffectControl control(Instance(c.name).Get(), c.name);
        EXPECT_EQ(control.HasDirection(), c.hasDirection) << c.name;
        control.SetDirection({4.0f, 5.0f, 6.0f}, c.direction);
        const Matrix44& world = control.GetInstance()->GetWorldMatrix();
        Vector3 z;
        // Only the rotation acts on the vector, so the result stays of unit length although the
        // system has moved. The place sits in row 3 of the matrix.
        world.RotateVector({0.0f, 0.0f, 1.0f}, z);
        EXPECT_NEAR(z.x, c.expectedZ.x, 1e-4f) << c.name;
        EXPECT_NEAR(z.y, c.expectedZ.y, 1e-4f) << c.name;
        EXPECT_NEAR(z.z, c.expectedZ.z, 1e-4f) << c.name;
        EXPECT_EQ(world.At(3, 0), 4.0f);
        EXPECT_EQ(world.At(3, 1), 5.0f);
        EXPECT_EQ(world.At(3, 2), 6.0f);
        // The layers' emitters follow the instance.
        EXPECT_EQ(control.GetInstance()->GetLayers()[0]->GetEmitterMatrix().At(3, 2), 6.0f);
    }

    // Authored pointing down, turned onto ground normals: flat ground (straight up, or up within
    // the tolerance that counts as opposite) as well as a slope.
    Add("fx/down.psys", "<layer>" + Cone("<param id=\"13\">0,1,0</param>") + "</layer>");
    // The aim is initpos minus velocity base: (0, 0, 0) - (0, 1, 0) = (0, -1, 0). The second
    // normal leans sideways by 0.005, so a turn that treats it as exactly opposite still lands
    // within the 0.01 allowed below.
    for (const Vector3& normal :
         {Vector3(0.0f, 1.0f, 0.0f), Vector3(0.004f, 1.0f, 0.003f), Vector3(0.0f, 1.0f, -1.0f)}) {
        SCOPED_TRACE(std::to_string(normal.x) + " " + std::to_string(normal.z));
        ParticleEffectControl control(Instance("fx/down.psys").Get(), "fx/down.psys");
        ASSERT_TRUE(control.HasDirection());
        control.SetDirection({0.0f, 0.0f, 0.0f}, normal);
        Vector3 aim;
        control.GetInstance()->GetWorldMatrix().RotateVector({0.0f, -1.0f, 0.0f}, aim);
        // The turned aim has unit length but the normal may not: (0, 1, -1) has to become about
        // (0, 0.707, -0.707) before the two can be compared.
        Vector3 expected = normal;
        expected.NormalizeSafe();
        EXPECT_NEAR(aim.x, expected.x, 0.01f);
        EXPECT_NEAR(aim.y, expected.y, 0.01f);
        EXPECT_NEAR(aim.z, expected.z, 0.01f);
    }
}

TEST_F(ParticleEffectSetTest, AnEmitterThatEndedIsNoLongerWritten) {
    ParticleEffectControl control(Instance("fx/smoke.psys").Get(), "fx/smoke.psys");
    ASSERT_EQ(control.GetRateParamCount(), 1u);
    // The emitters are stopped through the instance, not through the control, so the control has
    // to find out by itself that its emitter is gone.
    control.GetInstance()->StopEmitters();
    EXPECT_EQ(control.GetRateParamCount(), 0u);
    EXPECT_EQ(control.GetSpeedParamCount(), 0u);
    control.SetSpawnRate(1.0f); // would write into the freed emitter
    control.SetMaxSpeed(1.0f);
}

TEST_F(ParticleEffectSetTest, AddingRegistersAndEachAddIsASeparateInstance) {
    ParticleServiceRecorder service(&m_bus);
    {
        ParticleEffectSet set(&m_bus, m_db.database.get());
        // This position is still used after the second Add, so adding must leave earlier positions
        // valid.
        const auto first = set.Add("fx/smoke.psys");
        const auto second = set.Add("fx/smoke.psys");
        ASSERT_NE(first, set.End());
        ASSERT_NE(second, set.End());
        EXPECT_NE((*first)->GetInstance(), (*second)->GetInstance());
        ASSERT_EQ(service.events.size(), 2u);
        EXPECT_EQ(service.events[0], std::make_pair(std::string("+"), (*first)->GetInstance()));
        EXPECT_EQ(service.events[1], std::make_pair(std::string("+"), (*second)->GetInstance()));

        EXPECT_EQ(set.Add("fx/none.psys"), set.End());
        EXPECT_TRUE(set.GetCache().IsMissing("fx/none.psys"));
        // The package now has a text under this name, yet the next Add still fails, because the
        // set's cache remembers the miss.
        Add("fx/none.psys", "<layer/>");
        EXPECT_EQ(set.Add("fx/none.psys"), set.End()) << "a missing name is requested once";
        EXPECT_EQ(service.events.size(), 2u);
        // Emptied so that only what the set's destructor sends is left to check after the block.
        service.events.clear();
    }
    // The set's end unregisters both, in order.
    ASSERT_EQ(service.events.size(), 2u);
    EXPECT_EQ(service.events[0].first, "-");
    EXPECT_EQ(service.events[1].first, "-");
    EXPECT_NE(service.events[0].second, service.events[1].second);
}

TEST_F(ParticleEffectSetTest, SetActiveStopsTheOldEffectAndLeavesTheNewOnesRate) {
    ParticleServiceRecorder service(&m_bus);
    ParticleEffectSet set(&m_bus, m_db.database.get());
    // Preloading adds the control but leaves its rate at 0 instead of the authored 30.
    set.Preload("fx/sparks.psys");
    ASSERT_EQ(set.GetControls().size(), 1u);
    // The set owns the control; this plain pointer is used across later additions and is good
    // until Clear.
    ParticleEffectControl* sparks = set.GetControls().front().get();
    EXPECT_EQ(ConeValue(FirstEmitter(*sparks), &ConeEmitter::ratetospawn), 0.0f);

    set.SetActive("fx/smoke.psys");
    ASSERT_EQ(set.GetControls().size(), 2u) << "added on demand";
    ParticleEffectControl* smoke = set.GetActive();
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->GetName(), StringToken("fx/smoke.psys"));
    smoke->SetSpawnRate(40.0f);

    set.SetActive("fx/smoke.psys");
    EXPECT_EQ(set.GetActive(), smoke);
    EXPECT_EQ(ConeValue(FirstEmitter(*smoke), &ConeEmitter::ratetospawn), 40.0f)
        << "the same name again changes nothing";

    // Switching writes a rate of 0 into the old effect but removes nothing: smoke keeps its
    // control and its registration.
    set.SetActive("fx/sparks.psys");
    EXPECT_EQ(set.GetActive(), sparks);
    EXPECT_EQ(ConeValue(FirstEmitter(*smoke), &ConeEmitter::ratetospawn), 0.0f);
    EXPECT_EQ(ConeValue(FirstEmitter(*sparks), &ConeEmitter::ratetospawn), 0.0f)
        << "a preloaded effect stays stopped until its owner sets a rate";
    EXPECT_EQ(set.GetControls().size(), 2u);

    // A name that cannot be loaded stops the active effect and leaves none.
    sparks->SetSpawnRate(30.0f);
    set.SetActive("fx/none.psys");
    EXPECT_EQ(set.GetActive(), nullptr);
    EXPECT_EQ(ConeValue(FirstEmitter(*sparks), &ConeEmitter::ratetospawn), 0.0f);
    // Without an active effect, the empty name does nothing.
    set.SetActive(StringToken());
    EXPECT_EQ(set.GetActive(), nullptr);
    // One registration for sparks at the preload and one for smoke on demand. Switching, stopping
    // and the failed load sent nothing.
    EXPECT_EQ(service.events.size(), 2u);

    set.SetActive("fx/smoke.psys");
    set.StopActive();
    EXPECT_EQ(set.GetActive(), nullptr);
    // Clearing unregisters both effects, which brings the two events to four.
    set.Clear();
    EXPECT_TRUE(set.GetControls().empty());
    EXPECT_EQ(service.events.size(), 4u);
}

TEST_F(ParticleEffectSetTest, RandomOtherNeverPicksTheActiveOne) {
    ParticleEffectSet set(&m_bus, m_db.database.get());
    // The repeated values 1, 1 and 0, 0 would name the same control twice running if they were
    // used as plain positions in the list.
    ScriptedRandom random({0, 1, 1, 0, 0, 1});
    EXPECT_TRUE(set.SetActiveRandomOther(random).IsNull()) << "no controls";
    set.Add("fx/smoke.psys");
    set.Add("fx/sparks.psys");
    StringToken previous = set.SetActiveRandomOther(random);
    EXPECT_EQ(previous, StringToken("fx/smoke.psys"));
    // With two controls, each pick has to be the other one, so the names alternate whatever the
    // script answers.
    for (int i = 0; i < 6; ++i) {
        const StringToken name = set.SetActiveRandomOther(random);
        EXPECT_NE(name, previous) << i;
        ASSERT_NE(set.GetActive(), nullptr);
        EXPECT_EQ(set.GetActive()->GetName(), name);
        previous = name;
    }
}

} // namespace
