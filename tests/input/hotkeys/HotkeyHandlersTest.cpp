// Hotkeys sending their messages, the exit button, and the modal screens' input lock.
#include "input/handlers/HotkeyHandlers.h"
#include "input/ActiveHandlerList.h"
#include "input/HotkeyMessages.h"
#include "input/PlayerInputDevice.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "properties/input/HotkeyTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records, in order of arrival, the names of the messages it was told to listen for. Storing names
// instead of ids makes a failed comparison readable.
class Heard final : public KRUListener {
public:
    Heard(KRMessageManager* bus, std::vector<std::pair<int32_t, const char*>> names)
        : KRUListener(bus), m_names(std::move(names)) {
        for (const auto& [type, name] : m_names) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        for (const auto& [type, name] : m_names) {
            if (type == message->GetTypeId()) {
                seen.emplace_back(name);
            }
        }
    }
    // Empties the record as it returns it, so a check sees just what arrived since the previous
    // Take.
    std::vector<std::string> Take() { return std::exchange(seen, {}); }
    std::vector<std::string> seen;

private:
    std::vector<std::pair<int32_t, const char*>> m_names;
};

// A challenge state the test can change at will. It starts at 1, the one value tried here that
// lets the exit button work.
class Challenge final : public IChallengeStateSource {
public:
    int32_t GetChallengeState() const override { return state; }
    int32_t state = 1;
};

class HotkeyTest : public ::testing::Test {
protected:
    HotkeyTest()
        : heard(&bus, {{MsgType::ToggleFullscreen, "ToggleFullscreen"},
                       {MsgType::SaveInputModes, "SaveInputModes"},
                       {MsgType::RestoreInputModes, "RestoreInputModes"},
                       {MsgType::ToggleQuitChallengeScreen, "ToggleQuitChallengeScreen"},
                       {MsgType::ActivateExhibitPauseScreen, "ActivateExhibitPauseScreen"}}) {
        // Key 27 is bound in both tables to different messages, so the name heard tells which
        // table answered. Key 80 carries two messages, to show that one press sends both in the
        // order they were added.
        Bind(exhibit, 27, MsgType::ToggleFullscreen);
        Bind(exhibit, 80, MsgType::SaveInputModes);
        Bind(exhibit, 80, MsgType::ToggleFullscreen);
        Bind(challengeTable, 27, MsgType::RestoreInputModes);
    }
    static void Bind(HotkeyTable& table, int32_t key, int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        table.Add(key, new HotkeyMessageEntry(message.Get()));
    }
    // Plays one frame: the device's Update starts fresh lists, the keys go down in the given
    // order, and the handler runs while they are down. Releasing them afterwards makes the next
    // Press a new press instead of a held key.
    void Press(std::initializer_list<uint32_t> keys, InputHandler& handler) {
        device.Update(0.0f);
        for (const uint32_t key : keys) {
            device.SetKeyDown(key, true, 0);
        }
        handler.Update();
        for (const uint32_t key : keys) {
            device.SetKeyDown(key, false, 0);
        }
    }
    void Send(int32_t type) {
        // The message lives on the stack, so it exists just for the duration of Send.
        KRMessage message(type);
        bus.Send(&message);
    }
    void Enable(bool on) {
        BoolMessage message(MsgType::EnableExitButton, on);
        bus.Send(&message);
    }

    // The bus is declared before its listener, so it is built first and destroyed last; heard
    // subscribes to it in its constructor.
    KRMessageManager bus;
    Heard heard;
    PlayerInputDevice device;
    HotkeyTable exhibit;
    HotkeyTable challengeTable;
    Challenge challenge;
};

TEST_F(HotkeyTest, PressedKeysSendTheirMessagesInTheDevicesOrder) {
    HotkeyHandler handler(&exhibit, &bus, &device);
    Press({80, 27, 90}, handler);
    // Key 80 gives the first two names, key 27 the third, and key 90 is bound to nothing and adds
    // none.
    EXPECT_EQ(heard.Take(),
              (std::vector<std::string>{"SaveInputModes", "ToggleFullscreen", "ToggleFullscreen"}));
    device.Update(0.0f);
    device.SetKeyDown(80, true, 0);
    // This second Update begins a frame in which key 80 is still down but no longer newly pressed.
    device.Update(0.0f);
    handler.Update();
    EXPECT_TRUE(heard.Take().empty()) << "a key held from an earlier frame sends nothing";
}

