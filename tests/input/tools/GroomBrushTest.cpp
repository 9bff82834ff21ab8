/*
 * Tests the groom brush from its picking rule up to the finished tool. A property test decides
 * where the picker stops, a tilt eases the brush onto the fur, and a sound handler follows the
 * cursor's speed. The fixture then runs whole frames: scripted cast records go through the hit
 * scanner to the stroke handler, whose tracker and operators share one stroke record. A frame
 * therefore scans first, then sets the device's input, then updates the handler. The last test
 * checks that the mesh surface answers for its current target alone.
 */
#include "input/tools/GroomBrush.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/PointerHits.h"
#include "input/tools/DirtCleanOperator.h"
#include "input/tools/StrokeOperators.h"
#include "physics/RayQuery.h"
#include "tests/input/tools/ToolDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/controllers/EffectControllerServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Reports the same point, 320 by 240, that GroomRig gives the device, so both sources agree on the
// pixel.
class Cursor final : public IPointerCursorState {
public:
    bool IsCursorShown() const override { return true; }
    void GetCursorPosition(int32_t& x, int32_t& y) const override {
        x = 320;
        y = 240;
    }
};

// Replaces the ray cast with a fixed answer. The base gets null for its three services because
// CastAll reads nothing but records; out is overwritten, not appended to, and an empty list counts
// as no hit.
class ScriptedCasts final : public RayCastService {
public:
    ScriptedCasts() : RayCastService(nullptr, nullptr, nullptr) {}
    bool CastAll(int32_t, const Vector3&, const Vector3&, std::vector<RayHitRecord>& out) override {
        out = records;
        return !records.empty();
    }
    std::vector<RayHitRecord> records;
};

RayHitRecord Record(const EntityHandle& owner, float fraction) {
    RayHitRecord record;
    record.owner = owner;
    record.fraction = fraction;
    return record;
}

// Writes the false flags too, so a case with false tests a key that is present and false, not one
// that is absent.
KRIntrusivePointer<KRPropertyMap> Map(std::initializer_list<std::pair<const char*, bool>> flags) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    for (const auto& [key, value] : flags) {
        KRPropertyMap::SetBool(*map, StringToken(key), value);
    }
    return map;
}

