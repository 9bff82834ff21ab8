/*
 * Checks how the camera handlers turn key presses, wheel turns, cursor moves and messages into
 * camera calls and outgoing messages. A test picks the current camera by its kind, feeds a fake
 * device frame by frame, calls Update on a handler and compares the text lines collected by the
 * recording doubles. A press and its release are shown to separate Updates, with a frame step
 * between them. Outgoing requests are only recorded and nothing answers them, so a test that wants
 * tracking to start or end sends that message itself. Taking the sent messages empties their log;
 * the cameras' call lists grow until a test clears them.
 */
#include "input/handlers/CameraHandlers.h"

#include "input/handlers/CameraHandlerMaker.h"
#include "input/handlers/PendingHandler.h"

#include "input/helpers/InputValueHelpers.h"
#include "properties/IResourceRequester.h"
#include "render/ral/RALTypes.h"
#include "tests/input/camera/CameraDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/Entity.h"
#include "world/EntityTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kLeft = 37;
constexpr uint32_t kUp = 38;
constexpr uint32_t kRight = 39;
constexpr uint32_t kDown = 40;

// The setting's animals that hold "CameraTracking", in visit order.
class TrackedSetting final : public ISettingEntityAccess {
public:
    // The property is set to false, yet the tests expect these animals to be locked on to, so a
    // true value is not required. The returned pointer comes from the table, and the same raw
    // pointer goes into the visit order.
    Entity* Add(uint32_t guid, const Vector3& at) {
        Entity* entity = table.Make(guid).Get();
        entity->SetPosition(at.x, at.y, at.z);
        KRPropertyMap::SetBool(*entity, StringToken("CameraTracking"), false);
        order.push_back(entity);
        return entity;
    }
    // Returns null once a guid is erased from the table, which is how a test makes an animal
    // disappear.
    Entity* FindByGUID(uint32_t guid) override {
        auto found = table.live.find(guid);
        return found != table.live.end() ? found->second.Get() : nullptr;
    }
    EntityHandle FindByName(const StringToken&) override { return EntityHandle(); }
    // Walks the order list, not the table. A test can therefore narrow the candidates by assigning
    // a shorter list while every animal stays alive.
    void ForEach(EntityVisitor& visitor) override {
        for (Entity* entity : order) {
            visitor.Visit(entity);
        }
    }
    void Select(IPredicate&, std::vector<Entity*>&) override {}

    GuidEntityTable table;
    // Raw pointers kept beside the table. Erasing an animal from the table does not remove it
    // here, so a test that erases one must also reset this list before anything visits it.
    std::vector<Entity*> order;
};

// With a null entity the "Entity" property is left out altogether, which gives a message that
// names no animal. The handlers have reacted by the time Send returns, so a test can check their
// state on the next line.
void SendTrackingStarted(KRMessageManager& messages, Entity* entity) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    if (entity != nullptr) {
        KRPropertyMap::SetEntityHandle(*map, StringToken("Entity"), EntityHandle(entity, nullptr));
    }
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::AutoTrackingStarted, map.Get()));
    messages.Send(message.Get());
}

void SendPlain(KRMessageManager& messages, int32_t type) {
    KRIntrusivePointer<KRMessage> message(new KRMessage(type));
    messages.Send(message.Get());
}

// The handler is given pointers to the other members, so it is declared after them: it is built
// last and released first. Keep that order when adding members.
class LockOnTest : public ::testing::Test {
protected:
    LockOnTest()
        : sent(&messages, {{MsgType::StartAutoTracking, "StartAutoTracking"},
                           {MsgType::StopAutoTracking, "StopAutoTracking"}}),
          handler(new LockOnHandler(&messages, &cameras, &frames.device, &setting)) {
        cameras.kind = kSteeredCameraStageView;
        cameras.stage = &stage;
        // Left of, ahead of and right of the camera.
        left = setting.Add(10, {-5, 0, -10});
        ahead = setting.Add(20, {0, 0, -10});
        right = setting.Add(30, {5, 0, -10});
        frames.Next();
    }

    // A press of the key held for the given seconds, then its release in the next frame.
    void Press(uint32_t key, float seconds = 0.05f) {
        frames.Down(key);
        handler->Update();
        frames.Next(seconds);
        frames.Up(key);
        handler->Update();
        frames.Next();
    }

    KRMessageManager messages;
    SentMessages sent;
    DeviceFrames frames;
    TrackedSetting setting;
    RecordingStageView stage;
    TestCameraSource cameras;
    KRIntrusivePointer<LockOnHandler> handler;
    Entity* left = nullptr;
    Entity* ahead = nullptr;
    Entity* right = nullptr;
};

