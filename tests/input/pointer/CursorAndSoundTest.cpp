/*
 * Checks the handlers that change the cursor's look, the controller that passes those changes to a
 * GUI movie, and the table of GUI sounds. Most of the cursor tests send or provoke messages on a
 * real bus and read back what a listener wrote down as short text lines, so the order of messages
 * is checked along with their content. Movie, sound system and clock are replaced by recording or
 * hand-set versions. Each test builds its own bus and doubles, so no state passes from one to the
 * next.
 */
#include "core/util/FrameClock.h"
#include "input/CursorRequest.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/CursorHandlers.h"
#include "input/pointer/GUISoundResponses.h"
#include "input/pointer/PlayerCursorController.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValues.h"
#include "world/build/BuildFeedbackServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cursor messages as lines: "push General 0", "pop 0", "opacity 40 0".
class CursorLog final : public KRUListener {
public:
    explicit CursorLog(KRMessageManager* bus) : KRUListener(bus) {
        for (int32_t type : {MsgType::PushCursor, MsgType::PopCursor, MsgType::SetCursorOpacity}) {
            bus->Subscribe(type, this);
        }
    }
    // The three subscribed types are expected as property map messages with a payload. A message
    // without a PlayerID ends its line with -1, so it cannot pass for player 0.
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap& map = *dynamic_cast<KRPropertyMapMessage*>(message)->GetPayload();
        int32_t player = -1;
        KRPropertyMap::GetInt(map, StringToken("PlayerID"), player);
        std::string line;
        if (message->GetTypeId() == MsgType::PushCursor) {
            StringToken name;
            KRPropertyMap::GetStringToken(map, StringToken("CursorName"), name);
            line = std::string("push ") + name.CStr();
        } else if (message->GetTypeId() == MsgType::PopCursor) {
            line = "pop";
        } else {
            int32_t value = 0;
            KRPropertyMap::GetInt(map, StringToken("IntValue"), value);
            line = "opacity " + std::to_string(value);
        }
        lines.push_back(line + " " + std::to_string(player));
    }
    // Swaps the lines out, so that each check sees what was sent since the last Take and nothing
    // older.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
};

using Log = std::vector<std::string>;

TEST(CursorHandlers, IdleCursorPushesAndPopsThroughItsToolsRequest) {
    KRMessageManager bus;
    CursorLog log(&bus);
    KRIntrusivePointer<KRPropertyMap> tool(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*tool, StringToken("IdleCursor"), StringToken("General"));
    CursorRequest fullRequest(&bus, tool.Get(), 0);
    IdleCursorHandler full(&fullRequest);
    full.Activate();
    full.Deactivate();
    EXPECT_EQ(log.Take(), (Log{"push General 0", "pop 0"}));
    // The file's cursor as it is at the activation: an exhibit's override replaces it in place.
    KRPropertyMap::SetStringToken(*tool, StringToken("IdleCursor"), StringToken("MeadowHand"));
    full.Activate();
    full.Deactivate();
    EXPECT_EQ(log.Take(), (Log{"push MeadowHand 0", "pop 0"}));
    // With an opacity in the request, the fade follows the push. On leaving, the opacity returns
    // to 100 before the pop, so the cursor underneath does not stay faint.
    CursorRequest faintRequest(&bus, tool.Get(), 1, 40);
    IdleCursorHandler faint(&faintRequest);
    faint.Activate();
    faint.Deactivate();
    EXPECT_EQ(log.Take(), (Log{"push MeadowHand 1", "opacity 40 1", "opacity 100 1", "pop 1"}));
    // Without a request the handler has nothing to push and must stay silent in both directions.
    IdleCursorHandler none(nullptr);
    none.Activate();
    none.Deactivate();
    EXPECT_TRUE(log.Take().empty());
}

TEST(CursorHandlers, ActiveCursorPopsOnDeactivationAndPushesAgainOnlyWhileHeld) {
    KRMessageManager bus;
    CursorLog log(&bus);
    PlayerInputDevice device;
    ActiveCursorHandler active(&bus, 0, &device, StringToken("BrushActive"));
    device.Update(0.1f);
    device.SetKeyDown(256, true, 0);
    // Two updates with the button held push once, and two deactivations pop once. A second pop
    // would take away a cursor that belongs to someone else.
    active.Update();
    active.Update();
    active.Deactivate();
    active.Deactivate();
    EXPECT_EQ(log.Take(), (Log{"push BrushActive 0", "pop 0"}));
    device.Update(0.2f);
    // With the button up, activating and updating push nothing; being active is not enough.
    device.SetKeyDown(256, false, 0);
    active.Activate();
    active.Update();
    EXPECT_TRUE(log.Take().empty());
}

