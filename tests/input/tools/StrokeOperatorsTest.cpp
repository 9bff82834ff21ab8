/*
 * Tests the operators that turn a stroke into effects: touch values in the animal's property map,
 * rumble, surface sounds and a pushed cursor, plus a listener that rumbles for a held object. The
 * operator tests play the handler's part themselves, setting the shared stroke record and then
 * calling Update, TargetChanged or End. Recording doubles and message logs keep what came out.
 * Rumble, sound and cursor switch on once when their condition becomes true and off once when it
 * ends, so repeated frames must stay silent.
 */
#include "input/tools/StrokeOperators.h"
#include "input/PlayerInputDevice.h"
#include "input/helpers/PickRayFrame.h"
#include "input/pointer/PointerHits.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "tests/input/tools/ToolDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fills the four player slots with 7, so an untouched slot can be told from a reset one, which
// reads 0. That makes 4 times 3, or 12 entries, the count checked later. The map is attached to
// the animal and also returned, so a test can still read it once the animal is gone.
KRIntrusivePointer<KRPropertyMap> TouchMap(Entity& animal) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    for (int32_t i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        KRPropertyMap::SetInt(*map, StringToken(("TouchZone" + n).c_str()), 7);
        KRPropertyMap::SetInt(*map, StringToken(("TouchType" + n).c_str()), 7);
        KRPropertyMap::SetVector3(*map, StringToken(("TouchPosition" + n).c_str()),
                                  Vector3(7, 7, 7));
    }
    KRPropertyMap::SetMapValue(animal, StringToken("TouchVariables"), map.Get());
    return map;
}

// A missing key reads as -99, which cannot be mistaken for the filled 7 or the reset 0.
int32_t Slot(const KRPropertyMap& map, const char* key) {
    int32_t value = -99;
    KRPropertyMap::GetInt(map, StringToken(key), value);
    return value;
}

Vector3 SlotPosition(const KRPropertyMap& map, const char* key) {
    const Vector3* value = map.GetValueOrDefault<Vector3>(StringToken(key), nullptr);
    return value != nullptr ? *value : Vector3(-99, -99, -99);
}

// The rig sets a target but leaves hit alone, so a test starts with the animal known and not yet
// touched.
struct TouchRig {
    TouchRig() {
        animal = entities.Make(5);
        map = TouchMap(*animal.Get());
        record.target = animal;
        record.touchType = 4;
        record.time = 1.0f;
    }
    GuidEntityTable entities;
    EntityHandle animal;
    KRIntrusivePointer<KRPropertyMap> map;
    StrokeRecord record;
};

TEST(TouchVariablesOperator, WritesOnlyItsPlayersSlotWhileTouchingAndLiftedValuesAfter) {
    TouchRig rig;
    TouchVariablesOperator touch(&rig.record, 2);
    // Begin alone takes hold of the target's map, before there is any contact.
    touch.Begin();
    ASSERT_TRUE(touch.HoldsMap());
    rig.record.hit = true;
    rig.record.position = Vector3(1, 2, 3);
    // The zone comes from the green channel: 0.5 of 255 is 127.5, cut to 127. Red and blue are 0
    // and alpha is 1, so no other channel could give that value.
    rig.record.surfaceColor = RALColor{0.0f, 0.5f, 0.0f, 1.0f};
    touch.Update();
    EXPECT_EQ(Slot(*rig.map, "TouchZone2"), 127);
    EXPECT_EQ(Slot(*rig.map, "TouchType2"), 4);
    EXPECT_EQ(SlotPosition(*rig.map, "TouchPosition2").z, 3.0f);
    for (const char* other :
         {"TouchZone0", "TouchZone1", "TouchZone3", "TouchType0", "TouchType1", "TouchType3"}) {
        EXPECT_EQ(Slot(*rig.map, other), 7) << other;
    }

    // Lifting resets zone and type to 0 and moves the position's x to -1000, while y keeps the
    // stroke's 2. The remembered zone becomes -1, unlike the 0 written to the map.
    rig.record.hit = false;
    touch.Update();
    EXPECT_EQ(Slot(*rig.map, "TouchZone2"), 0);
    EXPECT_EQ(Slot(*rig.map, "TouchType2"), 0);
    const Vector3 lifted = SlotPosition(*rig.map, "TouchPosition2");
    EXPECT_EQ(lifted.x, -1000.0f);
    EXPECT_EQ(lifted.y, 2.0f);
    EXPECT_EQ(touch.GetLastZone(), -1);
    touch.End();
    EXPECT_FALSE(touch.HoldsMap());
}

