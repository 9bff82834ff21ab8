/*
 * Checks the listeners around photo mode and camera tracking: the photo slots, the freeze after a
 * photo, the relay from a guid to an entity, and the letterbox. Each test sends messages over a
 * bus and compares what comes out, either movie calls and messages in a journal or requests caught
 * by a small listener. Order matters throughout, since the expected lists hold the whole sequence,
 * and a message that should have no effect is proven by the absence of a line. The freeze tests
 * also drive a clock by hand.
 */
#include "ToolWellTestSupport.h"

#include "StepClock.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/CountedEnterLeaveSwitch.h"
#include "messages/rules/DelayTimer.h"
#include "properties/ScalarPropertyValues.h"
#include "ui/screens/LetterboxOverlay.h"
#include "ui/screens/PhotoRelays.h"
#include "ui/screens/PhotoSlotsListener.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using toolwell_test::SendMap;
using toolwell_test::SendPlain;

// The slots listener gets the address of this album, and the counts are read when a display call
// is made, so a test can change photos between two messages.
class Album final : public IPhotoAlbumCounts {
public:
    int32_t GetPhotoCount() const override { return photos; }
    int32_t GetSlotCount() const override { return 12; }
    int32_t photos = 3;
};

// The counted pointer owns the message and releases it after Send has returned.
void SendFlag(KRMessageManager& bus, int32_t type, bool value) {
    KRIntrusivePointer<KRMessage> message(new BoolMessage(type, value));
    bus.Send(message.Get());
}

// The bus and the directory belong to a base class and the album is declared before the listener,
// so all three exist before the listener is built and outlive it.
class PhotoSlotsTest : public ::testing::Test, protected panel_test::ScreenWorld {
protected:
    PhotoSlotsTest() : ScreenWorld("ToolWellPanel", {}), slots(&bus, &directory, &album) {}
    Album album;
    PhotoSlotsListener slots;
};

// Photo mode is counted: the first enter shows the slots with 3 of 12, the second adds no call,
// and only the second leave hides them. The photo taken inside gives the new count of 4, and the
// failed one opens the dialog while one level is still left. The photos taken before the first
// enter and after the last leave give nothing.
TEST_F(PhotoSlotsTest, NestedPhotoModeShowsTheSlotsUntilTheLastLeave) {
    SendPlain(bus, MsgType::PhotoTaken);
    SendPlain(bus, MsgType::PhotoModeEntered);
    SendPlain(bus, MsgType::PhotoModeEntered);
    album.photos = 4;
    SendPlain(bus, MsgType::PhotoTaken);
    SendPlain(bus, MsgType::PhotoModeExited);
    SendPlain(bus, MsgType::PhotoFailed);
    SendPlain(bus, MsgType::PhotoModeExited);
    SendPlain(bus, MsgType::PhotoTaken);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{
                                 "call loadPhotoSlotsDisplay true,3,12",
                                 "call loadPhotoSlotsDisplay true,4,12",
                                 "call displayPhotoSlotsFullDialog",
                                 "call loadPhotoSlotsDisplay false,4,12",
                             }));
}

// A leave without an enter still sends the call that hides the slots, once for each leave, but
// must not take the count below zero. At -2 the later enter would only reach -1 and the slots
// would stay off.
TEST_F(PhotoSlotsTest, AStrayLeaveTurnsOffAndAProhibitedPauseHidesTheFullAlbum) {
    SendPlain(bus, MsgType::PhotoModeExited);
    SendPlain(bus, MsgType::PhotoModeExited);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"call loadPhotoSlotsDisplay false,3,12",
                                                       "call loadPhotoSlotsDisplay false,3,12"}));
    journal.lines.clear();
    // The count was held at zero: one enter turns the slots on again.
    SendFlag(bus, MsgType::ProhibitPauseMenu, true);
    SendPlain(bus, MsgType::PhotoModeEntered);
    SendPlain(bus, MsgType::PhotoFailed);
    // The first failure came while the pause menu was prohibited and gives no dialog. Lifting the
    // prohibition does not bring that dialog back; the next failure shows one.
    SendFlag(bus, MsgType::ProhibitPauseMenu, false);
    SendPlain(bus, MsgType::PhotoFailed);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"call loadPhotoSlotsDisplay true,3,12",
                                                       "call displayPhotoSlotsFullDialog"}));
}

class FreezeTest : public ::testing::Test, protected panel_test::ScreenWorld {
protected:
    FreezeTest()
        : ScreenWorld("ToolWellPanel", {MsgType::Pause, MsgType::UnPause, MsgType::HideExhibitPlay,
                                        MsgType::ShowExhibitPlay, MsgType::PhotoFreezeEnded}) {}
    // Due callbacks run before the time is written, so whatever a step triggers stands in front of
    // its own number in the journal.
    void At(uint32_t milliseconds) {
        clock.SetRunningTime(milliseconds);
        delays.Update();
        journal.lines.push_back(std::to_string(milliseconds));
    }
    StepClock clock;
    // Takes the address of the clock, which therefore has to be declared first.
    DelayCallbackList delays{&clock};
};

// The end comes between 1200 and 1501, counted from the second photo at 500, so the freeze lasts
// at most 1001 ms. Counted from the first photo it would have ended before 1200, and the empty
// step there shows that the second photo moved it. That photo sends no second Pause, and the quiet
// step at 2000 shows that a single end was pending.
TEST_F(FreezeTest, ASecondPhotoRestartsTheFreeze) {
    PhotoFreezeRelay relay(&bus, &delays);
    At(0);
    SendPlain(bus, MsgType::PhotoTaken);
    At(500);
    SendPlain(bus, MsgType::PhotoTaken);
    EXPECT_TRUE(relay.IsFrozen());
    At(1200);
    At(1501);
    At(2000);
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"0", "Pause", "HideExhibitPlay", "500", "1200", "UnPause",
                                        "PhotoFreezeEnded", "ShowExhibitPlay", "1501", "2000"}));
    EXPECT_FALSE(relay.IsFrozen());
}