TEST_F(LockOnTest, WithoutAStageViewTheKeysDoNothing) {
    for (const int32_t kind : {0, kSteeredCameraFirstPerson, kSteeredCameraAnimalEditor}) {
        // The stage pointer stays set for every kind in the loop, so it has to be the kind that
        // silences the handler, not a missing stage.
        cameras.kind = kind;
        handler->Activate();
        for (const uint32_t key : {kLeft, kRight, kUp, kDown}) {
            Press(key);
        }
        EXPECT_TRUE(sent.Take().empty()) << "kind " << kind;
    }
}

TEST_F(LockOnTest, TheFirstLockGoesToTheAnimalNearestTheViewAndNamesTheDirection) {
    handler->Activate();
    // No AutoTrackingStarted message follows these requests, so each press is again a first lock:
    // all choose animal 20 and only the reported direction differs. Two seconds on an arrow still
    // counts, so the left and right keys do not share the short limit of the nearest button, which
    // accepts 0.1 s and refuses 0.3 s.
    Press(kLeft, 2.0f);
    EXPECT_EQ(sent.Take(), Lines({"StartAutoTracking entity=20 CycleDirection=-1"}));
    Press(kRight, 0.5f);
    EXPECT_EQ(sent.Take(), Lines({"StartAutoTracking entity=20 CycleDirection=1"}));
    Press(kUp, 0.1f);
    EXPECT_EQ(sent.Take(), Lines({"StartAutoTracking entity=20 CycleDirection=0"}));
    // Held past the limit the nearest button does nothing; stop does nothing untracked.
    Press(kUp, 0.3f);
    Press(kDown, 0.1f);
    EXPECT_TRUE(sent.Take().empty());
    // A and D act like the arrows.
    Press(65);
    Press(68);
    EXPECT_EQ(sent.Take().size(), 2u);
}

TEST_F(LockOnTest, WhileTrackingTheKeysWalkAroundTheCameraAndStop) {
    handler->Activate();
    SendTrackingStarted(messages, ahead);
    ASSERT_TRUE(handler->IsTracking());
    // The requests do not move the current animal, which stays 20 throughout. That is why left
    // gives 10 after right gave 30; had the first request taken effect by itself, left would lead
    // back to 20.
    Press(kRight);
    EXPECT_EQ(sent.Take(), Lines({"StartAutoTracking entity=30 CycleDirection=1"}));
    Press(kLeft);
    EXPECT_EQ(sent.Take(), Lines({"StartAutoTracking entity=10 CycleDirection=-1"}));
    // Stop has a hold limit as well: 0.3 s is refused and 0.2 s is accepted.
    Press(kDown, 0.3f);
    EXPECT_TRUE(sent.Take().empty()) << "a long press does not stop";
    Press(kDown, 0.2f);
    EXPECT_EQ(sent.Take(), Lines({"StopAutoTracking"}));
    // Calling Cycle directly avoids the key timing. Here 2 asks for a stop, -1 and 1 walk left and
    // right, and 0 asks for the nearest. The handler still counts as tracking after the stop
    // request, until the ended message arrives, so a second stop is sent.
    handler->Cycle(2);
    EXPECT_EQ(sent.Take(), Lines({"StopAutoTracking"}));

    // The walk comes back to the current animal: only the nearest button asks for it again.
    SendTrackingStarted(messages, ahead);
    // With the current animal as the only candidate, a walk to the right can only arrive back at
    // it.
    setting.order = {ahead};
    handler->Cycle(1);
    EXPECT_TRUE(sent.Take().empty());
    handler->Cycle(0);
    EXPECT_EQ(sent.Take(), Lines({"StartAutoTracking entity=20 CycleDirection=0"}));

    // From here the handler is untracked, so even a press short enough to stop sends nothing.
    SendPlain(messages, MsgType::AutoTrackingEnded);
    EXPECT_FALSE(handler->IsTracking());
    Press(kDown, 0.1f);
    EXPECT_TRUE(sent.Take().empty());
}

TEST_F(LockOnTest, TrackingFollowsTheStageViewAndIgnoresMessagesWithoutALiveEntity) {
    // The started message arrives before Activate, yet the animal is current afterwards, so the
    // handler listens from its construction on. Activate then compares what it remembers with the
    // stage's state: 4 keeps the tracking, 2 makes it forget both the flag and the animal.
    stage.state = 4;
    SendTrackingStarted(messages, right);
    handler->Activate();
    EXPECT_TRUE(handler->IsTracking());
    EXPECT_EQ(handler->GetCurrent().Get(), right);
    stage.state = 2;
    handler->Activate();
    EXPECT_FALSE(handler->IsTracking());
    EXPECT_EQ(handler->GetCurrent().Get(), nullptr);

    SendTrackingStarted(messages, nullptr);
    EXPECT_FALSE(handler->IsTracking());
    SendTrackingStarted(messages, left);
    EXPECT_TRUE(handler->IsTracking());
    // The current animal disappears while it is tracked. GetCurrent has to give null instead of
    // the old pointer, and the visit order is replaced so that ForEach no longer offers the erased
    // animal.
    setting.table.live.erase(10);
    setting.order = {ahead, right};
    EXPECT_EQ(handler->GetCurrent().Get(), nullptr);
    handler->Deactivate();
    EXPECT_FALSE(handler->IsTracking());
}