// The slots run from 0 to 3, so -1 and 4 are the nearest values outside. The count of 12 shows
// that no key such as TouchZone4 was added, and the 7s that existing slots were left alone, both
// while touching and after lifting.
TEST(TouchVariablesOperator, PlayersOutsideTheFourSlotsWriteNothing) {
    for (const int32_t player : {-1, 4}) {
        TouchRig rig;
        TouchVariablesOperator touch(&rig.record, player);
        touch.Begin();
        rig.record.hit = true;
        touch.Update();
        rig.record.hit = false;
        touch.Update();
        touch.End();
        EXPECT_EQ(rig.map->Count(), 12);
        for (const char* key : {"TouchZone0", "TouchType3"}) {
            EXPECT_EQ(Slot(*rig.map, key), 7) << player;
        }
    }
}

TEST(TouchVariablesOperator, ChangedTargetResetsTheOldMapAndAGoneTargetIsLeftAlone) {
    TouchRig rig;
    const EntityHandle other = rig.entities.Make(6);
    KRIntrusivePointer<KRPropertyMap> otherMap = TouchMap(*other.Get());
    TouchVariablesOperator touch(&rig.record, 0);
    touch.Begin();
    rig.record.hit = true;
    touch.Update();
    rig.record.target = other;
    // The old map is reset here, before the next Update writes to the new one; otherwise the first
    // animal would go on showing a touch of type 4.
    touch.TargetChanged();
    EXPECT_EQ(Slot(*rig.map, "TouchType0"), 0);
    touch.Update();
    EXPECT_EQ(Slot(*otherMap, "TouchType0"), 4);

    // The animal leaves the world: the operator resets its own map and reads nothing else.
    rig.entities.live.erase(6);
    // The entity can no longer be looked up, so the operator needs its own hold on the map to put
    // the type back from 4 to 0. In the Update that follows hit is still set, but there is no map
    // left to write to.
    touch.TargetChanged();
    touch.Update();
    EXPECT_FALSE(touch.HoldsMap());
    EXPECT_EQ(Slot(*otherMap, "TouchType0"), 0);
}

TEST(ContinuousRumbleOperator, SwitchesOncePerContactAndOffOnceWhenItEnds) {
    RecordingRumble rumble;
    StrokeRecord record;
    PlayerInputDevice device;
    ToolClock clock;
    clock.SetStep(0.1f);
    CursorMotionSource motion(&device, &clock, nullptr);
    // The last argument is the player, which shows up after the @ in the recorded names.
    ContinuousRumbleOperator operation(&rumble, &motion, &record, 1);
    struct Frame {
        bool held;
        bool hit;
        int32_t dx;
        const char* played;
    };
    // Speed is the squared pixel step over the frame time: 1 pixel in 0.1 s gives 10.
    const Frame frames[] = {{true, true, 1, "BeginContinuousRumbleSoft@1"},
                            {true, true, 3, nullptr},
                            {true, false, 1, "EndContinuousRumbleSoft@1"},
                            {true, true, 1, "BeginContinuousRumbleSoft@1"},
                            {false, true, 1, "EndContinuousRumbleSoft@1"},
                            {true, true, 0, nullptr},
                            {false, false, 0, nullptr}};
    // A start needs held, hit and motion together. In the second row the speed is 9 / 0.1 = 90,
    // but the rumble already runs, so nothing is played. Losing hit in the third row or held in
    // the fifth ends it, and the sixth starts nothing because the cursor rests.
    for (const Frame& frame : frames) {
        rumble.played.clear();
        record.held = frame.held;
        record.hit = frame.hit;
        device.SetMotion(frame.dx, 0);
        operation.Update();
        if (frame.played == nullptr) {
            EXPECT_TRUE(rumble.played.empty()) << frame.dx;
        } else {
            EXPECT_EQ(rumble.played, (std::vector<std::string>{frame.played})) << frame.dx;
        }
    }
    rumble.played.clear();
    // The fifth row already switched the rumble off, so End has nothing to stop.
    operation.End();
    EXPECT_TRUE(rumble.played.empty());
}