TEST(CursorHandlers, OpacityHandlersRespectInventoryAndPlayer) {
    KRMessageManager bus;
    CursorLog log(&bus);
    CursorOpacityHandler opacity(&bus, 1, 40);
    KRIntrusivePointer<KRMessage> open(new KRMessage(MsgType::InventoryScreenActivated));
    bus.Send(open.Get());
    // The inventory is open by now, so the activation does not fade the cursor to 40. Leaving
    // still restores 100, which is harmless for a cursor that was never faded.
    opacity.Activate();
    opacity.Deactivate();
    EXPECT_EQ(log.Take(), (Log{"opacity 100 1"}));

    BuildItemCursorOpacityHandler build(&bus, 0);
    // Sends the message that tells whether a player's cursor is over a build item.
    const auto over = [&](int32_t player, bool value) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), player);
        KRPropertyMap::SetBool(*map, StringToken("BoolValue"), value);
        KRIntrusivePointer<KRMessage> message(
            new KRPropertyMapMessage(MsgType::CursorOverBuildItem, map.Get()));
        bus.Send(message.Get());
    };
    over(0, false);
    EXPECT_TRUE(log.Take().empty()) << "not active yet";
    build.Activate();
    // Another player's message must not touch this handler's cursor; if it did, a further line
    // would show up in the log.
    over(1, false);
    // Off an item the cursor fades to 40, and over one it returns to 100.
    over(0, false);
    over(0, true);
    EXPECT_EQ(log.Take(), (Log{"opacity 40 0", "opacity 100 0"}));
}

// Time moves when a test sets it, so a delay can be checked just before and just after its end.
class StillClock final : public FrameClock {
public:
    StillClock() : FrameClock(nullptr, 0) {}
    float GetTime() const override { return now; }
    float GetDeltaTime() const override { return 0.1f; }
    float now = 0.0f;
};

TEST(CursorHandlers, DelayedReleaseHidesOnceAfterAFifthOfASecond) {
    KRMessageManager bus;
    PlayerInputDevice device;
    InWorldCursorHandler cursor(&bus, nullptr, &device);
    cursor.SetShown(true);
    StillClock clock;
    clock.now = 1.0f;
    DelayedReleaseHandler release(&cursor, &clock);
    release.Activate();
    // Activated at 1.0 with a delay of 0.2 s: at 1.15 the cursor is still shown, and at 1.25 it is
    // hidden.
    clock.now = 1.15f;
    release.Update();
    EXPECT_TRUE(cursor.IsCursorShown());
    clock.now = 1.25f;
    release.Update();
    EXPECT_FALSE(cursor.IsCursorShown());
    // Shown again by hand, so that a second hide at 2.0 would be noticed although the delay is
    // long over.
    cursor.SetShown(true);
    clock.now = 2.0f;
    release.Update();
    EXPECT_TRUE(cursor.IsCursorShown()) << "fires once per activation";
    release.Deactivate();
    EXPECT_TRUE(cursor.IsCursorShown());
}

// Serves as both the movie and the place where movies are looked up, and finds itself under the
// name "PlayerCursor" alone. Visibility changes and calls go into one list, so their order
// relative to each other can be checked.
class RecordingMovie final : public IGUIMovieHandle, public IGUIMovieAccess {
public:
    bool IsVisible() const override { return visible; }
    // Logs a call even when the value does not change, so needless switches show up too.
    void SetVisible(bool value) override {
        visible = value;
        calls.push_back(value ? "visible" : "invisible");
    }
    void Invoke(const char* function, const int32_t* arguments, size_t count) override {
        std::string line = function;
        for (size_t i = 0; i < count; ++i) {
            line += " " + std::to_string(arguments[i]);
        }
        calls.push_back(line);
    }
    IGUIMovieHandle* FindMovie(const StringToken& name) override {
        return name == StringToken("PlayerCursor") ? this : nullptr;
    }
    bool visible = true;
    std::vector<std::string> calls;
};