// The delay list outlives the relay. An entry left in it would call into a destroyed object at the
// next update.
TEST_F(FreezeTest, DestructionTakesThePendingEndOut) {
    {
        PhotoFreezeRelay relay(&bus, &delays);
        SendPlain(bus, MsgType::PhotoTaken);
        EXPECT_EQ(delays.Count(), 1);
    }
    EXPECT_EQ(delays.Count(), 0);
}

class Entities final : public IPointerEntityLookup {
public:
    Entity* FindByName(const StringToken&) override { return nullptr; }
    // The map keeps the reference; the caller gets a plain pointer that is valid as long as the
    // entry stays.
    Entity* FindByGUID(uint32_t guid) override {
        const auto it = byGuid.find(guid);
        return it != byGuid.end() ? it->second.Get() : nullptr;
    }
    std::map<uint32_t, KRIntrusivePointer<Entity>> byGuid;
};

// Notes the entity of each tracking request. A request that carries no entity is noted as null and
// not passed over, so a relay that sent one for an unknown guid would be noticed. The cast relies
// on these messages carrying a property map.
class TrackingRequests final : public KRUListener {
public:
    explicit TrackingRequests(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::StartAutoTracking, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const KRPropertyValueRef* holder = payload->Get(StringToken("Entity"));
        Entity* const* entity =
            holder != nullptr ? PayloadAs<EntityPointerPropertyValue>(holder->GetValue()) : nullptr;
        seen.push_back(entity != nullptr ? *entity : nullptr);
    }
    std::vector<Entity*> seen;
};

TEST(AutoTrackingRelay, NamesTheEntityOfAKnownGuidOnly) {
    KRMessageManager bus;
    Entities entities;
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    entities.byGuid[9] = KRIntrusivePointer<Entity>(new Entity(map.Get()));
    AutoTrackingRelay relay(&bus, &entities);
    TrackingRequests requests(&bus);
    for (const int32_t guid : {9, 10}) {
        KRIntrusivePointer<KRMessage> message(
            new IntMessage(MsgType::StartAutoTrackingFromGUID, guid));
        bus.Send(message.Get());
    }
    // Guid 9 is known and 10 is not, so exactly one request may have been seen; a null entry for
    // 10 would make the lists differ.
    EXPECT_EQ(requests.seen, std::vector<Entity*>{entities.byGuid[9].Get()});
}

// Writes the GUI messages with the action they force.
class GuiRequests final : public KRUListener {
public:
    explicit GuiRequests(KRMessageManager* bus) : KRUListener(bus) {
        for (const int32_t type : {MsgType::OpenGUI, MsgType::ForceGUIAction, MsgType::CloseGUI}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const auto* gui = dynamic_cast<KRGUIMessage*>(message);
        std::string line = screen_test::TypeName(message->GetTypeId()) + " " +
                           (gui != nullptr ? gui->GetGUIName().CStr() : "?");
        const StringToken none;
        const StringToken* action = gui->GetPayload()->GetValueOrDefault<StringToken>(
            StringToken("GUIActionToForce"), &none);
        // The action is added only when the message carries one, so plain open and close requests
        // end with the name of the GUI.
        if (!action->IsEmpty()) {
            line += std::string(" ") + action->CStr();
        }
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

class LetterboxTest : public ::testing::Test {
protected:
    // The message goes over the bus, so the overlay reacts to it and the listener also notes it.
    // That is why the test's own CloseGUI lines stand among the expected ones.
    void Close(const char* name) {
        KRIntrusivePointer<KRMessage> message(
            new KRGUIMessage(MsgType::CloseGUI, StringToken(name)));
        bus.Send(message.Get());
    }
    KRMessageManager bus;
    LetterboxOverlay overlay{&bus};
    GuiRequests requests{&bus};
};

// The end of tracking only forces closeLetterBox; the overlay counts as open until a CloseGUI with
// its own name arrives. So the next start restarts it without another OpenGUI, and closing
// ToolWellPanel changes nothing, as the action at SettingDeactivated proves. After its own close,
// a further end of tracking gives no line.
TEST_F(LetterboxTest, OpensOnceAndKeepsOpenUntilItsOwnClose) {
    SendPlain(bus, MsgType::SwitchCamera);
    SendPlain(bus, MsgType::AutoTrackingStarted);
    SendPlain(bus, MsgType::AutoTrackingStarted);
    SendPlain(bus, MsgType::AutoTrackingEnded);
    EXPECT_TRUE(overlay.IsOpen());
    SendPlain(bus, MsgType::AutoTrackingStarted);
    Close("ToolWellPanel");
    SendMap(bus, MsgType::SettingDeactivated);
    Close("LetterboxOverlay");
    EXPECT_FALSE(overlay.IsOpen());
    SendPlain(bus, MsgType::AutoTrackingEnded);
    EXPECT_EQ(requests.lines, (std::vector<std::string>{
                                  "OpenGUI LetterboxOverlay",
                                  "ForceGUIAction LetterboxOverlay restartLetterBox",
                                  "ForceGUIAction LetterboxOverlay closeLetterBox",
                                  "ForceGUIAction LetterboxOverlay restartLetterBox",
                                  "CloseGUI ToolWellPanel",
                                  "ForceGUIAction LetterboxOverlay closeLetterBox",
                                  "CloseGUI LetterboxOverlay",
                              }));
}

} // namespace
