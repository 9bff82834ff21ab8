// Every player's modes and tools as the tables build them, and what a switch keeps running.
#include "InputModeFixture.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "input/SettingOverrideRegistry.h"
#include "input/pointer/PointerEffects.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "messages/AnimalMessageTypes.h"
#include "physics/PhysicsWorld.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <sstream>

namespace {

// Splits on any run of white space, so doubled or leading spaces do no harm, and empty text gives
// an empty list. The modes that hold no handlers rely on that.
std::vector<std::string> Split(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// Compares each mode's handler names as an ordered list, so moving a handler within a mode fails
// just like adding or dropping one. A change to the tables has to be repeated here.
TEST_F(InputModeTest, EveryModeHoldsItsTablesHandlersWhenEveryInputFileIsMissing) {
    Build(1, false);
    // The shared start of most in-world modes. It ends in a space and the shared tail begins with
    // one, so a mode's own names can be set between them without running words together.
    const std::string inWorld = "HotkeyHandler ExitButtonHandler FirstPersonCameraHandler ";
    const std::string four =
        " CursorWorldPointSource RotationMaskHandler CameraButtonsHandler LockOnHandler";
    // Mode 4 consists of the shared start and tail alone; substr(1) drops the tail's leading
    // space, as the start already ends in one. Modes 10, 11, 13 and 14 spell out their whole list
    // because they use neither part.
    const std::pair<int32_t, std::string> table[] = {
        {0, "IdleCursorHandler"},
        {1, "IdleCursorHandler"},
        {2, inWorld +
                "EntityCursorHandler PlainStrokeToolHandler ControllerActionAdapter "
                "HitEffectHandler RolloverMeshModifierHandler LockOnSoundHandler "
                "RolloverTimeoutHandler IdleCursorHandler" +
                four},
        {3, "HotkeyHandler"},
        {4, inWorld + four.substr(1)},
        {5, inWorld +
                "HandlerGroup BrushToolHandler ActiveCursorHandler IdleCursorHandler "
                "ControllerActionAdapter" +
                four},
        {6, inWorld +
                "HandlerGroup HandlerGroup StrokeToolHandler ActiveCursorHandler "
                "ControllerActionAdapter PropertyOverrideHandler HandlerGroup "
                "RolloverMeshModifierHandler IdleCursorHandler" +
                four},
        {7, inWorld +
                "HandlerGroup BrushToolHandler IdleCursorHandler ActiveCursorHandler "
                "ControllerActionAdapter" +
                four},
        {8, inWorld +
                "HandlerGroup BrushToolHandler IdleCursorHandler ActiveCursorHandler "
                "ControllerActionAdapter MessagePairHandler" +
                four},
        {9, inWorld + "BubbleGunHandler IdleCursorHandler" + four},
        {10, "ExitButtonHandler HeldObjectInteractionHandler ThrowHandler RotationMaskHandler "
             "CursorWorldPointSource PickUpHandler LockOnHandler HeldEntityResponseHandler "
             "HitEffectHandler"},
        {11, "HeldObjectInteractionHandler ThrowHandler CursorWorldPointSource PickUpHandler"},
        {12, inWorld +
                 "IdleCursorHandler BuildItemCursorOpacityHandler Pair(build,general) "
                 "MessagePairHandler ButtonSwitchGroup ControllerActionAdapter "
                 "PropertyOverrideHandler" +
                 four},
        // The hand's stroke tool runs in rollover, not while touching the world.
        {13, "TouchObjectHandler ControllerActionAdapter DelayedReleaseHandler "
             "CursorWorldPointSource"},
        {14, "ControllerActionAdapter HitEffectHandler InputModeFallbackHandler IdleCursorHandler "
             "Pair(rollover,general) RolloverMeshModifierHandler RotationMaskHandler "
             "PlainStrokeToolHandler CursorWorldPointSource CameraButtonsHandler"},
        {15, inWorld + "ButtonMessageHandler IdleCursorHandler ActiveCursorHandler" + four},
        {16, inWorld + "ButtonMessageHandler IdleCursorHandler ActiveCursorHandler" + four},
        {17, inWorld +
                 "ButtonSwitchGroup IdleCursorHandler ActiveCursorHandler PlainStrokeToolHandler" +
                 four},
        {18, inWorld +
                 "EntityCursorHandler PlainStrokeToolHandler ControllerActionAdapter "
                 "HitEffectHandler RolloverMeshModifierHandler LockOnSoundHandler "
                 "IdleCursorHandler Pair(magicmoment,general)" +
                 four},
        {19, inWorld + "HandlerGroup ScannerToolHandler ControllerActionAdapter" + four},
        {20, inWorld + "AttackAnimalHandler IdleCursorHandler RumblePairHandler" + four},
        {21, ""},
        {22, ""},
        {23, ""},
        {24, inWorld +
                 "IdleCursorHandler Pair(delete,general) MessagePairHandler ButtonSwitchGroup "
                 "ControllerActionAdapter PropertyOverrideHandler" +
                 four},
        {25, "TurntableHandler"},
        {26, inWorld + "IdleCursorHandler TakePhotoHandler MessagePairHandler" + four},
        {27, inWorld + "HandlerGroup IdleCursorHandler ActiveCursorHandler ButtonMessageHandler" +
                 four},
        {28, inWorld + "HandlerGroup IdleCursorHandler ActiveCursorHandler ButtonParticleHandler" +
                 four},
        {29, inWorld +
                 "ControllerActionAdapter HandlerGroup IdleCursorHandler ActiveCursorHandler" +
                 four},
        {30, inWorld +
                 "HandlerGroup IdleCursorHandler ActiveCursorHandler PropertyOverrideHandler" +
                 four},
    };
    for (const auto& [mode, names] : table) {
        EXPECT_EQ(ModeNames(0, mode), Split(names)) << "mode " << mode;
    }
    // rfind with position 0 matches only at the very start, so this checks the prefix and leaves
    // the rest of the text free. The 31 modes are 0 to 30, the same ones the table lists.
    EXPECT_EQ(input->DescribeModes().rfind("input modes: 31 modes, ", 0), 0u);
    // Every slot is filled and nothing waits.
    EXPECT_EQ(input->GetWaitingHandlerCount(), 0u);
}

// Player 1's tables differ from player 0's at the front: mode 0 gains a CursorOpacityHandler, and
// the in-world start shrinks from three handlers to the HotkeyHandler.
TEST_F(InputModeTest, EveryOtherPlayerDimsTheModalCursorAndHasNoExitButtonOrFirstPersonCamera) {
    Build(2);
    EXPECT_EQ(ModeNames(1, 0), Split("CursorOpacityHandler IdleCursorHandler"));
    const std::vector<std::string> general = ModeNames(1, 2);
    // Must stop the test when it fails, because front() on an empty vector is undefined.
    ASSERT_FALSE(general.empty());
    EXPECT_EQ(general.front(), "HotkeyHandler");
    EXPECT_EQ(std::count(general.begin(), general.end(), "ExitButtonHandler"), 0);
    EXPECT_EQ(std::count(general.begin(), general.end(), "FirstPersonCameraHandler"), 0);
    // Player 0's table is untouched by player 1's switches.
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), -1);
}

