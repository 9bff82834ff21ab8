/*
 * Drives a PlaysetPanel through a real message bus and compares a text journal of its output, line
 * by line, with the expected one. Fake scene and economy objects answer the panel's questions from
 * small tables, while the recording movie and a bus listener share one journal, so the order
 * between movie calls and messages is tested too. PanelFixture wires these together and turns a
 * click into a message. The tests cover showing and hiding, projection, buying, a null list and
 * destruction. Each panel must be gone before its fixture, since its end still sends on the bus.
 */
#include "ScreenTestSupport.h"

#include "core/refs/EntityHandle.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "ui/screens/PlaysetPanel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace playset_panel_test {

using screen_test::ArgText;
using screen_test::Journal;
using screen_test::MovieDirectory;
using screen_test::RecordingMovie;

// A lookup takes two steps: a name gives an id through one map, and the id gives a position
// through the other. "ProxyA" becomes 20, then (1, 2, 5). An unknown name returns a default handle
// instead of failing, so the missing location only comes to light when the position is asked for.
class FakeScene final : public IPlaysetScene {
public:
    EntityHandle FindEntity(const StringToken& name) override {
        EntityHandle handle;
        const auto it = ids.find(name.CStr());
        if (it != ids.end()) {
            handle.Assign(it->second, nullptr);
        }
        return handle;
    }
    bool GetPosition(const EntityHandle& entity, Vector3& out) override {
        const auto it = positions.find(entity.GetId());
        if (it == positions.end()) {
            return false;
        }
        out = it->second;
        return true;
    }
    // Id 11 is SlotB in the fixture, so that is the one slot reported as holding an item.
    bool HoldsBuiltItem(const EntityHandle& slot) override { return slot.GetId() == 11; }
    bool GetCamera(Vector3& eye, Vector3& facing, bool& active) override {
        // The eye sits at the origin looking along +Z, so the sign of a point's z alone decides
        // whether it is in front of the camera or behind it.
        eye = Vector3{0.0f, 0.0f, 0.0f};
        facing = Vector3{0.0f, 0.0f, 1.0f};
        active = cameraActive;
        return hasCamera;
    }
    void ProjectToScreenUV(const Vector3& point, float& u, float& v) override {
        // Passing x and y straight through lets the expected screen coordinates be read directly
        // off the scene positions.
        u = point.x;
        v = point.y;
    }
    std::map<std::string, uintptr_t> ids;
    std::map<uintptr_t, Vector3> positions;
    bool hasCamera = true;
    // Separate from hasCamera: this one is handed out through a parameter while the call itself
    // still succeeds, so a test can switch the camera to inactive without taking it away.
    bool cameraActive = true;
};

class FakeEconomy final : public IPlaysetEconomy {
public:
    UnlockView FindUnlock(const StringToken& id) const override {
        UnlockView view;
        view.unlocked = false;
        // With the starting balance of 10, "Swing" at 30 is out of reach and everything else at 5
        // can be bought, which gives the click test both outcomes.
        view.cost = std::string(id.CStr()) == "Swing" ? 30u : 5u;
        return view;
    }
    bool IsNew(const StringToken&) const override { return false; }
    bool TryUnlock(const StringToken& id) override {
        const uint32_t cost = FindUnlock(id).cost;
        // A cost equal to the balance is accepted. Rejecting larger costs first also keeps the
        // unsigned subtraction below from wrapping round.
        if (cost > balance) {
            return false;
        }
        balance -= cost;
        return true;
    }
    uint32_t GetTokenBalance() override { return balance; }
    uint32_t balance = 10;
};

