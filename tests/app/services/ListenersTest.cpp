/*
 * Checks the services that act on bus messages: the fullscreen switch, the story state request,
 * the active setting's texts and the play time. The cases build a message manager, fakes for what
 * the service calls, and the service itself, then send messages and look at the fakes or at what a
 * catcher received. Sent messages arrive within the call, while posted ones wait for the manager's
 * Update, so several cases check before and after it. The manager is declared before its listeners
 * and so is destroyed after them.
 */
#include "app/services/FullscreenToggle.h"
#include "app/services/PlayTime.h"
#include "app/services/SettingServices.h"
#include "app/services/SettingTextListener.h"
#include "app/services/StoryStateListener.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes over a newly made message: the reference held here keeps it alive during the delivery and
// lets go on return. A listener that wants the message longer needs a reference of its own, as the
// catcher takes.
void Send(KRMessageManager& manager, KRMessage* message) {
    KRIntrusivePointer<KRMessage> held(message);
    manager.Send(held.Get());
}

// Keeps every message of the types it is told about, posted ones after Update.
class Catcher final : public KRUListener {
public:
    Catcher(KRMessageManager* manager, std::initializer_list<int32_t> types)
        : KRUListener(manager) {
        for (const int32_t type : types) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override { received.emplace_back(message); }
    std::vector<KRIntrusivePointer<KRMessage>> received;
};

// Window and device in one object, so that both write to the same list and the order between them
// can be checked.
class Display final : public IFullscreenWindow, public IFullscreenDevice {
public:
    // Records the call but leaves the windowed flag alone; the flag changes through SetWindowed,
    // so a test that sees it flip knows the toggle set it.
    void SetFullscreen(bool fullscreen, int32_t width, int32_t height) override {
        calls.push_back(std::string(fullscreen ? "window full " : "window windowed ") +
                        std::to_string(width) + "x" + std::to_string(height));
    }
    bool IsWindowed() const override { return windowed; }
    void SetWindowed(bool value) override { windowed = value; }
    int32_t GetWidth() const override { return 1024; }
    int32_t GetHeight() const override { return 768; }
    // Differs from the window's SetFullscreen by its capital S and belongs to the device
    // interface. The result is what a test chose beforehand: false plays a device that is lost in
    // the switch.
    bool SetFullScreen(bool fullscreen) override {
        calls.push_back(fullscreen ? "device full" : "device windowed");
        return deviceComesBack;
    }
    bool windowed = true;
    bool deviceComesBack = true;
    std::vector<std::string> calls;
};

TEST(FullscreenToggle, TwoTogglesRestoreTheModeOfWindowAndDevice) {
    KRMessageManager manager;
    Display display;
    FullscreenToggle toggle(&manager, &display, &display);
    Catcher exits(&manager, {MsgType::ExitApp});
    Send(manager, new KRMessage(MsgType::ToggleFullscreen));
    EXPECT_FALSE(display.windowed);
    Send(manager, new KRMessage(MsgType::ToggleFullscreen));
    EXPECT_TRUE(display.windowed);
    // The window is switched before the device in both directions, and the size passed is the one
    // the display reports.
    EXPECT_EQ(display.calls,
              (std::vector<std::string>{"window full 1024x768", "device full",
                                        "window windowed 1024x768", "device windowed"}));
    EXPECT_TRUE(exits.received.empty());
    EXPECT_FALSE(toggle.HasFailed());
}

TEST(FullscreenToggle, ADeviceThatDoesNotComeBackEndsTheRun) {
    KRMessageManager manager;
    Display display;
    display.deviceComesBack = false;
    FullscreenToggle toggle(&manager, &display, &display);
    Catcher exits(&manager, {MsgType::ExitApp});
    Send(manager, new KRMessage(MsgType::ToggleFullscreen));
    EXPECT_TRUE(toggle.HasFailed());
    EXPECT_EQ(exits.received.size(), 1u);
    // A broken device is not switched again.
    Send(manager, new KRMessage(MsgType::ToggleFullscreen));
    // The two calls are the window's and the device's from the first toggle; the second toggle
    // reaches neither, and asks for no second exit.
    EXPECT_EQ(display.calls.size(), 2u);
    EXPECT_EQ(exits.received.size(), 1u);
}

class Saves final : public ISaveService {
public:
    bool IsReady() override { return ready; }
    bool ready = false;
};

// Gives readable marks instead of failing on a wrong message, so a mismatch prints what was
// lacking: the map or the id in it.
std::string StoryIdOf(const KRMessage* message) {
    const auto* withMap = dynamic_cast<const KRPropertyMapMessage*>(message);
    if (withMap == nullptr || withMap->GetPayload() == nullptr) {
        return "<no map>";
    }
    const StringToken* id =
        KRPropertyMap::FindValue<StringToken>(*withMap->GetPayload(), StringToken("StoryID"));
    return id != nullptr ? id->CStr() : "<no id>";
}

TEST(StoryStateListener, RequestsTheStoryStateOnceAfterASaveOrEnteringThePark) {
    KRMessageManager manager;
    Saves saves;
    StoryStateListener listener(&manager, &saves);
    Catcher requests(&manager, {MsgType::GoToStoryState});
    EXPECT_EQ(listener.GetState(), 4);

    // Not ready: the save is prepared, nothing is requested yet.
    Send(manager, new StringTokenMessage(MsgType::PrepareSaveData, StringToken("Chapter1")));
    // Without this update the empty list below would prove nothing, since a posted request would
    // still be waiting.
    manager.Update();
    EXPECT_EQ(listener.GetState(), 3);
    EXPECT_TRUE(requests.received.empty());

    Send(manager, new KRMessage(MsgType::EnterZoo));
    EXPECT_TRUE(requests.received.empty()); // posted, not sent
    manager.Update();
    // Entering the park releases the request held back above, with the id from the prepared save,
    // and the state goes from 3 to 2. From there a second entry requests nothing.
    ASSERT_EQ(requests.received.size(), 1u);
    EXPECT_EQ(StoryIdOf(requests.received[0].Get()), "Chapter1");
    EXPECT_EQ(listener.GetState(), 2);

    Send(manager, new KRMessage(MsgType::EnterZoo));
    manager.Update();
    EXPECT_EQ(requests.received.size(), 1u);
}

TEST(StoryStateListener, AReadySaveServiceRequestsAtOnce) {
    KRMessageManager manager;
    Saves saves;
    saves.ready = true;
    StoryStateListener listener(&manager, &saves);
    Catcher requests(&manager, {MsgType::GoToStoryState});
    // No EnterZoo is needed here: a ready service lets the prepared save itself lead to the
    // request, which is still posted and so needs the update.
    Send(manager, new StringTokenMessage(MsgType::PrepareSaveData, StringToken("Zoo")));
    manager.Update();
    ASSERT_EQ(requests.received.size(), 1u);
    EXPECT_EQ(StoryIdOf(requests.received[0].Get()), "Zoo");
    // A second prepared save moves back to 3 and requests once more.
    Send(manager, new StringTokenMessage(MsgType::PrepareSaveData, StringToken("Zoo2")));
    manager.Update();
    ASSERT_EQ(requests.received.size(), 2u);
    EXPECT_EQ(StoryIdOf(requests.received[1].Get()), "Zoo2");
}

// Has no content, because the listener's work is checked by the object's identity alone.
class TextTable final : public KRURefCounted {};

// Shared by the text and the play time cases; a test changes its fields between messages to play a
// change of setting.
class Setting final : public IActiveSettingData {
public:
    StringToken GetAnimalFamily() override { return family; }
    KRIntrusivePointer<KRURefCounted> GetLocalizedTextResource() override { return texts; }
    StringToken family;
    KRIntrusivePointer<KRURefCounted> texts;
};

class GuiTexts final : public IGuiTextService {
public:
    // Keeps plain pointers without a reference. A table added twice would stand here twice, so the
    // comparisons with a one-element list also catch a double add.
    void AddTextResource(KRURefCounted* resource) override { live.push_back(resource); }
    void RemoveTextResource(KRURefCounted* resource) override {
        std::erase(live, resource);
        ++removed;
    }
    std::vector<KRURefCounted*> live;
    int removed = 0;
};

TEST(SettingTextListener, KeepsTheActiveSettingsTextsWhileItIsActive) {
    KRMessageManager manager;
    GuiTexts texts;
    Setting setting;
    SettingTextListener listener(&manager, &texts, &setting);

    Send(manager, new KRMessage(MsgType::SettingActivated)); // no table: nothing changes
    EXPECT_TRUE(texts.live.empty());

    KRIntrusivePointer<KRURefCounted> first(new TextTable());
    setting.texts = first;
    Send(manager, new KRMessage(MsgType::SettingActivated));
    EXPECT_EQ(texts.live, std::vector<KRURefCounted*>{first.Get()});
    KRIntrusivePointer<KRURefCounted> second(new TextTable());
    setting.texts = second;
    // Activated again with no deactivation between: the listener has to take the first table out
    // before adding the second, or both would be live.
    Send(manager, new KRMessage(MsgType::SettingActivated));
    EXPECT_EQ(texts.live, std::vector<KRURefCounted*>{second.Get()});

    Send(manager, new KRMessage(MsgType::SettingDeactivated));
    EXPECT_TRUE(texts.live.empty());
    EXPECT_EQ(listener.GetHeldResource(), nullptr);
    Send(manager, new KRMessage(MsgType::SettingDeactivated));
    // One removal for the replaced table and one for the first deactivation; the repeated
    // deactivation has nothing left to remove.
    EXPECT_EQ(texts.removed, 2);
}

// Stands still until a test moves it, which makes the times below exact. It starts at 1000 rather
// than 0, so a tracker that took the clock's reading for elapsed time would be 1000 off.
class Clock final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return now; }
    uint32_t now = 1000;
};