// The cases spell out one rule. The occluder flag passes in both of its rows; without it an animal
// passes only when it is groomable, has a variable table and is not shut out by another's magic
// moment. With both moment flags true the animal's own moment wins.
TEST(GroomableTest, GroomableAnimalsAndOccludersStopThePicker) {
    struct Case {
        const char* name;
        bool groomable;
        bool occluder;
        bool table;
        bool inMoment;
        bool otherInMoment;
        bool passes;
    };
    const Case cases[] = {
        {"plain prop", false, false, false, false, false, false},
        {"occluder", false, true, false, false, false, true},
        {"groomable without a table", true, false, false, false, false, false},
        {"groomable occluder without a table", true, true, false, false, false, true},
        {"groomable, no moment", true, false, true, false, false, true},
        {"another's magic moment", true, false, true, false, true, false},
        {"its own magic moment", true, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> map =
            Map({{"Groomable", c.groomable}, {"GroomOccluder", c.occluder}});
        KRIntrusivePointer<KRPropertyMap> table =
            Map({{"InMagicMoment", c.inMoment}, {"OtherAnimalInMagicMoment", c.otherInMoment}});
        // With no table the two moment flags never reach the map, which is all that separates the
        // failing groomable row from the passing one.
        if (c.table) {
            KRPropertyMap::SetVariableTable(*map, StringToken("VariableTable"), table.Get());
        }
        EXPECT_EQ(GroomableTest::Evaluate(*map), c.passes) << c.name;
        // The animal builder keeps its table as a plain map.
        if (c.table) {
            KRIntrusivePointer<KRPropertyMap> built =
                Map({{"Groomable", c.groomable}, {"GroomOccluder", c.occluder}});
            KRPropertyMap::SetMapValue(*built, StringToken("VariableTable"), table.Get());
            EXPECT_EQ(GroomableTest::Evaluate(*built), c.passes) << c.name << " (map)";
        }
    }
}

// At 0.01 s a step the angle moves by 0.05, since 12 steps down from 0 give -0.6. The 24 steps of
// the first loop can therefore cover 1.2 in 0.24 s.
TEST(BrushTilt, TiltsOntoTheFurInAQuarterSecondAndBackAtTheSameRate) {
    ToolClock clock;
    clock.SetStep(0.01f);
    BrushTilt tilt(&clock);
    Matrix44 frame;
    for (int i = 0; i < 24; ++i) {
        // Apply turns the frame it is given, so each step starts from identity; the angle lives in
        // the tilt and carries over.
        frame.SetIdentity();
        tilt.Apply(true, frame);
    }
    // A sum of 24 float steps may miss 0 by a rounding error, hence the tolerance. One more step
    // runs into the upper limit, and the angle must then be exactly 0.
    EXPECT_NEAR(tilt.GetAngle(), 0.0f, 1e-5f);
    tilt.Apply(true, frame);
    EXPECT_EQ(tilt.GetAngle(), 0.0f);
    for (int i = 0; i < 12; ++i) {
        tilt.Apply(false, frame);
    }
    EXPECT_NEAR(tilt.GetAngle(), -0.6f, 1e-5f);
    // A yaw on the rotation, the translation left where it was.
    frame.SetIdentity();
    frame.At(3, 0) = 4.0f;
    tilt.Apply(false, frame);
    // Read after Apply, because that call moved the angle one step further, from about -0.6 to
    // -0.65, and turned the frame by the new value.
    const float angle = tilt.GetAngle();
    EXPECT_NEAR(frame.At(0, 0), std::cos(angle), 1e-5f);
    // Only the size of the sine is compared, which leaves the sign convention of the rotation
    // open.
    EXPECT_NEAR(std::fabs(frame.At(0, 2)), std::fabs(std::sin(angle)), 1e-5f);
    EXPECT_EQ(frame.At(1, 1), 1.0f);
    EXPECT_EQ(frame.At(3, 0), 4.0f);
    // Thirty steps would add 1.5, more than the way that is left, so the angle ends exactly on the
    // lower limit.
    for (int i = 0; i < 30; ++i) {
        tilt.Apply(false, frame);
    }
    EXPECT_EQ(tilt.GetAngle(), BrushTilt::kLowest);
}

// With a step of one second the speed is simply dx² + dy², so tests can give speeds as pixel
// steps. motion takes pointers to device and clock, so both are declared before it and outlive it.
struct MotionRig {
    MotionRig() { clock.SetStep(1.0f); }
    // Speed is the squared pixel step over the frame time.
    void Move(int32_t dx, int32_t dy) { device.SetMotion(dx, dy); }
    PlayerInputDevice device;
    ToolClock clock;
    CursorMotionSource motion{&device, &clock, nullptr};
};

TEST(StrokeSoundHandler, FollowsTheCursorsSpeedAndRestartsAfterASharpTurn) {
    MotionRig rig;
    RecordingSounds sounds;
    KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*settings, StringToken("SoundSpeedProperty"),
                                  StringToken("Speed"));
    KRPropertyMap::SetStringToken(*settings, StringToken("StartSound"), StringToken("Go"));
    StrokeSoundHandler sound(&sounds, &rig.motion, settings.Get());
    sound.Activate();
    // Activation alone sends one speed parameter, 10, before the cursor has moved.
    ASSERT_EQ(sounds.parameters.size(), 1u);
    EXPECT_EQ(sounds.parameters[0].second, 10.0f);

    struct Frame {
        int32_t dx;
        int32_t dy;
        // NAN marks a frame that sends no parameter. It never equals itself, so the loop has to
        // test it with isnan.
        float parameter;
        // Null means no event at all, while an empty string is an event played with an empty name.
        const char* event;
    };
    // 180 px² per second is capped at 100; a reversal ends the sound for one frame; a resting
    // cursor ends it; the missing end sound is played by its empty name.
    const Frame frames[] = {{12, 6, 100.0f, "Go"},    {12, 6, 100.0f, nullptr},
                            {-12, -6, 100.0f, ""},    {-12, -6, 100.0f, "Go"},
                            {-6, -2, 40.0f, nullptr}, {0, 0, NAN, ""},
                            {0, 0, NAN, nullptr}};
    // The speed in the fifth row is 36 + 4 = 40, below the cap. Its direction is only about 8
    // degrees off the row before, so the sound goes on, while the reversal in the third row ends
    // it and the fourth row starts it again.
    for (const Frame& frame : frames) {
        sounds.parameters.clear();
        sounds.events.clear();
        rig.Move(frame.dx, frame.dy);
        sound.Update();
        if (std::isnan(frame.parameter)) {
            EXPECT_TRUE(sounds.parameters.empty());
        } else {
            ASSERT_EQ(sounds.parameters.size(), 1u);
            EXPECT_EQ(sounds.parameters[0].second, frame.parameter) << frame.dx;
        }
        if (frame.event == nullptr) {
            EXPECT_TRUE(sounds.events.empty()) << frame.dx << "," << frame.dy;
        } else {
            EXPECT_EQ(sounds.events, (std::vector<std::string>{frame.event})) << frame.dx;
        }
    }
    EXPECT_FALSE(sound.IsPlaying());
}