TEST_F(HotkeyTest, TheExitButtonFollowsTheSettingAndTheChallenge) {
    // The handler is driven from two sides: bus messages change its state or act as the soft key,
    // while Press runs its Update for the keyboard. It starts out idle.
    ExitButtonHandler exit(&exhibit, &challengeTable, &bus, &device, &challenge);
    Press({27}, exit);
    EXPECT_TRUE(heard.Take().empty()) << "no setting activated yet";

    Send(MsgType::SettingActivated);
    Press({27}, exit);
    EXPECT_EQ(heard.Take(), (std::vector<std::string>{"ToggleFullscreen"}));
    Send(MsgType::ExitButtonSoftKeyPressed);
    // The soft key does not go through the hotkey table: it asks for the pause screen directly,
    // while key 27 sent what the exhibit table binds.
    EXPECT_EQ(heard.Take(), (std::vector<std::string>{"ActivateExhibitPauseScreen"}));

    // Starting a challenge changes both paths at once: key 27 now looks in the challenge table,
    // and the soft key asks for the quit screen instead of the pause screen.
    Send(MsgType::StartChallengeTask);
    Press({27}, exit);
    EXPECT_EQ(heard.Take(), (std::vector<std::string>{"RestoreInputModes"}))
        << "the challenge table";
    Send(MsgType::ExitButtonSoftKeyPressed);
    EXPECT_EQ(heard.Take(), (std::vector<std::string>{"ToggleQuitChallengeScreen"}));
    for (const int32_t ends :
         {MsgType::ChallengeTimeOut, MsgType::QuitChallengeTask, MsgType::ChallengeComplete}) {
        // The challenge is started again before each ending, so each of the three messages is
        // shown to end it alone.
        Send(MsgType::StartChallengeTask);
        Send(ends);
        EXPECT_FALSE(exit.IsInChallenge());
    }

    Enable(false);
    Press({27}, exit);
    Send(MsgType::ExitButtonSoftKeyPressed);
    // Loading a setting does not switch the exit back on; that takes the activation sent below or
    // an Enable(true).
    Send(MsgType::LoadSetting);
    Press({27}, exit);
    EXPECT_TRUE(heard.Take().empty()) << "switched off until the next setting";
    Send(MsgType::SettingActivated);
    Press({27}, exit);
    EXPECT_EQ(heard.Take(), (std::vector<std::string>{"ToggleFullscreen"}));
    Enable(false);
    Enable(true);
    Press({27}, exit);
    EXPECT_EQ(heard.Take(), (std::vector<std::string>{"ToggleFullscreen"}));

    // A setting whose challenge state is not exactly 1 leaves the exit idle.
    for (const int32_t state : {0, 2, -1}) {
        // The state is changed before SettingActivated goes out, since that message is what makes
        // the handler take it into account.
        challenge.state = state;
        Send(MsgType::SettingActivated);
        Press({27}, exit);
        Send(MsgType::ExitButtonSoftKeyPressed);
        EXPECT_TRUE(heard.Take().empty()) << state;
    }
    NullChallengeStateSource none;
    // Both handlers hear the activation below, but the loop left challenge.state at -1, so the
    // first one stays idle and cannot add to what is heard.
    ExitButtonHandler idle(&exhibit, &challengeTable, &bus, &device, &none);
    Send(MsgType::SettingActivated);
    Press({27}, idle);
    EXPECT_TRUE(heard.Take().empty());
}

// Two players whose layer-0 modes the lock switches.
class ModalLockTest : public ::testing::Test {
protected:
    // Modes 2 and 5 differ from each other and from the modal mode 0, so a restore to the wrong
    // player, or none at all, shows up. The sets are owned by m_sets; sets holds plain pointers to
    // them for the lock.
    ModalLockTest() {
        for (auto& set : m_sets) {
            set = std::make_unique<PlayerInputHandlerSet>(&m_active);
            sets.push_back(set.get());
        }
        sets[0]->SetMode(2, 0);
        sets[1]->SetMode(5, 0);
        lock = std::make_unique<ModalInputLock>(&bus, sets);
    }
    std::vector<int32_t> Modes() const { return {sets[0]->GetMode(0), sets[1]->GetMode(0)}; }
    void Send(int32_t type) {
        KRMessage message(type);
        bus.Send(&message);
    }
    // As the mode listener applies "SetInputMode": the lock forgets first.
    void SetInputMode(int32_t mode, int32_t player) {
        // ForgetSaved runs even for a player outside the list, to show that the lock copes with
        // such an id; the range check below guards just the test's own indexing.
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("InputMode"), mode);
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), player);
        lock->ForgetSaved(*map);
        if (player >= 0 && player < 2) {
            sets[player]->SetMode(mode, 0);
        }
    }
    // A swap names no player. It is matched by the previous mode, so it can affect whichever
    // player has that mode saved.
    void Swap(int32_t previous, int32_t next) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("PreviousInputMode"), previous);
        KRPropertyMap::SetInt(*map, StringToken("InputMode"), next);
        KRPropertyMapMessage message(MsgType::SwapInputModes, map.Get());
        bus.Send(&message);
    }

    KRMessageManager bus;
    ActiveHandlerList m_active;
    std::unique_ptr<PlayerInputHandlerSet> m_sets[2];
    PlayerHandlerSets sets;
    // Declared last and so destroyed first, while the bus and the handler sets it was given still
    // exist.
    std::unique_ptr<ModalInputLock> lock;
};