TEST(SoundMaterialOperator, AnnouncesTheSurfaceOnStartAndOnlyOnChange) {
    KRMessageManager bus;
    MessageLog log(&bus, {MsgType::TriggerGlobalSoundEvent});
    RecordingSounds sounds;
    KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*settings, StringToken("StartSound"), StringToken("Start"));
    KRPropertyMap::SetStringToken(*settings, StringToken("StopSound"), StringToken("Stop"));
    KRPropertyMap::SetStringToken(*settings, StringToken("SwitchSound"), StringToken("Surface"));
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    const EnumNameTable& table = GetSoundSurfaceTypeConverter();
    // Rows 1 and 2 are read below, so the table needs at least three. Only row 2 goes into the
    // list; row 1 stands for a surface the settings do not name.
    ASSERT_GE(table.GetCount(), 3);
    const EnumNameRow& listed = table.GetRow(2);
    const EnumNameRow& unlisted = table.GetRow(1);
    list->AppendValue(0, KRPropertyValueRef::Make(new IntPropertyValue(listed.value)));
    KRPropertyMap::SetObject(*settings, StringToken("SoundMaterialList"), list.Get());
    StrokeRecord record;
    HitRecord hit;
    SoundMaterialOperator sound(&sounds, &bus, &record, &hit, settings.Get());

    struct Frame {
        bool held;
        int32_t surface;
        const char* announced;
    };
    const Frame frames[] = {{true, listed.value, listed.name}, {true, listed.value, nullptr},
                            {true, unlisted.value, "Default"}, {true, 12345, nullptr},
                            {false, listed.value, nullptr},    {true, 12345, "Default"}};
    // A listed surface is announced by its name, the others as Default. So 12345 straight after
    // row 1 is Default again and sends nothing. After the released frame the sound starts anew and
    // announces Default once more, although that was the last name sent.
    for (const Frame& frame : frames) {
        log.messages.clear();
        // The test never sets the stroke's hit flag, so held alone is enough to start this sound.
        record.held = frame.held;
        hit.soundSurfaceType = frame.surface;
        sound.Update();
        if (frame.announced == nullptr) {
            EXPECT_TRUE(log.messages.empty()) << frame.surface;
        } else {
            ASSERT_EQ(log.messages.size(), 1u) << frame.surface;
            EXPECT_EQ(log.messages[0].text, frame.announced);
        }
    }
    sound.End();
    // Stop comes from the released frame. The End call plays a different event, one the settings
    // do not name, so it is recorded as an empty string.
    EXPECT_EQ(sounds.events, (std::vector<std::string>{"Start", "Stop", "Start", ""}));
    EXPECT_FALSE(sound.IsPlaying());
}

TEST(CursorStrokeOperator, PushesAndPopsOnceEach) {
    KRMessageManager bus;
    MessageLog log(&bus, {MsgType::PushCursor, MsgType::PopCursor});
    StrokeRecord record;
    CursorStrokeOperator cursor(&record, StringToken("BrushCursor"), 1, &bus);
    // The push happens with hit and held both set, and dropping held alone is enough for the pop.
    // Repeated updates in either state send nothing, and the second End finds no cursor to pop, so
    // the log reads push, pop, push, pop.
    record.hit = record.held = true;
    cursor.Update();
    cursor.Update();
    record.held = false;
    cursor.Update();
    cursor.Update();
    record.held = true;
    cursor.Update();
    cursor.End();
    cursor.End();
    ASSERT_EQ(log.messages.size(), 4u);
    EXPECT_EQ(log.messages[0].type, MsgType::PushCursor);
    EXPECT_EQ(log.messages[0].text, "BrushCursor");
    EXPECT_EQ(log.Count(MsgType::PopCursor), 2);
}

TEST(HeldObjectRumbleListener, RumblesForTheHeldObjectsReactionOnlyWhenItNamesARumble) {
    KRMessageManager bus;
    RecordingRumble rumble;
    GuidEntityTable entities;
    const EntityHandle named = entities.Make(11);
    const EntityHandle silent = entities.Make(12);
    KRPropertyMap::SetStringToken(*named.Get(), StringToken("OnCursorActionRumbleEventID"),
                                  StringToken("BallBump"));
    HeldObjectRumbleListener listener(&bus, &rumble, 2);
    const auto react = [&bus](int32_t guid) {
        GuidMessage message(MsgType::SmartBallReactionOccurred, guid);
        bus.Send(&message);
    };
    // Nothing is held yet, so this reaction plays nothing, although entity 11 names a rumble.
    react(11);
    listener.SetHeld(silent.Get());
    react(12);
    listener.SetHeld(named.Get());
    // Entity 12 is no longer held, so its reaction is ignored and only the 11 that follows plays
    // BallBump.
    react(12);
    react(11);
    // A rumble named by the held object's description.
    KRIntrusivePointer<KRPropertyMap> ballKind(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*ballKind, StringToken("OnCursorActionRumbleEventID"),
                                  StringToken("KindBump"));
    KRIntrusivePointer<LayeredPropertyMap> layers(new LayeredPropertyMap(UnicodeStringToken()));
    // The GUID sits on the entity's own layer and the rumble name only on its parent, so KindBump
    // is found only by a lookup that goes on into the parents.
    KRPropertyMap::SetUnsignedIntValue(*layers, StringToken("GUID"), 13);
    layers->AddParent(ballKind.Get());
    KRIntrusivePointer<Entity> described(new Entity(layers.Get()));
    listener.SetHeld(described.Get());
    react(13);
    // With nothing held both guids must fall silent, which leaves just the two earlier rumbles in
    // the list, in the order they were played.
    listener.SetHeld(nullptr);
    react(11);
    react(13);
    EXPECT_EQ(rumble.played, (std::vector<std::string>{"BallBump@2", "KindBump@2"}));
}

} // namespace