// One pixel in ten seconds gives 1 / 10 = 0.1, and even that starts the sound. The handler also
// has to work with null settings and without an Activate call first.
TEST(StrokeSoundHandler, TheSlowestStrokeStillSounds) {
    MotionRig rig;
    rig.clock.SetStep(10.0f);
    RecordingSounds sounds;
    StrokeSoundHandler sound(&sounds, &rig.motion, nullptr);
    rig.Move(1, 0);
    ASSERT_FLOAT_EQ(rig.motion.Query().speed, 0.1f);
    sound.Update();
    sound.Update();
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_EQ(sounds.events.size(), 1u);
    // The second Deactivate finds nothing playing and sends nothing, so start and end make two
    // events in all.
    sound.Deactivate();
    sound.Deactivate();
    EXPECT_EQ(sounds.events.size(), 2u);
}

// Wires a real scanner and stroke handler to scripted casts, one camera and a plane surface. The
// members take each other's addresses, so their order matters: scanner follows the parts it points
// to, and handler comes last so that it is destroyed first. Each test assigns handler itself, and
// Frame dereferences it without a check.
class GroomRig : public ::testing::Test {
protected:
    GroomRig() {
        device.SetFlag0(true);
        device.SetCursorPosition(320, 240);
        clock.SetStep(0.01f);
        services.clock = &clock;
        services.picker = &scanner;
        services.surface = &surface;
        services.cameras = &cameras;
        animal = entities.Make(3);
        KRPropertyMap::SetBool(*animal.Get(), StringToken("Groomable"), true);
        // The animal has no variable table, so Groomable alone would not stop the picker; this
        // flag does.
        KRPropertyMap::SetBool(*animal.Get(), StringToken("GroomOccluder"), true);
    }
    // The scan comes first so that the handler picks from this frame's hits. Flag 0 and the mouse
    // button are set after device.Update and before handler->Update, so the handler sees them in
    // the same frame; the constructor's SetFlag0 serves the first scan.
    void Frame(bool held) {
        scanner.Update();
        device.Update(clock.GetTime());
        device.SetFlag0(true);
        if (held) {
            device.SetKeyDown(kInputKeyLeftMouse, true, 0);
        }
        handler->Update();
    }

    PlayerInputDevice device;
    ToolClock clock;
    OneCamera cameras;
    Cursor cursor;
    PointerRaySource rays{&device, &cursor, &cameras};
    KRIntrusivePointer<KRPropertyMap> scan{new KRPropertyMap()};
    ScriptedCasts casts;
    PointerHitScanner scanner{&cameras, &rays, scan.Get(), &casts};
    PlaneSurface surface;
    GuidEntityTable entities;
    EntityHandle animal;
    GroomTrackerServices services;
    std::unique_ptr<ToolStrokeHandler> handler;
};

TEST_F(GroomRig, TheHeldBrushTouchesTheAnimalAndAnOccluderInFrontStopsIt) {
    handler = std::make_unique<ToolStrokeHandler>(MakeGroomTrackerFactory(services), &device, 0,
                                                  nullptr, nullptr);
    handler->Activate();
    casts.records = {Record(animal, 0.1f)};
    Frame(false);
    const StrokeRecord& record = handler->GetRecord();
    EXPECT_EQ(record.GetTarget(), animal.Get());
    // Not held: the stroke floats in front of the camera.
    EXPECT_FALSE(record.hit);
    EXPECT_NEAR(record.position.z, -1.5f, 1e-3f);
    // The button turns the floating stroke into a touch. The cursor has not moved, but the surface
    // is now tested, and as the frame before had no hit, the contact counts as new.
    Frame(true);
    EXPECT_TRUE(record.hit);
    EXPECT_TRUE(record.newlyHit);
    EXPECT_EQ(record.texCoord[1], 0.25f);
    // Frame rows b, n, a: the normal is the middle row, the point the translation.
    EXPECT_NEAR(record.frame.At(1, 2), 1.0f, 1e-5f);
    EXPECT_NEAR(record.frame.At(3, 2), record.position.z, 1e-6f);
    // No sensitivity map: no zone colour.
    EXPECT_EQ(record.surfaceColor.a, 0.0f);

    const EntityHandle rock = entities.Make(4);
    KRPropertyMap::SetBool(*rock.Get(), StringToken("GroomOccluder"), true);
    // The records run nearest first. The rock at 0.05 is an occluder but not groomable, so the
    // picker stops there, the animal at 0.1 is not reached and the stroke has no target.
    casts.records = {Record(rock, 0.05f), Record(animal, 0.1f)};
    Frame(true);
    EXPECT_EQ(record.GetTarget(), nullptr);
    EXPECT_FALSE(record.hit);
}

