// The leaf handlers at the edges of a mode: messages, a setting, rumbles and button presses.
#include "core/math/Vector3.h"
#include "input/ControllerButtonMap.h"
#include "input/PlayerInputDevice.h"
#include "input/handlers/MessageHandlers.h"
#include "input/handlers/RumbleHandlers.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "world/build/BuildFeedbackServices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Every message of the listed types as a line: its name, then what it carries that matters.
class Heard final : public KRUListener {
public:
    // The base class takes the manager, and the constructor then subscribes the listener to each
    // listed type. The list is moved into the member first, so the loop has to read m_types and
    // not the emptied parameter.
    Heard(KRMessageManager* manager, std::vector<std::pair<int32_t, const char*>> types)
        : KRUListener(manager), m_types(std::move(types)) {
        for (const auto& entry : m_types) {
            manager->Subscribe(entry.first, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        for (const auto& [type, name] : m_types) {
            if (message->GetTypeId() != type) {
                continue;
            }
            // The parts are added in a fixed order: number, mode, player. A map message with the
            // mode "groom" and player 1 becomes "SetInteractionMode groom player 1"; a message
            // with none of them stays a bare name.
            std::string line = name;
            if (auto* number = dynamic_cast<IntMessage*>(message)) {
                line += " " + std::to_string(number->GetValue());
            }
            if (auto* map = dynamic_cast<KRPropertyMapMessage*>(message)) {
                const KRPropertyMap& payload = *map->GetPayload();
                // The null default marks an absent key, which adds nothing to the line, so a
                // missing player can be told from player 0.
                if (const auto* mode = payload.GetValueOrDefault<StringToken>(
                        StringToken("InteractionMode"), nullptr)) {
                    line += std::string(" ") + mode->CStr();
                }
                if (const auto* id =
                        payload.GetValueOrDefault<int32_t>(StringToken("PlayerID"), nullptr)) {
                    line += " player " + std::to_string(*id);
                }
            }
            lines.push_back(line);
        }
    }
    Lines Take() {
        Lines taken;
        taken.swap(lines);
        return taken;
    }
    Lines lines;

private:
    std::vector<std::pair<int32_t, const char*>> m_types;
};

class RecordingRumble final : public IRumbleService {
public:
    void PlayRumble(const StringToken& name, int32_t player) override {
        lines.push_back(std::string(name.CStr()) + " " + std::to_string(player));
    }
    Lines lines;
};

// Logs into a list it is given, so that sounds and messages can share one list and their order can
// be checked. The word "placed" sets a sound with a position apart from a global one.
class RecordingSound final : public ISoundSystem {
public:
    explicit RecordingSound(Lines* log) : m_log(log) {}
    void SetGlobalGameParameter(const StringToken&, float) override {}
    void PostEvent(const StringToken& name, const Vector3&, const Vector3&) override {
        m_log->push_back(std::string("placed sound ") + name.CStr());
    }
    void PostGlobalEvent(const StringToken& name) override {
        m_log->push_back(std::string("sound ") + name.CStr());
    }

private:
    Lines* m_log;
};

// Sends a map message of the given type. With a null player the map has no PlayerID at all, which
// is a different case from another player's number.
void SendFromPlayer(KRMessageManager& bus, int32_t type, const int32_t* player) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    if (player != nullptr) {
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), *player);
    }
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map.Get()));
    bus.Send(message.Get());
}