// A save may hold times near or past 2^31 ms (the words are unsigned): they go on counting and
// wrap as the saved words do.
TEST(PlayTimeTracker, TimesPastTheSignedRangeKeepCounting) {
    KRMessageManager manager;
    Clock clock;
    Setting setting;
    KRIntrusivePointer<KRPropertyMap> save(new KRPropertyMap());
    // This is 16 below 2^31, so the 100 ms played later cross the signed limit: 0x7FFFFFF0 + 0x64
    // = 0x80000054. The total and the family start from the same value and must end on the same
    // one.
    KRPropertyMap::SetUnsignedIntValue(*save, StringToken("TimeInMs"), 0x7FFFFFF0u);
    KRIntrusivePointer<KRPropertyVector> families(new KRPropertyVector());
    KRIntrusivePointer<KRPropertyMap> zebras(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*zebras, StringToken("AnimalFamily"), StringToken("Zebras"));
    KRPropertyMap::SetUnsignedIntValue(*zebras, StringToken("TimeInMs"), 0x7FFFFFF0u);
    families->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(zebras.Get()));
    KRPropertyMap::SetObject(*save, StringToken("FamilyPlayTimes"), families.Get());

    PlayTimeTracker tracker(&manager, &clock, &setting);
    tracker.LoadFrom(*save, 8);
    setting.family = StringToken("Zebras");
    Send(manager, new KRMessage(MsgType::SettingActivated));
    clock.now += 100;
    Send(manager, new KRMessage(MsgType::SettingDeactivated));
    KRIntrusivePointer<KRPropertyMap> again(new KRPropertyMap());
    tracker.SaveTo(*again);
    const uint32_t* total = KRPropertyMap::FindValue<uint32_t>(*again, StringToken("TimeInMs"));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(*total, 0x80000054u);
    ASSERT_EQ(tracker.GetFamilyRecords().size(), 1u);
    // The cast compares the record's bits as the unsigned word that a save holds.
    EXPECT_EQ(static_cast<uint32_t>(tracker.GetFamilyRecords()[0].milliseconds), 0x80000054u);
}