TEST_F(GroomRig, TheBrushToolRunsSoundRumbleTouchAndCleaningInOrder) {
    RecordingRumble rumble;
    RecordingSounds sounds;
    BrushToolParts parts;
    parts.device = &device;
    parts.player = 2;
    parts.rumble = &rumble;
    parts.sounds = &sounds;
    parts.clock = &clock;
    parts.touchType = 1;
    auto brush = std::make_unique<BrushToolHandler>(MakeGroomTrackerFactory(services), parts);
    // These checks must come before the std::move below, which leaves brush empty. The casts pin
    // the order in which the operators run in a frame.
    ASSERT_EQ(brush->GetOperatorCount(), 4);
    EXPECT_NE(dynamic_cast<StrokeHandlerAdapter*>(brush->GetOperator(0)), nullptr);
    EXPECT_NE(dynamic_cast<ContinuousRumbleOperator*>(brush->GetOperator(1)), nullptr);
    EXPECT_NE(dynamic_cast<TouchVariablesOperator*>(brush->GetOperator(2)), nullptr);
    EXPECT_NE(dynamic_cast<DirtCleanOperator*>(brush->GetOperator(3)), nullptr);
    int32_t player = -1;
    KRPropertyMap::GetInt(*brush->GetPlayerMap(), StringToken("PlayerID"), player);
    EXPECT_EQ(player, 2);

    KRIntrusivePointer<KRPropertyMap> touch(new KRPropertyMap());
    // The player is 2, so the touch operator writes the keys that end in 2. The map is attached
    // before the first frame, in which the animal becomes the target.
    KRPropertyMap::SetMapValue(*animal.Get(), StringToken("TouchVariables"), touch.Get());
    handler = std::move(brush);
    handler->Activate();
    casts.records = {Record(animal, 0.1f)};
    Frame(true);
    int32_t type = -1;
    KRPropertyMap::GetInt(*touch, StringToken("TouchType2"), type);
    EXPECT_EQ(type, 1);
    // The animal leaves the world between frames: nothing of it is read any more.
    entities.live.erase(3);
    // The scripted cast still names the animal, but its handle no longer resolves, so the record's
    // target is null.
    Frame(true);
    EXPECT_EQ(handler->GetRecord().GetTarget(), nullptr);
    handler->Deactivate();
    // The type is back at 0 although the animal is gone, so the reset reaches the touch map
    // without looking up the entity.
    KRPropertyMap::GetInt(*touch, StringToken("TouchType2"), type);
    EXPECT_EQ(type, 0);
}

} // namespace

namespace {

// Each intersector reports a hit at the ray's own origin with fixed texture coordinates, and
// created logs the entity ids, so a test can tell whose mesh was asked for.
class OneMesh final : public IMeshIntersectionService {
public:
    class Intersector final : public IMeshIntersector {
    public:
        bool Intersect(const Vector3& origin, const Vector3&, float& u, float& v, Vector3& point,
                       Vector3& normal) override {
            u = 0.125f;
            v = 0.5f;
            point = origin;
            normal = Vector3(0.0f, 1.0f, 0.0f);
            return true;
        }
    };
    std::unique_ptr<IMeshIntersector> Create(const EntityHandle& entity) override {
        created.push_back(entity.GetId());
        return std::make_unique<Intersector>();
    }
    std::vector<uintptr_t> created;
};

// Without a target, at the start and after the empty handle, Intersect returns false and creates
// nothing. The final list holds 7 once, so the whole test built a single intersector.
TEST(MeshStrokeSurface, TestsTheCurrentTargetsMeshOnly) {
    OneMesh meshes;
    MeshStrokeSurface surface(&meshes);
    StrokeSurfaceHit hit;
    EXPECT_FALSE(surface.Intersect(Vector3(1, 2, 3), Vector3(0, 0, -1), hit));
    GuidEntityTable entities;
    const EntityHandle animal = entities.Make(7);
    surface.SetTarget(animal);
    ASSERT_TRUE(surface.Intersect(Vector3(1, 2, 3), Vector3(0, 0, -1), hit));
    EXPECT_EQ(hit.texCoord[0], 0.125f);
    EXPECT_EQ(hit.point.z, 3.0f);
    EXPECT_EQ(hit.normal.y, 1.0f);
    surface.SetTarget(EntityHandle());
    EXPECT_FALSE(surface.Intersect(Vector3(1, 2, 3), Vector3(0, 0, -1), hit));
    EXPECT_EQ(meshes.created, (std::vector<uintptr_t>{7}));
}

} // namespace