// Answers one property map by name.
class OneMapResources final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return {};
    }
    // The name is recorded but not matched: every request gets the same map. Left unset, the
    // pointer is null, which plays the part of a file that is not there.
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t) override {
        requested.push_back(name);
        return map;
    }
    KRIntrusivePointer<IKRPropertyContainer> map;
    std::vector<UnicodeStringToken> requested;
};

TEST(LockOnSoundTest, TheFirstLockInitiatesAndALockWhileTrackingSwitches) {
    KRMessageManager messages;
    SentMessages sounds(&messages, {{MsgType::PlayUISound, "PlayUISound"}});
    TrackedSetting setting;
    Entity* one = setting.Add(1, {});
    Entity* two = setting.Add(2, {});
    OneMapResources resources;
    // The raw pointer is kept because the setters need the concrete map, while the resources hold
    // it through the interface. The smart pointer made on the next line keeps the map alive for as
    // long as the resources hold it.
    auto* map = new KRPropertyMap();
    resources.map = KRIntrusivePointer<IKRPropertyContainer>(map);
    KRPropertyMap::SetStringToken(*map, StringToken("InitiateLockOnSound"), StringToken("Lock"));
    KRPropertyMap::SetStringToken(*map, StringToken("SwitchLockOnSound"), StringToken("Switch"));
    // The constructor makes the one request for the map, so the sound names are put in beforehand.
    KRIntrusivePointer<LockOnSoundHandler> handler(new LockOnSoundHandler(&messages, &resources));
    ASSERT_EQ(resources.requested.size(), 1u);
    EXPECT_TRUE(resources.requested[0] == UnicodeStringToken(u"input/lockon.pmp"));

    // Traced in order: one locks, two switches, and after the end one locks again. Deactivate
    // forgets the animal, so two locks, and erasing two makes the next message for one a lock as
    // well. That gives five sounds, of which only the second is a switch. Activate is never
    // called, so the sounds do not depend on it.
    SendTrackingStarted(messages, one);
    SendTrackingStarted(messages, two);
    SendPlain(messages, MsgType::AutoTrackingEnded);
    SendTrackingStarted(messages, one);
    handler->Deactivate();
    SendTrackingStarted(messages, two);
    // A current animal that is gone no longer counts.
    setting.table.live.erase(2);
    SendTrackingStarted(messages, one);
    EXPECT_EQ(sounds.Take(), Lines({"PlayUISound Lock", "PlayUISound Switch", "PlayUISound Lock",
                                    "PlayUISound Lock", "PlayUISound Lock"}));

    // Without the file the names are empty, and the sound player ignores them.
    OneMapResources none;
    KRIntrusivePointer<LockOnSoundHandler> bare(new LockOnSoundHandler(&messages, &none));
    // The first handler is released before the message is sent, so that only the one without a map
    // answers and a single line is recorded.
    handler = nullptr;
    SendTrackingStarted(messages, one);
    EXPECT_EQ(sounds.Take(), Lines({"PlayUISound "}));
}

// Both handlers share one device, one camera source and one recording stage, so their calls end up
// in the same list. A test updates and activates only the handler it is about; the other stays
// inactive and must add nothing.
class StageButtonsTest : public ::testing::Test {
protected:
    StageButtonsTest()
        : sent(&messages, {{MsgType::ForceGUIAction, "ForceGUIAction"}}),
          buttons(new CameraButtonsHandler(&messages, &cameras, &frames.device, &size)),
          mask(new RotationMaskHandler(&messages, &cameras, &frames.device)) {
        // The handlers were given a pointer to the size before these values were set, so they have
        // to read it when they need it. 800 x 600 puts the screen centre at 400,300.
        size.backBufferWidth = 800;
        size.backBufferHeight = 600;
        cameras.kind = kSteeredCameraStageView;
        cameras.stage = &stage;
        frames.Next();
    }

    // Press and release fall in separate frames, each with its own Update, and the last step
    // clears the release. Only the buttons handler is updated.
    void Click(uint32_t key) {
        frames.Down(key);
        buttons->Update();
        frames.Next();
        frames.Up(key);
        buttons->Update();
        frames.Next();
    }