// Writes the buttons' forced actions and the sends the panel makes.
class Forced final : public KRUListener {
public:
    Forced(KRMessageManager* bus, Journal* journal) : KRUListener(bus), m_journal(journal) {
        for (int32_t type : {MsgType::ForceGUIAction, MsgType::OpenGUI, MsgType::CloseGUI,
                             MsgType::BuildNextItemInSlot, MsgType::UpdateExhibitRankUI}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        std::string line = screen_test::TypeName(message->GetTypeId());
        auto* payload = message->IsPropertyMapMessage()
                            ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                            : nullptr;
        if (message->GetTypeId() == MsgType::ForceGUIAction && payload != nullptr) {
            const StringToken none;
            // The forced action's own name replaces the message type name, so these lines start
            // with, for example, "showPlaysetButton", followed by the arguments.
            line = payload->GetValueOrDefault<StringToken>(StringToken("GUIActionToForce"), &none)
                       ->CStr();
            KRIntrusivePointer<KRPropertyVector> args;
            KRPropertyMap::GetObjectRef(*payload, StringToken("GUIActionToForceParameters"), args);
            line += ArgText(args.Get());
        } else if (message->GetTypeId() == MsgType::BuildNextItemInSlot && payload != nullptr) {
            const uint32_t zero = 0;
            // A missing player id is written as -9, which cannot be mistaken for player 0, the one
            // Click sends.
            const int32_t none = -9;
            line +=
                " " +
                std::to_string(*payload->GetValueOrDefault<uint32_t>(StringToken("GUID"), &zero)) +
                " " +
                std::to_string(
                    *payload->GetValueOrDefault<int32_t>(StringToken("PlayerID"), &none));
        }
        m_journal->lines.push_back(line);
    }

private:
    Journal* m_journal;
};

KRIntrusivePointer<KRPropertyVector> ThreeSlots() {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    // Columns are slot name, location proxy and unlockable id. The third row names a proxy the
    // fixture never registers, which makes it the slot without a location.
    const char* rows[][3] = {{"SlotA", "ProxyA", "Swing"},
                             {"SlotB", "ProxyB", "Slide"},
                             {"SlotC", "ProxyMissing", "Rope"}};
    for (const auto& row : rows) {
        KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*entry, StringToken("Name"), StringToken(row[0]));
        KRPropertyMap::SetStringToken(*entry, StringToken("LocationProxyName"),
                                      StringToken(row[1]));
        KRPropertyMap::SetStringToken(*entry, StringToken("UnlockableID"), StringToken(row[2]));
        KRPropertyMap::SetStringToken(*entry, StringToken("TitleLocID"), StringToken("PS_T"));
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(entry.Get()));
    }
    return list;
}

struct PanelFixture {
    PanelFixture() : movie("PlaysetSelection", &journal) {
        directory.movies["PlaysetSelection"] = &movie;
        scene.ids = {{"SlotA", 10}, {"SlotB", 11}, {"SlotC", 12}, {"ProxyA", 20}, {"ProxyB", 21}};
        scene.positions = {{20, Vector3{1.0f, 2.0f, 5.0f}}, {21, Vector3{3.0f, 4.0f, -5.0f}}};
        services.gui = &directory;
        services.scene = &scene;
        services.economy = &economy;
    }
    // A negative value leaves "PlaysetID" out of the payload altogether. The wide signed parameter
    // keeps that marker apart from every valid unsigned index.
    void Click(int64_t playset) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (playset >= 0) {
            KRPropertyMap::SetUnsignedIntValue(*payload, StringToken("PlaysetID"),
                                               static_cast<uint32_t>(playset));
        }
        KRPropertyMap::SetInt(*payload, StringToken("PlayerID"), 0);
        KRIntrusivePointer<KRMessage> message(
            new KRPropertyMapMessage(MsgType::PlaysetButtonClicked, payload.Get()));
        bus.Send(message.Get());
    }
    // Declaration order matters: the journal must exist before the movie that is built with its
    // address, and the bus before the listener, which subscribes in its constructor. Destruction
    // runs in reverse, so the listener goes before both.
    KRMessageManager bus;
    Journal journal;
    RecordingMovie movie;
    MovieDirectory directory;
    FakeScene scene;
    FakeEconomy economy;
    PlaysetPanel::Services services;
    Forced forced{&bus, &journal};
};