TEST(LeafHandlers, ModeEdgesSendTheirMessagesAndInteractionModes) {
    KRMessageManager bus;
    Heard heard(&bus, {{MsgType::BuildModeEntered, "BuildModeEntered"},
                       {MsgType::BuildModeExited, "BuildModeExited"},
                       {MsgType::BottleActivated, "BottleActivated"},
                       {MsgType::BottleDeactivated, "BottleDeactivated"},
                       {MsgType::SetInteractionMode, "SetInteractionMode"}});
    MessagePairHandler build(&bus, MsgType::BuildModeEntered, MsgType::BuildModeExited);
    BottleHandler bottle(&bus);
    InteractionModePairHandler pair(&bus, 1, StringToken("groom"), StringToken("toolready"));
    for (InputHandler* handler : std::vector<InputHandler*>{&build, &bottle, &pair}) {
        handler->Activate();
        // The update between the two edges must send nothing: the six expected lines are two edges
        // for each of the three handlers.
        handler->Update();
        handler->Deactivate();
    }
    EXPECT_EQ(heard.Take(), (Lines{"BuildModeEntered", "BuildModeExited", "BottleActivated",
                                   "BottleDeactivated", "SetInteractionMode groom player 1",
                                   "SetInteractionMode toolready player 1"}));
}

TEST(LeafHandlers, AnOverrideRestoresTheValueItWasBuiltOverWhateverHappenedMeanwhile) {
    KRIntrusivePointer<KRPropertyMap> scan(new KRPropertyMap());
    const StringToken layer("CollisionLayer");
    KRPropertyMap::SetInt(*scan, layer, 14);
    // The value to restore is read here, while the layer is 14. The later change to 3 is covered
    // by 30 during the mode and is lost afterwards, when 14 comes back.
    PropertyOverrideHandler handler(scan.Get(), layer, 30);
    KRPropertyMap::SetInt(*scan, layer, 3);
    int32_t value = 0;
    handler.Activate();
    EXPECT_TRUE(KRPropertyMap::GetInt(*scan, layer, value));
    EXPECT_EQ(value, 30);
    handler.Deactivate();
    EXPECT_TRUE(KRPropertyMap::GetInt(*scan, layer, value));
    EXPECT_EQ(value, 14);
    // A key absent when the handler was built is absent again afterwards.
    PropertyOverrideHandler added(scan.Get(), StringToken("Other"), 1);
    added.Activate();
    added.Deactivate();
    // GetInt returns false for a missing key, so this shows that the entry was removed and not
    // merely set to some earlier number.
    EXPECT_FALSE(KRPropertyMap::GetInt(*scan, StringToken("Other"), value));
}

TEST(LeafHandlers, ARelayPassesOnlyItsPlayersMessagesAndOnlyWhileActive) {
    KRMessageManager bus;
    Heard heard(&bus, {{MsgType::BuildNextItemInSlot, "BuildNextItemInSlot"}});
    // Listens for PaintBuildItem and answers with BuildNextItemInSlot, for player 0 only.
    PlayerMessageRelay relay(&bus, MsgType::PaintBuildItem, MsgType::BuildNextItemInSlot, 0);
    const int32_t us = 0;
    const int32_t other = 1;
    // Sent before the relay is activated, so it must not be passed on, neither now nor when the
    // relay starts.
    SendFromPlayer(bus, MsgType::PaintBuildItem, &us);
    relay.Activate();
    SendFromPlayer(bus, MsgType::PaintBuildItem, &other);
    // A message that names no player must not count as player 0's.
    SendFromPlayer(bus, MsgType::PaintBuildItem, nullptr);
    SendFromPlayer(bus, MsgType::PaintBuildItem, &us);
    relay.Deactivate();
    SendFromPlayer(bus, MsgType::PaintBuildItem, &us);
    // Of the five messages sent, only the fourth came from player 0 while the relay was active,
    // and the line carries that player on.
    EXPECT_EQ(heard.Take(), (Lines{"BuildNextItemInSlot player 0"}));
}