    KRMessageManager messages;
    SentMessages sent;
    RALDeviceSettings size;
    DeviceFrames frames;
    RecordingStageView stage;
    TestCameraSource cameras;
    KRIntrusivePointer<CameraButtonsHandler> buttons;
    KRIntrusivePointer<RotationMaskHandler> mask;
};

TEST_F(StageButtonsTest, TheWheelZoomsForItsFrameOnly) {
    buttons->Activate();
    // Turns within a frame add up; one that is not a number is dropped.
    frames.device.AddWheel(1.0f);
    frames.device.AddWheel(NAN);
    frames.device.AddWheel(0.5f);
    buttons->Update();
    // The step discards the turns of the old frame. The Update after it finds none and must not
    // call Zoom at all, which is why the list holds two lines, 1.0 + 0.5 = 1.5 and -2.0, and no
    // zoom by zero.
    frames.Next();
    buttons->Update();
    frames.device.AddWheel(-2.0f);
    buttons->Update();
    EXPECT_EQ(stage.calls, Lines({"Zoom 1.500000", "Zoom -2.000000"}));
}

TEST_F(StageButtonsTest, ARightClickZoomsAtTheCursorOrTheScreenCentre) {
    EXPECT_EQ(buttons->GetValue(), -99.0f);
    EXPECT_EQ(mask->GetValue(), -99.0f);
    buttons->Activate();
    // The cursor is already at 120,45 for the first click, but flag 0 is not set yet, so that
    // click zooms at the centre, 400,300. The second click comes with the flag set and uses the
    // cursor. It also shows that the two keys act alike.
    frames.device.SetCursorPosition(120, 45);
    Click(kInputKeyRightMouse);
    frames.device.SetFlag0(true);
    Click(kInputKeyWiiB);
    // A release whose press came before the handler ran does nothing.
    frames.Up(kInputKeyRightMouse);
    buttons->Update();
    EXPECT_EQ(stage.calls, Lines({"ToggleZoomAt 400,300", "ToggleZoomAt 120,45"}));
    stage.calls.clear();

    // While tracking the click zooms on the animal.
    SendTrackingStarted(messages, nullptr);
    Click(kInputKeyRightMouse);
    SendPlain(messages, MsgType::AutoTrackingEnded);
    Click(kInputKeyRightMouse);
    EXPECT_EQ(stage.calls, Lines({"ToggleTrackingZoom", "ToggleZoomAt 120,45"}));
}

TEST_F(StageButtonsTest, TabTogglesTheAlternateCamerasWhenThereAreSome) {
    buttons->Activate();
    // The stage has no alternate cameras yet, so the first of the three clicks must leave no call.
    // Keys 9 and 281 then toggle once each.
    Click(9);
    stage.alternates = true;
    Click(9);
    Click(281);
    EXPECT_EQ(stage.calls, Lines({"ToggleAlternateCameras", "ToggleAlternateCameras"}));
}

TEST_F(StageButtonsTest, DeactivationStopsTheSpinOfTheStageViewItStillHas) {
    buttons->Activate();
    buttons->Deactivate();
    EXPECT_EQ(stage.calls, Lines({"StopSpin"}));
    stage.calls.clear();

    // Under any other camera there is no stage view to stop.
    RecordingEditor editor;
    cameras.editor = &editor;
    for (const int32_t kind : {0, kSteeredCameraFirstPerson, kSteeredCameraAnimalEditor}) {
        cameras.kind = kind;
        buttons->Activate();
        Click(kInputKeyRightMouse);
        buttons->Deactivate();
    }
    // Nor once the camera changed under an active handler.
    cameras.kind = kSteeredCameraStageView;
    // The handler is activated with the stage view and the kind changes afterwards. Both the click
    // and Deactivate must check the camera again, otherwise they would still reach the stage they
    // found at activation.
    buttons->Activate();
    cameras.kind = kSteeredCameraAnimalEditor;
    Click(kInputKeyRightMouse);
    buttons->Deactivate();
    EXPECT_TRUE(stage.calls.empty());
    EXPECT_TRUE(editor.calls.empty());

    // A controller reset takes the new camera's stage view.
    buttons->Activate();
    cameras.kind = kSteeredCameraStageView;
    SendPlain(messages, MsgType::ResetCameraController);
    Click(kInputKeyRightMouse);
    EXPECT_EQ(stage.calls, Lines({"ToggleZoomAt 400,300"}));
}