TEST(PlayerCursorControllerTest, OpensHidesEveryPlayerAndShowsBeforeCalling) {
    KRMessageManager bus;
    RecordingMovie movie;
    PlayerCursorController controller(&bus, &movie, 2);
    controller.ShowCursor(0);
    EXPECT_TRUE(movie.calls.empty()) << "no movie before InitializeGUICursors";
    // The movie is looked up on this message. The ShowCursor before it therefore left no trace.
    KRIntrusivePointer<KRMessage> init(new KRMessage(MsgType::InitializeGUICursors));
    bus.Send(init.Get());
    controller.ShowCursor(0);
    controller.ShowCursor(1);
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("PlayerID"), 0);
    KRPropertyMap::SetInt(*map, StringToken("IntValue"), 40);
    KRIntrusivePointer<KRMessage> fade(
        new KRPropertyMapMessage(MsgType::SetCursorOpacity, map.Get()));
    bus.Send(fade.Get());
    // Opening makes the movie invisible and hides both players' cursors. The first ShowCursor
    // makes the movie visible before calling into it; the second finds it visible and makes the
    // call alone.
    EXPECT_EQ(movie.calls, (Log{"invisible", "hideCursor 0", "hideCursor 1", "visible",
                                "showCursor 0", "showCursor 1", "setAlpha 0 40"}));
}

TEST(PlayerCursorControllerTest, WithoutAMovieEveryCallIsHarmless) {
    KRMessageManager bus;
    PlayerCursorController controller(&bus, nullptr, 2);
    KRIntrusivePointer<KRMessage> init(new KRMessage(MsgType::InitializeGUICursors));
    bus.Send(init.Get());
    controller.ShowCursor(0);
    controller.HideCursor(1);
    // Sent without a payload map of its own, so the controller has neither a movie nor values to
    // work with and must still cope.
    KRIntrusivePointer<KRMessage> fade(new KRPropertyMapMessage(MsgType::SetCursorOpacity));
    bus.Send(fade.Get());
    EXPECT_EQ(controller.GetMovie(), nullptr);
}

class RecordingSound final : public ISoundSystem {
public:
    void SetGlobalGameParameter(const StringToken&, float) override {}
    void PostEvent(const StringToken& name, const Vector3&, const Vector3&) override {
        played.emplace_back(name.CStr());
    }
    std::vector<std::string> played;
};

TEST(GUISoundResponsesTest, LaterEntryWinsEmptySoundIsSilenceMissingActionIsEmpty) {
    KRIntrusivePointer<KRPropertyMap> file(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    // Builds one list entry. A null argument leaves its key out, which is different from writing
    // an empty name.
    const auto entry = [&](const char* action, const char* sound) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (action != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("GUISoundAction"), StringToken(action));
        }
        if (sound != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("SoundName"), StringToken(sound));
        }
        list->AppendValue(KRPropertyType::PropertyMap,
                          KRPropertyValueRef::Make(new MapPropertyValue(map.Get())));
    };
    // Four entries go in: two for Click, one for Close without a sound, and one without an action.
    entry("Click", "Play_First");
    entry("Close", nullptr);
    entry("Click", "Play_Second");
    entry(nullptr, "Play_Unnamed");
    file->Set(StringToken("GUIActionSoundResponseList"),
              KRPropertyValueRef::Make(new VectorPropertyValue(list.Get())));

    KRMessageManager bus;
    RecordingSound sound;
    GUISoundResponses responses(&bus, &sound, nullptr);
    responses.Load(*file);
    // The second Click replaces the first, so four entries leave three responses. Close keeps its
    // place although it has nothing to play.
    EXPECT_EQ(responses.GetCount(), 3u);
    const auto ask = [&](const char* action) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (action != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("GUISoundAction"), StringToken(action));
        }
        KRIntrusivePointer<KRMessage> message(
            new KRPropertyMapMessage(MsgType::GUIActionSoundResponse, map.Get()));
        bus.Send(message.Get());
    };
    // Click plays its later sound and Close stays silent. A request without an action finds the
    // entry that had none either, and an unknown action plays nothing.
    ask("Click");
    ask("Close");
    ask(nullptr);
    ask("Unknown");
    EXPECT_EQ(sound.played, (Log{"Play_Second", "Play_Unnamed"}));
}

} // namespace