TEST_F(InputModeTest, FromTheHandToAMagicMomentOnlyTheLongPressLeavesAndThePairComes) {
    Build();
    RequestMode(bus, 0, 2);
    // Called for its effect, not its result: it commits the pending switch, so that mode 2's
    // handlers are running before the log is cleared.
    ActiveNames();
    maker.log.clear();
    RequestMode(bus, 0, 18);
    // The long press goes at once; nothing shared is switched off or on again.
    std::vector<std::string> names = ActiveNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "RolloverTimeoutHandler"), 0);
    EXPECT_EQ(names.back(), "Pair(magicmoment,general)");
    // The streamed front() is evaluated only when the check fails, and then the log has at least
    // one entry, so it does not touch an empty log.
    EXPECT_TRUE(maker.log.empty()) << maker.log.front();
    EXPECT_EQ(input->GetInteractionMode(0), StringToken("magicmoment"));
}

// A switch has two halves. Handlers the new mode does not keep leave at the request, and new ones
// arrive at the commit. The log is cleared between the halves so that each can be checked by
// itself.
TEST_F(InputModeTest, FromTheBrushToTheSoapyBrushTheAdapterStaysAndTheGroupsTakeTurns) {
    Build();
    RequestMode(bus, 0, 5);
    ActiveNames();
    EXPECT_EQ(input->GetInteractionMode(0), StringToken("toolready"));
    maker.log.clear();
    RequestMode(bus, 0, 7);
    // The brush's group is gone at once: its shared pair says "general".
    EXPECT_EQ(input->GetInteractionMode(0), StringToken("general"));
    // The handlers leave in the order of mode 5's table, with the active cursor before the idle
    // one, and arrive below in the order of mode 7's. ControllerActionAdapter is in both modes and
    // so in neither log.
    EXPECT_EQ(maker.log, Split("-BrushToolHandler -ActiveCursorHandler -IdleCursorHandler"));
    maker.log.clear();
    // Commits the switch, which brings in the second half.
    ActiveNames();
    // The soapy brush's comes at the commit; the adapter never went.
    EXPECT_EQ(input->GetInteractionMode(0), StringToken("toolready"));
    EXPECT_EQ(maker.log, Split("+BrushToolHandler +IdleCursorHandler +ActiveCursorHandler"));
}