TEST_F(StageButtonsTest, TheRotationMaskFollowsTheCursorWhileTheStageViewUsesIt) {
    mask->Activate();
    // While the stage's mask is off, each Update passes on the cursor position together with flag
    // 0, and no GUI action is sent.
    frames.device.SetCursorPosition(10, 20);
    mask->Update();
    frames.device.SetFlag0(true);
    mask->Update();
    mask->Deactivate();
    EXPECT_TRUE(sent.Take().empty());
    EXPECT_EQ(stage.calls,
              Lines({"UpdateCursor 10,20,false", "UpdateCursor 10,20,true", "StopSpin"}));
    stage.calls.clear();

    stage.mask = true;
    mask->Activate();
    EXPECT_EQ(sent.Take(), Lines({"ForceGUIAction GUIName=ToolWellPanel "
                                  "GUIActionToForce=StartRotationMaskTracking"}));
    // A reset works like leaving and entering again: Stop, then Start. The Deactivate that follows
    // sends the last Stop. Leaving stops the spin too, so the reset and Deactivate together
    // account for the two StopSpin calls.
    SendPlain(messages, MsgType::ResetCameraController);
    mask->Deactivate();
    EXPECT_EQ(
        sent.Take(),
        Lines({"ForceGUIAction GUIName=ToolWellPanel GUIActionToForce=StopRotationMaskTracking",
               "ForceGUIAction GUIName=ToolWellPanel GUIActionToForce=StartRotationMaskTracking",
               "ForceGUIAction GUIName=ToolWellPanel GUIActionToForce=StopRotationMaskTracking"}));
    EXPECT_EQ(stage.calls, Lines({"StopSpin", "StopSpin"}));

    // Another camera: nothing to follow, nothing to stop.
    stage.calls.clear();
    cameras.kind = kSteeredCameraFirstPerson;
    mask->Activate();
    mask->Update();
    mask->Deactivate();
    EXPECT_TRUE(sent.Take().empty());
    EXPECT_TRUE(stage.calls.empty());
}

// The last constructor argument is the player number, which comes back as the 1 in "Drag 1,..."
// and as PlayerID=1 in the cursor messages.
class TurntableTest : public ::testing::Test {
protected:
    TurntableTest()
        : sent(&messages, {{MsgType::PushCursor, "Push"}, {MsgType::PopCursor, "Pop"}}),
          handler(new TurntableHandler(&messages, &cameras, &frames.device, &size, 1)) {
        size.backBufferWidth = 800;
        size.backBufferHeight = 600;
        cameras.kind = kSteeredCameraAnimalEditor;
        cameras.editor = &editor;
        frames.Next();
    }

    // One Update and then the end of the frame, so keys and cursor have to be set before the call.
    void Step() {
        handler->Update();
        frames.Next();
    }

    // Every push matched by a pop of the same cursor, in order.
    static bool Balanced(const Lines& lines) {
        std::vector<std::string> stack;
        for (const std::string& line : lines) {
            const std::string cursor = line.substr(line.find("CursorName="));
            if (line.rfind("Push", 0) == 0) {
                stack.push_back(cursor);
            } else if (stack.empty() || stack.back() != cursor) {
                return false;
            } else {
                stack.pop_back();
            }
        }
        return stack.empty();
    }

    KRMessageManager messages;
    SentMessages sent;
    RALDeviceSettings size;
    DeviceFrames frames;
    RecordingEditor editor;
    TestCameraSource cameras;
    KRIntrusivePointer<TurntableHandler> handler;
};

TEST_F(TurntableTest, TheAreasAreMeasuredInScreenHeightsAroundTheCentre) {
    handler->Activate();
    struct Case {
        int32_t area;
        int32_t x;
        int32_t y;
        bool inside;
    };
    // 800 x 600 (r = 0.75): the hub's square spans x 0.2945 to 0.7055 of the width, the
    // editor's x 0.053 to 0.55325; both y 0.272 to 0.808 of the height.
    const Case cases[] = {
        {1, 236, 300, true}, {1, 235, 300, false}, {1, 564, 300, true}, {1, 565, 300, false},
        {1, 400, 164, true}, {1, 400, 163, false}, {1, 400, 484, true}, {1, 400, 485, false},
        {2, 43, 300, true},  {2, 42, 300, false},  {2, 442, 300, true}, {2, 443, 300, false},
        {3, 240, 300, true}, {3, 240, 540, false},
    };
    // Indexed by the area number of a case. Entry 0 only fills the place, since the cases start at
    // area 1.
    const int32_t types[] = {0, MsgType::ActivateTurntableExhibitHub,
                             MsgType::ActivateTurntableAnimalEditor,
                             MsgType::ActivateTurntableTerravue};
    for (const Case& c : cases) {
        // No deactivation is sent between the cases, so the most recent activation has to decide
        // the area.
        SendPlain(messages, types[c.area]);
        EXPECT_EQ(handler->IsInside(c.x, c.y), c.inside)
            << "area " << c.area << " at " << c.x << "," << c.y;
    }
    // A consumed frame leaves the editor's area, not the hub's.
    frames.device.SetConsumed();
    SendPlain(messages, MsgType::ActivateTurntableAnimalEditor);
    EXPECT_FALSE(handler->IsInside(240, 300));
    SendPlain(messages, MsgType::ActivateTurntableExhibitHub);
    EXPECT_TRUE(handler->IsInside(400, 300));

    // No area, or no render size, is never inside.
    TurntableHandler none(&messages, &cameras, &frames.device, &size, 0);
    EXPECT_FALSE(none.IsInside(400, 300));
    RALDeviceSettings zero;
    TurntableHandler sizeless(&messages, &cameras, &frames.device, &zero, 0);
    sizeless.Activate();
    SendPlain(messages, MsgType::ActivateTurntableExhibitHub);
    // With a size of zero every edge scales to 0, and the point 0,0 could pass a plain range
    // check. A missing size therefore has to be refused separately.
    EXPECT_FALSE(sizeless.IsInside(0, 0));
    EXPECT_FALSE(sizeless.IsInside(400, 300));
}