TEST(PlayTimeTracker, CountsTotalAndPerFamilyTimeAcrossSettingsAndSaves) {
    KRMessageManager manager;
    Clock clock;
    Setting setting;
    PlayTimeTracker tracker(&manager, &clock, &setting);
    clock.now = 4000;
    EXPECT_EQ(tracker.TotalPlayTime(), 3000);
    // Before a setting is activated, the family time also runs from the tracker's creation at
    // 1000.
    EXPECT_EQ(tracker.CurrentFamilyTime(), 3000);

    setting.family = StringToken("Zebras");
    Send(manager, new KRMessage(MsgType::SettingActivated));
    clock.now = 9000;
    // Activation restarted the family's time at 4000, so 9000 gives 5000, without the 3000 from
    // before.
    EXPECT_EQ(tracker.CurrentFamilyTime(), 5000);
    Send(manager, new KRMessage(MsgType::SettingDeactivated));

    setting.family = StringToken("Cats");
    Send(manager, new KRMessage(MsgType::SettingActivated));
    clock.now = 11000;
    Send(manager, new KRMessage(MsgType::SettingDeactivated));
    setting.family = StringToken();
    Send(manager, new KRMessage(MsgType::SettingActivated)); // a setting without a family
    clock.now = 12000;
    Send(manager, new KRMessage(MsgType::SettingDeactivated));

    KRIntrusivePointer<KRPropertyMap> save(new KRPropertyMap());
    tracker.SaveTo(*save);
    // The sum is 3000 before the first setting, 5000 for Zebras, 2000 for Cats and 1000 without a
    // family. That last second counts in the total but makes no record. Read after SaveTo, it also
    // shows that saving does not add the running time twice.
    EXPECT_EQ(tracker.TotalPlayTime(), 11000);
    ASSERT_EQ(tracker.GetFamilyRecords().size(), 2u);
    // Cats comes first although Zebras was played first; the loaded tracker below must keep this
    // order.
    EXPECT_STREQ(tracker.GetFamilyRecords()[0].family.CStr(), "Cats");
    EXPECT_EQ(tracker.GetFamilyRecords()[0].milliseconds, 2000);
    EXPECT_EQ(tracker.GetFamilyRecords()[1].milliseconds, 5000);

    // A fresh tracker picks the times up from the save.
    clock.now = 50000;
    // Created at 50000, long after the save at 12000: the time between the two must not count as
    // played.
    PlayTimeTracker loaded(&manager, &clock, &setting);
    loaded.LoadFrom(*save, 8);
    EXPECT_EQ(loaded.TotalPlayTime(), 11000);
    ASSERT_EQ(loaded.GetFamilyRecords().size(), 2u);
    EXPECT_STREQ(loaded.GetFamilyRecords()[1].family.CStr(), "Zebras");
    EXPECT_EQ(loaded.GetFamilyRecords()[1].milliseconds, 5000);
    setting.family = StringToken("Zebras");
    Send(manager, new KRMessage(MsgType::SettingActivated));
    clock.now = 51000;
    // The 5000 from the save plus the 1000 since activation.
    EXPECT_EQ(loaded.CurrentFamilyTime(), 6000);

    // Too small a save only restarts the stamps.
    PlayTimeTracker empty(&manager, &clock, &setting);
    // The same map that loaded above with 8 is ignored with 4, so neither its total nor its
    // records come through.
    empty.LoadFrom(*save, 4);
    EXPECT_EQ(empty.TotalPlayTime(), 0);
    EXPECT_TRUE(empty.GetFamilyRecords().empty());
}

} // namespace