// The tool's sound is an interface sound, heard the same wherever the listener is.
TEST(LeafHandlers, ButtonPressesOverTheWindowSendTheToolsMessageAndSound) {
    KRMessageManager bus;
    Heard heard(&bus, {{MsgType::AnimalCallerActivated, "AnimalCallerActivated"},
                       {MsgType::PoopVacActivated, "PoopVacActivated"},
                       {MsgType::TakePhoto, "TakePhoto"}});
    // The sounds go into the listener's own list, so the expected lines also fix the order of each
    // message and its sound.
    RecordingSound sound(&heard.lines);
    PlayerInputDevice device;
    ControllerButtonMap buttons;
    // The map serves the camera alone; the two tool handlers are built without one.
    buttons.AddKey(0, 256);
    ButtonMessageHandler caller(&device, &bus, MsgType::AnimalCallerActivated, &sound,
                                StringToken("Play_Toy_AnimalCaller"));
    // Built with a default token for its sound, this tool sends only its message: no sound line
    // follows "PoopVacActivated" below.
    ButtonMessageHandler vacuum(&device, &bus, MsgType::PoopVacActivated, &sound, StringToken());
    TakePhotoHandler camera(&device, &buttons, 0, &bus, 2);
    // The handlers run before the device's own update, so they see a key change in the frame it
    // was made. After that update a key that is merely still down brings no second message.
    const auto frame = [&] {
        caller.Update();
        vacuum.Update();
        camera.Update();
        device.Update(0.0f);
    };
    // Off the window the tools keep still; the camera does not ask.
    device.SetKeyDown(277, true, 0);
    frame();
    EXPECT_EQ(heard.Take(), Lines{});
    device.SetKeyDown(277, false, 0);
    // This flag is what the tools ask for before they send, so it has to be set before the frame
    // that carries the press.
    device.SetFlag0(true);
    device.SetKeyDown(256, true, 0);
    frame();
    // The lines follow the order of the calls in the frame, and the caller's message goes out
    // before its sound. The 2 after "TakePhoto" is the camera's last constructor argument, carried
    // as the message's number.
    EXPECT_EQ(heard.Take(), (Lines{"AnimalCallerActivated", "sound Play_Toy_AnimalCaller",
                                   "PoopVacActivated", "TakePhoto 2"}));
    // Held, nothing more.
    frame();
    EXPECT_EQ(heard.Take(), Lines{});
    // A press that a GUI button took is hidden from the tools, and its frame is the GUI's.
    device.SetKeyDown(256, false, 0);
    // A frame with the key up has to pass first, so that the next key down counts as a new press.
    frame();
    device.SetKeyDown(256, true, 0);
    // Two separate marks are set: the press is removed for key 256, and the whole frame is marked
    // as consumed. With both, neither the tools nor the camera sends.
    device.RemovePressed(256);
    device.SetConsumed();
    frame();
    EXPECT_EQ(heard.Take(), Lines{});
    // The camera keeps still in a frame that the GUI took.
    device.SetKeyDown(256, false, 0);
    frame();
    device.SetKeyDown(256, true, 0);
    device.SetConsumed();
    frame();
    // Here the press itself was not removed, so the tools may still send. Only the camera's line
    // is counted, and the rest of the list is left open.
    const Lines consumed = heard.Take();
    EXPECT_EQ(std::count(consumed.begin(), consumed.end(), "TakePhoto 2"), 0);
}

TEST(LeafHandlers, RumblesPlayAtModeEdgesAndOnceWhenTheWindowFlagChanges) {
    RecordingRumble rumble;
    PlayerInputDevice device;
    // The first token plays on Activate and the second on Deactivate, so a continuous rumble begun
    // with a mode ends with it.
    RumblePairHandler attack(&rumble, 0, StringToken("BeginContinuousRumbleHard"),
                             StringToken("EndContinuousRumbleHard"));
    attack.Activate();
    attack.Deactivate();
    RumbleOnChangeHandler change(&rumble, &device, 0);
    // The first update finds the flag as it was when the handler was built, and plays nothing.
    change.Update();
    device.SetFlag0(true);
    change.Update();
    // A second update with the same flag must stay silent. The two soft rumbles expected below
    // come from the change to true and the change back to false.
    change.Update();
    device.SetFlag0(false);
    change.Update();
    EXPECT_EQ(rumble.lines, (Lines{"BeginContinuousRumbleHard 0", "EndContinuousRumbleHard 0",
                                   "ShortRumbleSoft 0", "ShortRumbleSoft 0"}));
}

} // namespace