TEST_F(TurntableTest, ADragInsideTurnsTheTurntableAndAPressOutsideDoesNot) {
    handler->Activate();
    SendPlain(messages, MsgType::ActivateTurntableExhibitHub);
    frames.device.SetFocus(true);
    // Outside: the press starts nothing, but its release still ends a drag.
    frames.device.SetCursorPosition(10, 300);
    Step();
    frames.Down(kInputKeyLeftMouse);
    Step();
    frames.Up(kInputKeyLeftMouse);
    Step();
    EXPECT_EQ(editor.calls, Lines({"Drag 1,10,true", "EndDrag 1"}));
    EXPECT_EQ(handler->GetCursorState(), 0);
    editor.calls.clear();

    // Inside: the idle cursor, then the active one while held, and back.
    frames.device.SetCursorPosition(400, 300);
    Step();
    EXPECT_EQ(handler->GetCursorState(), 1);
    // The frame of the press gives both BeginDrag and the first Drag. State 2 then lasts until the
    // release, wherever the cursor goes.
    frames.Down(kInputKeyLeftMouse);
    Step();
    EXPECT_EQ(handler->GetCursorState(), 2);
    frames.device.SetCursorPosition(20, 300);
    Step();
    EXPECT_EQ(handler->GetCursorState(), 2) << "a drag may leave the area";
    frames.Up(kInputKeyLeftMouse);
    Step();
    EXPECT_EQ(editor.calls,
              Lines({"BeginDrag 1", "Drag 1,400,true", "Drag 1,20,true", "EndDrag 1"}));
    frames.Down(34);
    Step();
    frames.Up(34);
    Step();
    EXPECT_EQ(editor.calls.back(), "ToggleFreeView");

    handler->Deactivate();
    // The log is read without taking it, so it covers the whole test. The General cursor is the
    // first pushed and the last popped, and the idle and active cursors have to be paired in
    // between.
    EXPECT_TRUE(Balanced(sent.lines));
    EXPECT_EQ(sent.lines.front(), "Push PlayerID=1 CursorName=General");
    EXPECT_EQ(sent.lines.back(), "Pop PlayerID=1 CursorName=General");
    EXPECT_EQ(editor.calls.back(), "ResetRotation");
}

// The pen loaded again while the editor's mode stays on: the new pen's controller turns, not
// the one that went with the old pen; a camera of another kind turns nothing.
TEST_F(TurntableTest, APenLoadedAgainInTheSameModeTurnsItsOwnController) {
    handler->Activate();
    SendPlain(messages, MsgType::ActivateTurntableExhibitHub);
    frames.device.SetFocus(true);
    frames.device.SetCursorPosition(400, 300);
    frames.Down(kInputKeyLeftMouse);
    Step();
    RecordingEditor again;
    // The controller is exchanged while the button is held. The handler has to ask the camera
    // source for it on each Update; a pointer kept from the press would send the next Drag to the
    // old editor.
    cameras.editor = &again;
    frames.device.SetCursorPosition(420, 300);
    Step();
    frames.Up(kInputKeyLeftMouse);
    Step();
    EXPECT_EQ(editor.calls, Lines({"BeginDrag 1", "Drag 1,400,true"}));
    // The drag held through the change was never begun on the new controller, which ignores it.
    EXPECT_EQ(again.calls, Lines({"Drag 1,420,true", "EndDrag 1"}));
    again.calls.clear();
    frames.Down(kInputKeyLeftMouse);
    Step();
    frames.Up(kInputKeyLeftMouse);
    Step();
    EXPECT_EQ(again.calls, Lines({"BeginDrag 1", "Drag 1,420,true", "EndDrag 1"}));

    cameras.kind = kSteeredCameraStageView;
    cameras.editor = nullptr;
    // A press under another kind of camera must add no call, so the list keeps its three lines.
    // The editor camera is put back before the release.
    frames.Down(kInputKeyLeftMouse);
    Step();
    EXPECT_EQ(again.calls.size(), 3u);
    cameras.kind = kSteeredCameraAnimalEditor;
    cameras.editor = &again;
    frames.Up(kInputKeyLeftMouse);
    Step();
    // Deactivates while the second editor still exists. It is local to this test and the camera
    // source keeps pointing at it, so a later call through that pointer would reach a destroyed
    // object.
    handler->Deactivate();
}

