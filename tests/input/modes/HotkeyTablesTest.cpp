// Hotkey files read into tables of messages, and the handlers installed per mode.
#include "InputModeFixture.h"

#include "input/HotkeyMessages.h"
#include "input/InputHandlerFactories.h"
#include "properties/input/HotkeyTable.h"

namespace {

// Each case of the reader is here: an entry with both a key and a button, a message type that does
// not exist and is skipped, and an entry with neither key nor button, which binds nothing. The
// element names differ because they play no part in the binding.
constexpr const char* kEntries = R"(<Hotkeys>
  <Any key="F1" button="Wii_1">
    <Message type="ToggleFullscreen"/>
    <Message type="NoSuchMessage"/>
    <Message type="SaveInputModes"/>
  </Any>
  <Other key="P"><Message type="RestoreInputModes"/></Other>
  <Nothing><Message type="ToggleFullscreen"/></Nothing>
</Hotkeys>)";

// Hotkey handlers that send, for every key pressed this frame, what their table binds.
class SendingHotkeyHandlers final : public HotkeyHandlerFactory {
public:
    class Handler final : public InputHandler {
    public:
        Handler(HotkeyTable* table, KRMessageManager* manager, IPlayerInputDevice* device)
            : m_table(table), m_sender(manager), m_device(device) {}
        void Update() override {
            for (const uint32_t key : m_device->GetPressedKeys()) {
                m_table->Dispatch(m_sender, static_cast<int32_t>(key));
            }
        }

    private:
        // Table and device are borrowed, as is the manager behind the sender, so they have to
        // outlive the handler.
        HotkeyTable* m_table;
        HotkeySender m_sender;
        IPlayerInputDevice* m_device;
    };
    KRIntrusivePointer<InputHandler> Create(HotkeyTable* table, KRMessageManager* manager,
                                            IPlayerInputDevice* device) override {
        return KRIntrusivePointer<InputHandler>(new Handler(table, manager, device));
    }
};

class HotkeyTablesTest : public InputModeTest {
protected:
    HotkeyTablesTest() {
        // The files go on the shelf in the constructor because the tables are read when a test
        // calls Build.
        files.xml[UnicodeStringToken(u"ui/hotkeys/global.xml")] = kEntries;
        files.xml[UnicodeStringToken(u"ui/hotkeys/inworld.xml")] =
            R"(<Hotkeys><Any key="Esc"><Message type="SaveInputModes"/></Any></Hotkeys>)";
        files.xml[UnicodeStringToken(u"ui/hotkeys/intromovies.xml")] =
            R"(<Hotkeys><Any key="Return"><Message type="RestoreInputModes"/></Any></Hotkeys>)";
    }
    // The key is down while the whole configuration updates, so the handlers of the current mode
    // and the global ones both get the chance to answer. Releasing it afterwards lets the same key
    // be pressed again.
    void Press(uint32_t key) {
        PlayerInputDevice* device = input->GetDevice(0);
        device->SetKeyDown(key, true, 0);
        input->Update();
        device->SetKeyDown(key, false, 0);
    }
};

TEST_F(HotkeyTablesTest, AnEntryBindsEachMessageToItsKeyAndItsButtonInFileOrder) {
    Build();
    const auto& tables = input->GetHotkeyTables();
    ASSERT_EQ(tables.size(), 5u);
    const HotkeyTable& global = *tables[0];
    // F1 and Wii_1 take the two messages that exist; "P" binds its first character.
    EXPECT_EQ(global.GetCount(112), 2u);
    EXPECT_EQ(global.GetCount(281), 2u);
    EXPECT_EQ(global.GetCount(80), 1u);
    // Two messages on key 112, two on button 281 and one on key 80 make 5. The unknown message and
    // the entry without a key add nothing.
    EXPECT_EQ(global.GetCount(), 5u);
    // The exit-button files are missing: empty tables.
    EXPECT_TRUE(tables[3]->IsEmpty());
    EXPECT_TRUE(tables[4]->IsEmpty());

    MessageLog log(&bus, {{MsgType::ToggleFullscreen, "ToggleFullscreen"},
                          {MsgType::SaveInputModes, "SaveInputModes"}});
    HotkeySender sender(&bus);
    for (const int32_t code : {112, 281}) {
        // Keys and buttons share one range of codes, so the same Dispatch serves both.
        global.Dispatch(sender, code);
        EXPECT_EQ(log.Take(), (std::vector<std::string>{"ToggleFullscreen", "SaveInputModes"}))
            << code;
    }
}

TEST_F(HotkeyTablesTest, GlobalKeysWorkInEveryModeAndInWorldKeysOnlyInTheWorld) {
    // The configuration's own factory makes none yet; the test's sends.
    SendingHotkeyHandlers hotkeys;
    // Has to be set before Build, which hands the services to the configuration.
    services.hotkeyHandlers = &hotkeys;
    Build();
    MessageLog log(&bus, {{MsgType::ToggleFullscreen, "ToggleFullscreen"},
                          {MsgType::SaveInputModes, "SaveInputModes"},
                          {MsgType::RestoreInputModes, "RestoreInputModes"}});
    RequestMode(bus, 0, 1);
    input->Update();
    // Drops whatever the mode change itself sent, so the next check sees just the key's messages.
    log.Take();
    Press(112);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"ToggleFullscreen", "SaveInputModes"}));
    Press(27);
    // Key 27 is bound in the in-world file alone, and mode 1 does not use that table.
    EXPECT_TRUE(log.Take().empty());
    RequestMode(bus, 0, 3);
    input->Update();
    Press(27);
    Press(13);
    // In mode 3 the intro movie table is in use: key 13 answers, while key 27 still sends nothing.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"RestoreInputModes"}));
    RequestMode(bus, 0, 2);
    input->Update();
    log.Take();
    Press(27);
    // Mode 2 brings in the in-world table, so the key that was silent in modes 1 and 3 now
    // answers.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"SaveInputModes"}));
}

} // namespace