// Each tool is taken through four states: ready, pressed, ready again, and back to general. The
// pressed state differs by tool: mode 6 gives wash, mode 19 scan and the other three groom.
TEST_F(InputModeTest, HoldingTheActionButtonInAToolSetsItsInteractionModeUntilReleased) {
    Build();
    PlayerInputDevice* device = input->GetDevice(0);
    const std::pair<int32_t, const char*> tools[] = {
        {5, "groom"}, {6, "wash"}, {7, "groom"}, {8, "groom"}, {19, "scan"}};
    for (const auto& [mode, pressed] : tools) {
        RequestMode(bus, 0, mode);
        // The request alone is not enough, because the new mode's handlers start only once it is
        // committed.
        input->Update();
        EXPECT_EQ(input->GetInteractionMode(0), StringToken("toolready")) << mode;
        device->SetKeyDown(kInputKeyLeftMouse, true, 0);
        input->Update();
        EXPECT_EQ(input->GetInteractionMode(0), StringToken(pressed)) << mode;
        device->SetKeyDown(kInputKeyLeftMouse, false, 0);
        input->Update();
        EXPECT_EQ(input->GetInteractionMode(0), StringToken("toolready")) << mode;
        RequestMode(bus, 0, 2);
        // No update comes between the request and this check: leaving a tool gives up its
        // interaction mode at once.
        EXPECT_EQ(input->GetInteractionMode(0), StringToken("general")) << mode;
    }
}

TEST_F(InputModeTest, BuildDeleteHoseAndSmokeCanisterPickOnTheBuildCursorsLayer) {
    files.Map(u"Input/InteractionParameters.xml");
    // Written before Build so that the input finds the layer in its file. 29 differs from the
    // usual 14, so the two cannot be confused.
    KRPropertyMap::SetInt(files.Map(u"Input/InteractionParameters.xml"),
                          StringToken("CollisionLayer"), 29);
    Build();
    IKRPropertyContainer* scan = input->GetPointerScanMap(0);
    ASSERT_NE(scan, nullptr);
    // Starts from -1, so a missing key fails the comparison instead of passing for a layer.
    const auto layer = [scan] {
        int32_t value = -1;
        KRPropertyMap::GetInt(*scan, StringToken("CollisionLayer"), value);
        return value;
    };
    EXPECT_EQ(layer(), 14);
    // These are the four modes whose table has a PropertyOverrideHandler. Each is entered from the
    // normal layer and left again, so an override that stuck would show at once.
    for (const int32_t mode : {6, 12, 24, 30}) {
        RequestMode(bus, 0, mode);
        input->Update();
        EXPECT_EQ(layer(), 29) << mode;
        RequestMode(bus, 0, 2);
        // The layer is back without an update, since the override ends when its handler is
        // switched off, while taking effect above needed one.
        EXPECT_EQ(layer(), 14) << mode;
    }
}

TEST_F(InputModeTest, TheInputFilesLoadInOrderAndThePhysicsFileGainsItsSwitch) {
    KRPropertyMap::SetStringToken(files.Map(u"Input/Hose.xml"), StringToken("CursorPSysName"),
                                  StringToken("Spray"));
    KRPropertyMap::SetStringToken(files.Map(u"Input/Hose.xml"), StringToken("CollisionPSysName"),
                                  StringToken("Splash"));
    Build(1, true);
    for (int32_t i = 0; i < kInputFileCount; ++i) {
        ASSERT_NE(input->GetInputFile(i), nullptr) << i;
    }
    // Compares addresses: the input works on the very map the files hand out, not on a copy.
    EXPECT_EQ(input->GetInputFile(static_cast<int32_t>(InputFile::Hose)),
              &files.Map(u"Input/Hose.xml"));
    IKRPropertyContainer* physics =
        input->GetInputFile(static_cast<int32_t>(InputFile::PhysicsConfig));
    const bool* kill =
        physics->GetValueOrDefault<bool>(StringToken("PenetrationKillEnabled"), nullptr);
    // The key was not written by this test, so finding it shows that the load added it with the
    // value true.
    ASSERT_NE(kill, nullptr);
    EXPECT_TRUE(*kill);
    EXPECT_FALSE(IsPenetrationKillDisabled());
    // Changing the loaded map is enough to change the global answer; nothing is loaded again in
    // between.
    KRPropertyMap::SetBool(*physics, StringToken("PenetrationKillEnabled"), false);
    EXPECT_TRUE(IsPenetrationKillDisabled());
    // Both particle keys give the hose a particle handler each.
    const std::vector<std::string> hose = ModeNames(0, 6);
    // Mode 6 has none of these handlers when the files are missing, so both come from the two
    // names set above.
    EXPECT_EQ(std::count(hose.begin(), hose.end(), "ButtonParticleHandler"), 2);
    // The switch is global state that would outlast the input, so tearing the input down has to
    // put it back to its normal value.
    input.reset();
    EXPECT_FALSE(IsPenetrationKillDisabled());
}