TEST_F(ModalLockTest, NestedScreensLockUntilTheLastCloses) {
    // The first screen saves 2 and 5 and puts both players in mode 0. The second one just raises
    // the depth to 2, so the first close brings it to 1 and the lock stays.
    Send(MsgType::ActivateModalUI);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 0}));
    Send(MsgType::ActivateModalUI);
    Send(MsgType::DeactivateModalUI);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 0}));
    // Clearing the cursor stacks does not count as opening or closing a screen: the next close
    // still ends the lock and restores the modes.
    Send(MsgType::ClearCursorStacks);
    Send(MsgType::DeactivateModalUI);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{2, 5}));
    // A saved mode of -1 means that nothing is saved for that player, which is the state after a
    // restore.
    EXPECT_EQ(lock->GetSaved(0), -1);
}

TEST_F(ModalLockTest, SwitchesMadeWhileLockedAreKept) {
    Send(MsgType::ActivateModalUI);
    // Player 1's saved 5 is dropped here and the live mode becomes 12, so the close finds nothing
    // to restore and leaves 12. Player 0 still has 2 saved and gets it back.
    SetInputMode(12, 1);
    SetInputMode(0, 0);
    EXPECT_EQ(lock->GetSaved(0), 2) << "a switch to the modal mode forgets nothing";
    Send(MsgType::DeactivateModalUI);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{2, 12}));

    Send(MsgType::ActivateModalUI);
    // The new lock saved 2 and 12. The first swap turns the saved 2 into 9 without touching the
    // live mode 0; the second has a previous mode of -1, which matches neither player.
    Swap(2, 9);
    Swap(-1, 4);
    EXPECT_EQ(lock->GetSaved(0), 9);
    EXPECT_EQ(lock->GetSaved(1), 12);
    Send(MsgType::DeactivateModalUI);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{9, 12}));

    // Ids outside the player list, negative too, forget nothing.
    Send(MsgType::ActivateModalUI);
    // With two players, 2 is the first id past the end.
    for (const int32_t bad : {-1, 2, 99}) {
        SetInputMode(7, bad);
    }
    EXPECT_EQ(lock->GetSaved(0), 9);
    EXPECT_EQ(lock->GetSaved(1), 12);
    KRIntrusivePointer<KRPropertyMap> everyone(new KRPropertyMap());
    // Without a PlayerID the request is for both players, so both saved modes go. Forgetting does
    // not switch the live modes, which stay at 0.
    KRPropertyMap::SetInt(*everyone, StringToken("InputMode"), 3);
    lock->ForgetSaved(*everyone);
    EXPECT_EQ(lock->GetSaved(0), -1);
    EXPECT_EQ(lock->GetSaved(1), -1);
    Send(MsgType::DeactivateModalUI);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 0})) << "nothing saved, nothing restored";
}

TEST_F(ModalLockTest, AnUnmatchedCloseDoesNotLeaveTheNextScreenUnlocked) {
    Send(MsgType::DeactivateModalUI);
    // The depth stops at 0. At -1, the next open would only bring it back to 0 and the count would
    // no longer match the screens on show.
    EXPECT_EQ(lock->GetDepth(), 0);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{2, 5}));
    Send(MsgType::ActivateModalUI);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 0}));
    Send(MsgType::DeactivateModalUI);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{2, 5}));
}

// A mode another layer takes while a screen is up changes nothing the lock saved for layer 0.
TEST_F(ModalLockTest, AnotherLayersSwitchKeepsTheSavedModes) {
    Send(MsgType::ActivateModalUI);
    KRIntrusivePointer<KRPropertyMap> layerOne(new KRPropertyMap());
    KRPropertyMap::SetInt(*layerOne, StringToken("InputMode"), 7);
    KRPropertyMap::SetInt(*layerOne, StringToken("PlayerID"), 0);
    // SubMode names the layer. Player 0 has a saved mode, so without this property the request
    // would drop it, as the switch in the earlier test did for player 1.
    KRPropertyMap::SetInt(*layerOne, StringToken("SubMode"), 1);
    lock->ForgetSaved(*layerOne);
    sets[0]->SetMode(7, 1);

    KRIntrusivePointer<KRPropertyMap> swap(new KRPropertyMap());
    // Mode 5 is what the lock saved for player 1, so SubMode alone keeps this swap from turning it
    // into 9.
    KRPropertyMap::SetInt(*swap, StringToken("PreviousInputMode"), 5);
    KRPropertyMap::SetInt(*swap, StringToken("InputMode"), 9);
    KRPropertyMap::SetInt(*swap, StringToken("SubMode"), 1);
    KRPropertyMapMessage message(MsgType::SwapInputModes, swap.Get());
    bus.Send(&message);

    EXPECT_EQ(lock->GetSaved(0), 2);
    EXPECT_EQ(lock->GetSaved(1), 5);
    Send(MsgType::DeactivateModalUI);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{2, 5}));
    // The close restores layer 0 and leaves the mode that layer 1 took meanwhile.
    EXPECT_EQ(sets[0]->GetMode(1), 7);
}

} // namespace