TEST_F(TurntableTest, EveryActivationNeedsItsOwnDeactivation) {
    handler->Activate();
    // The activations are counted: two raise the count to 2, the first deactivation leaves 1 and
    // the area stays, the second reaches 0 and clears it. One more must leave the count at 0, or
    // the next activation would not be enough to turn the area on.
    SendPlain(messages, MsgType::ActivateTurntableExhibitHub);
    SendPlain(messages, MsgType::ActivateTurntableExhibitHub);
    EXPECT_EQ(handler->GetActivations(), 2);
    SendPlain(messages, MsgType::DeactivateTurntable);
    EXPECT_EQ(handler->GetArea(), TurntableHandler::kExhibitHub);
    SendPlain(messages, MsgType::DeactivateTurntable);
    EXPECT_EQ(handler->GetArea(), TurntableHandler::kNone);
    SendPlain(messages, MsgType::DeactivateTurntable);
    EXPECT_EQ(handler->GetActivations(), 0);

    // A stop while dragging ends the drag and pops the active cursor.
    SendPlain(messages, MsgType::ActivateTurntableAnimalEditor);
    frames.device.SetCursorPosition(240, 300);
    frames.Down(kInputKeyLeftMouse);
    Step();
    SendPlain(messages, MsgType::DeactivateTurntable);
    EXPECT_EQ(handler->GetCursorState(), 0);
    EXPECT_EQ(editor.calls.back(), "EndDrag 1");

    // Deactivated under another camera: the editor is not reset.
    cameras.kind = kSteeredCameraStageView;
    // The last call stays the EndDrag from above: the cursors are still popped, but ResetRotation
    // goes out only while the editor's camera is current.
    handler->Deactivate();
    EXPECT_NE(editor.calls.back(), "ResetRotation");
    EXPECT_TRUE(Balanced(sent.lines));
}

// A modal screen over the editor switches its mode away and back; the editor does not ask for
// its turntable again, and still closes it once.
TEST_F(TurntableTest, AModeLeftAndTakenUpAgainKeepsTheScreensTurntable) {
    handler->Activate();
    SendPlain(messages, MsgType::ActivateTurntableAnimalEditor);
    frames.device.SetCursorPosition(240, 300);
    frames.Down(kInputKeyLeftMouse);
    Step();
    // Deactivate ends what belongs to the moment, the drag and the cursors, but not the area or
    // its count, which belong to the messages. After the next Activate the area is back without a
    // new request, and one DeactivateTurntable is enough to clear it.
    handler->Deactivate();
    EXPECT_EQ(editor.calls.back(), "EndDrag 1") << "the drag ends with the mode";
    EXPECT_EQ(handler->GetCursorState(), 0);
    handler->Activate();
    EXPECT_EQ(handler->GetArea(), TurntableHandler::kAnimalEditor);
    EXPECT_TRUE(handler->IsInside(240, 300));
    SendPlain(messages, MsgType::DeactivateTurntable);
    EXPECT_EQ(handler->GetArea(), TurntableHandler::kNone);
    handler->Deactivate();
    EXPECT_TRUE(Balanced(sent.lines));
}

// Reads what the test sets.
class ScriptedFlight final : public IFlightInputReader {
public:
    void SetDevice(IPlayerInputDevice* device) override { devices.push_back(device); }
    bool IsForward() const override { return forward; }
    bool IsBackward() const override { return backward; }
    bool IsRight() const override { return right; }
    bool IsLeft() const override { return left; }
    bool IsMoving() const override { return dx != 0 || dy != 0; }
    // The two axes have different factors and pitch is negated, so a swapped axis or a lost sign
    // shows in the result: dx 10, dy 5 gives 0.01 and -0.02, and dy -3 gives 0.012.
    void GetTurn(float& yaw, float& pitch) const override {
        yaw = 0.001f * static_cast<float>(dx);
        pitch = -0.004f * static_cast<float>(dy);
    }
    void GetCursorPosition(int32_t& x, int32_t& y) const override { x = y = 0; }

    bool forward = false;
    bool backward = false;
    bool right = false;
    bool left = false;
    int32_t dx = 0;
    int32_t dy = 0;
    std::vector<IPlayerInputDevice*> devices;
};