// The particle names of the tools' files are resource names in the schema; a file may also
// write them as tokens or text. Each form reaches the particle handlers the pointer's maker
// builds: the cursor's first, the hit's second.
TEST_F(InputModeTest, TheHosesParticleNamesAreReadInEveryFormAFileWrites) {
    // With pointer services set, the handlers are the real ones, and their particle names can be
    // read back.
    const PointerServices pointer;
    services.pointer = &pointer;
    KRPropertyMap& hose = files.Map(u"Input/Hose.xml");
    // Each row holds new values of its own, as plain pointers until the loop wraps them into
    // references. The wide and narrow rows use a different type for each key, so three rows cover
    // five value types.
    const struct {
        const char* form;
        KRPropertyValue* cursor;
        KRPropertyValue* collision;
    } kForms[] = {
        {"resource", new ResourcePropertyValue(UnicodeStringToken(u"spray")),
         new ResourcePropertyValue(UnicodeStringToken(u"splash"))},
        {"wide", new UnicodeStringTokenPropertyValue(UnicodeStringToken(u"spray")),
         new UnicodeStringValue(KRUnicodeString(u"splash"))},
        {"narrow", new StringTokenValue(StringToken("spray")),
         new StringPropertyValue(KRString("splash"))},
    };
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.form);
        hose.Set(StringToken("CursorPSysName"), KRPropertyValueRef::Make(form.cursor));
        hose.Set(StringToken("CollisionPSysName"), KRPropertyValueRef::Make(form.collision));
        // The names are read while building, so the input is built anew for each form, after both
        // keys have been overwritten.
        Build();
        RequestMode(bus, 0, 6);
        // Without the commit the requested handlers would still be waiting and missing from the
        // active list.
        input->GetActiveHandlers().Commit();
        std::vector<std::string> names;
        for (const InputHandler* handler : input->GetActiveHandlers().GetActive()) {
            // Picks out the particle handlers by type and keeps their order in the active list,
            // which is what places the cursor's name before the hit's.
            if (const auto* particles = dynamic_cast<const ButtonParticleHandler*>(handler)) {
                names.emplace_back(particles->GetParticles().CStr());
            }
        }
        EXPECT_EQ(names, (std::vector<std::string>{"spray", "splash"}));
        input.reset();
    }
}

TEST_F(InputModeTest, ALongPressInTheHandTurnsIntoRolloverAndLettingGoReturnsToTheHand) {
    // A negative timeout counts as already run out, so the long press needs no real waiting.
    KRPropertyMap::SetFloat(files.Map(u"Input/TouchTheWorld.xml"),
                            StringToken("ClickTimeoutToRollover"), -1.0f);
    Build();
    PlayerInputDevice* device = input->GetDevice(0);
    RequestMode(bus, 0, 2);
    // Lets mode 2 start with the button up, so that the key set next arrives as a fresh press.
    input->Update();
    device->SetKeyDown(kInputKeyLeftMouse, true, 0);
    input->Update();
    input->Update();
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), 14);
    // Runs mode 14 once with the button still held, so that the letting go below happens in
    // rollover and not in the hand.
    input->Update();
    device->SetKeyDown(kInputKeyLeftMouse, false, 0);
    input->Update();
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), 2);
}

// Covers both ends of the settings' life: the default is written back into the file's map while
// building, and the handlers read the settings again when the setting is activated.
TEST_F(InputModeTest, AMissingTimeoutIsWrittenAsZeroAndTheSettingsAreReadAgainOnActivation) {
    KRPropertyMap& touch = files.Map(u"Input/TouchTheWorld.xml");
    Build();
    // Starts from a value other than zero, so the zero checked below must have come from the map.
    float timeout = -1.0f;
    EXPECT_TRUE(KRPropertyMap::GetFloat(touch, StringToken("ClickTimeoutToRollover"), timeout));
    EXPECT_EQ(timeout, 0.0f);
    // Called on the spot to find the first recording handler among those the input owns; null
    // means there is none, which the assertion below catches before it is used.
    const auto* recording = [&]() -> const RecordingHandler* {
        for (const auto& handler : input->GetOwnedHandlers()) {
            if (auto* found = dynamic_cast<const RecordingHandler*>(handler.Get())) {
                return found;
            }
        }
        return nullptr;
    }();
    ASSERT_NE(recording, nullptr);
    KRMessage activated(MsgType::SettingActivated);
    bus.Send(&activated);
    // Asks for at least one refresh and not an exact number, so further refreshes do not break the
    // test.
    EXPECT_GE(recording->refreshes, 1);
}

} // namespace