TEST(PlaysetPanel, BuildModeShowsAButtonPerSlotThatHasItsLocation) {
    PanelFixture f;
    KRIntrusivePointer<KRPropertyVector> list = ThreeSlots();
    PlaysetPanel panel(&f.bus, f.services, list.Get());
    KRMessage entered(MsgType::BuildModeEntered);
    f.bus.Send(&entered);
    // The repeated message must add nothing: the expected journal holds a single "OpenGUI" and one
    // set of buttons.
    f.bus.Send(&entered);
    // Slot B lies behind the active camera; slot C's location is missing: no button.
    const std::vector<std::string> expected = {
        "OpenGUI",
        "call setTokenCount 10",
        "showPlaysetButton 0,true,,,{id:PS_T},30,true,false,false,Swing",
        "updateLocation 0,1,2",
        "showPlaysetButton 1,true,,,{id:PS_T},5,true,false,true,Slide",
        "updateLocation 1,-2000,-2000"};
    EXPECT_EQ(f.journal.lines, expected);
    // The count covers all three list entries, although only two buttons were sent to the movie.
    EXPECT_EQ(panel.GetButtonCount(), 3u);
    // Without an active camera every position is projected.
    f.journal.lines.clear();
    // SlotB's point (3, 4, -5) was parked at -2000,-2000 while the camera was active; now it comes
    // out as 3,4.
    f.scene.cameraActive = false;
    panel.Update();
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"updateLocation 0,1,2", "updateLocation 1,3,4"}));
    f.journal.lines.clear();
    KRMessage quit(MsgType::BuildModeQuit);
    f.bus.Send(&quit);
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"CloseGUI"}));
    EXPECT_EQ(panel.GetButtonCount(), 0u);
}

TEST(PlaysetPanel, ClicksBuyOnlyWhatTheBalanceCoversAndAlwaysRefresh) {
    PanelFixture f;
    KRIntrusivePointer<KRPropertyVector> list = ThreeSlots();
    PlaysetPanel panel(&f.bus, f.services, list.Get());
    panel.Show();
    // Drops the lines written by showing the panel, leaving only what the clicks produce.
    f.journal.lines.clear();
    f.Click(-1); // no "PlaysetID"
    f.Click(3);  // past the buttons
    f.Click(0);  // 30 tokens, 10 held
    f.Click(1);  // 5 tokens
    const std::vector<std::string> refresh = {"call setTokenCount 10", "UpdateExhibitRankUI"};
    std::vector<std::string> expected;
    // The first three clicks fail for different reasons but leave the same trace: the balance
    // stays at 10, and no build message is sent.
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), refresh.begin(), refresh.end());
    }
    // 11 is SlotB's entity id and 0 the player from the click. The build request comes before the
    // refresh, which already shows 10 - 5 = 5 tokens.
    expected.push_back("BuildNextItemInSlot 11 0");
    expected.push_back("call setTokenCount 5");
    expected.push_back("UpdateExhibitRankUI");
    EXPECT_EQ(f.journal.lines, expected);
}

TEST(PlaysetPanel, WithoutAPlaysetListItNeverShows) {
    PanelFixture f;
    PlaysetPanel panel(&f.bus, f.services, nullptr);
    KRMessage entered(MsgType::BuildModeEntered);
    f.bus.Send(&entered);
    EXPECT_TRUE(f.journal.lines.empty());
}

// Leaving build mode, and the panel's end, close the movie whether the panel showed or not.
TEST(PlaysetPanel, EveryHideClosesTheMovie) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        PanelFixture f;
        KRIntrusivePointer<KRPropertyVector> list = ThreeSlots();
        // Held by pointer so the panel can be destroyed while the fixture is still alive to record
        // what its destructor sends.
        auto panel = std::make_unique<PlaysetPanel>(&f.bus, f.services, list.Get());
        if (shown) {
            panel->Show();
        }
        f.journal.lines.clear();
        KRMessage quit(MsgType::BuildModeQuit);
        f.bus.Send(&quit);
        EXPECT_EQ(f.journal.lines, std::vector<std::string>{"CloseGUI"});
        panel.reset();
        // The second "CloseGUI" comes from destruction, even though leaving build mode has already
        // closed the movie.
        EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"CloseGUI", "CloseGUI"}));
    }
}

} // namespace playset_panel_test