TEST(FirstPersonCameraHandlerTest, ForwardBeatsBackwardAndRightBeatsLeft) {
    DeviceFrames frames;
    RecordingFlight flight;
    TestCameraSource cameras;
    cameras.flight = &flight;
    auto reader = std::make_unique<ScriptedFlight>();
    // The handler takes ownership of the reader, so this raw pointer is the test's way to keep
    // changing the input. It is valid only as long as the handler exists.
    ScriptedFlight* script = reader.get();
    FirstPersonCameraHandler handler(&cameras, &frames.device, std::move(reader));

    // Not the first-person camera: the reader still gets the device, nothing moves.
    script->forward = true;
    handler.Update();
    EXPECT_EQ(script->devices, std::vector<IPlayerInputDevice*>({&frames.device}));
    EXPECT_TRUE(flight.calls.empty());

    cameras.kind = kSteeredCameraFirstPerson;
    struct Case {
        bool forward, backward, right, left;
        int32_t dx, dy;
        Lines calls;
    };
    // When both keys of an axis are down, only one call is made for that axis. Either component
    // alone is enough for a Turn, and the last row shows that a frame without input makes no call,
    // not even a Turn by zero.
    const Case cases[] = {
        {true, true, true, true, 0, 0, {"Forward 1", "Right 1"}},
        {false, true, false, true, 0, 0, {"Backward 1", "Left 1"}},
        {false, false, false, false, 10, 5, {"Turn 0.01,-0.02"}},
        {false, false, false, false, 0, -3, {"Turn 0,0.012"}},
        {false, false, false, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        script->forward = c.forward;
        script->backward = c.backward;
        script->right = c.right;
        script->left = c.left;
        script->dx = c.dx;
        script->dy = c.dy;
        flight.calls.clear();
        handler.Update();
        EXPECT_EQ(flight.calls, c.calls);
    }
}

} // namespace

namespace {

// Stands in for the next maker in the chain and keeps the names it was asked for, which shows what
// the camera maker passed on.
class NamedOthers final : public IModeHandlerMaker {
public:
    KRIntrusivePointer<InputHandler> Make(const char* className, int32_t,
                                          IKRPropertyContainer*) override {
        asked.push_back(className);
        return KRIntrusivePointer<InputHandler>(new PendingHandler("Other"));
    }
    Lines asked;
};

TEST(CameraHandlerMakerTest, TheCameraClassesAreMadeHereAndEveryOtherGoesOn) {
    KRMessageManager messages;
    TestCameraSource cameras;
    // Only the messages and the cameras are filled in, so the camera handlers also have to be
    // constructible without the other services.
    CameraHandlerServices services;
    services.messages = &messages;
    services.cameras = &cameras;
    NamedOthers others;
    CameraHandlerMaker maker(services, &others);
    // The result is a temporary, so a handler checked in the same expression is released when that
    // expression ends. One that is used later must be stored in a smart pointer, as with the
    // flying camera below.
    const auto made = [&](const char* name) { return maker.Make(name, 0, nullptr); };
    EXPECT_NE(dynamic_cast<LockOnHandler*>(made("LockOnHandler").Get()), nullptr);
    EXPECT_NE(dynamic_cast<LockOnSoundHandler*>(made("LockOnSoundHandler").Get()), nullptr);
    EXPECT_NE(dynamic_cast<CameraButtonsHandler*>(made("CameraButtonsHandler").Get()), nullptr);
    EXPECT_NE(dynamic_cast<RotationMaskHandler*>(made("RotationMaskHandler").Get()), nullptr);
    EXPECT_NE(dynamic_cast<TurntableHandler*>(made("TurntableHandler").Get()), nullptr);
    KRIntrusivePointer<InputHandler> flying = made("FirstPersonCameraHandler");
    ASSERT_NE(dynamic_cast<FirstPersonCameraHandler*>(flying.Get()), nullptr);
    // Without a device or a flight reader of the player's data the free camera stays put.
    RecordingFlight flight;
    cameras.flight = &flight;
    // The right camera and a flight controller are both in place, so an empty call list is not
    // owed to a missing camera.
    cameras.kind = kSteeredCameraFirstPerson;
    flying->Update();
    EXPECT_TRUE(flight.calls.empty());
    EXPECT_TRUE(others.asked.empty());
    made("IdleCursorHandler");
    EXPECT_EQ(others.asked, Lines({"IdleCursorHandler"}));

    // Without a next maker an unknown class still gives a handler and not null: a PendingHandler
    // that carries the name asked for.
    CameraHandlerMaker alone(services);
    KRIntrusivePointer<InputHandler> throwing = alone.Make("ThrowHandler", 0, nullptr);
    auto* pending = dynamic_cast<PendingHandler*>(throwing.Get());
    ASSERT_NE(pending, nullptr);
    EXPECT_STREQ(pending->GetClassName(), "ThrowHandler");
}

} // namespace
