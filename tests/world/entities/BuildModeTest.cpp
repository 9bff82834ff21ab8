/*
 * Exercises build mode from message to result: tests describe items, add slots to a fake world,
 * send messages over a real bus and read back which item each slot holds. The world, the item
 * effects and a bus listener append to one shared log, so the order of events from all three can
 * be compared. Sent messages act within the call, while posted and delayed ones wait for Frame,
 * which moves the clock, runs the delay timer and then drains the bus. Many tests clear the log
 * after their setup so that the comparison covers one step only.
 */
#include "messages/EntityMessages.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "messages/rules/DelayTimer.h"
#include "tests/world/entities/BuildDoubles.h"
#include "world/build/BuildModeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

int32_t EntityBuiltId() {
    const StringToken name("EntityBuilt");
    // The registry is one instance for the whole process, so from the second test on the name is
    // already known. Looking it up first keeps the id the same; 0 means the name is not registered
    // yet.
    int32_t id = KRMessageTypeRegistry::Instance().FindIdByName(name);
    if (id == 0) {
        id = KRMessageTypeRegistry::Instance().Register(name);
    }
    return id;
}

// Where a line first appears in the log; the size when it does not.
size_t At(const BuildLog& log, const std::string& line) {
    // A missing line gives log.size(), which is larger than the index of any line present.
    // EXPECT_LT(At(a), At(b)) therefore passes when only b is missing, so a test that needs b must
    // also compare its index with log.size().
    return static_cast<size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

size_t CountOf(const BuildLog& log, const std::string& line) {
    // Whole lines are compared: "SwapInputModes 12 12" does not count under the bare name
    // "SwapInputModes".
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

class BuildModeTest : public ::testing::Test {
protected:
    BuildModeTest()
        : entityBuilt(EntityBuiltId()), world(log), list(&world), callbacks(&clock),
          timer(&bus, &callbacks),
          busLog(&bus, log,
                 {{MsgType::BuildCycledToNothing, "CycledToNothing"},
                  {MsgType::BuildModeQuit, "BuildModeQuit"},
                  {MsgType::SwapInputModes, "SwapInputModes"},
                  {entityBuilt, "EntityBuilt"},
                  {MsgType::SpawnChildBuildItems, "SpawnChildBuildItems"},
                  {MsgType::SendDelayedMessage, "SendDelayedMessage"},
                  {MsgType::NavRepChanged, "NavRepChanged"},
                  {MsgType::HidePreviewItemInSlot, "HidePreviewItemInSlot"},
                  {MsgType::ShowPreviewItemInSlot, "ShowPreviewItemInSlot"}}) {
        // Starts away from 0, so that a build time stamped on a slot can be told from the default
        // of 0 that the tests read with.
        clock.Set(10000);
        services.messages = &bus;
        services.world = &world;
        services.descriptions = &world;
        services.list = &list;
        services.store = &records;
        services.clock = &clock;
        // The manager is created from the services, so every pointer above must be set by now.
        manager = std::make_unique<BuildModeManager>(services);
        commands = std::make_unique<BuildSlotCommands>(&bus, &world);
    }

    void Plain(int32_t type) {
        // The message lives on the stack, which works only because Send delivers it before
        // returning.
        KRMessage message(type);
        bus.Send(&message);
    }
    // A property-map message; fill writes its payload.
    void Send(int32_t type, const std::function<void(KRPropertyMap&)>& fill) {
        // The pointer keeps the payload alive until the message has been handled. An empty fill
        // sends a payload without keys, which BuildAllSlots below takes as tier 0.
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        fill(*payload);
        KRPropertyMapMessage message(type, payload.Get());
        bus.Send(&message);
    }
    void ToSlot(int32_t type, Entity* slot) {
        Send(type, [slot](KRPropertyMap& map) {
            KRPropertyMap::SetUnsignedIntValue(map, BuildKeyGuid(), slot->GetGUID());
        });
    }
    void Place(Entity* slot) {
        // This message names the slot by handle in a message class of its own, not by a GUID key
        // in a property map.
        EntityHandleMessage message(MsgType::PlaceBuildItem, world.HandleOf(slot));
        bus.Send(&message);
    }
    void Next(Entity* slot) {
        // A slot refuses another build that comes too soon after its last one, so the clock moves
        // 600 ms first. Tests of the limit itself, or of two builds at one moment, use ToSlot.
        clock.Set(clock.GetRunningMilliseconds() + 600);
        ToSlot(MsgType::BuildNextItemInSlot, slot);
    }
    // One frame: the delay timer, then what was posted.
    void Frame(uint32_t milliseconds = 600) {
        // The clock has to move before the callbacks compare against it, and the bus comes after
        // them so that a message the timer releases can still go out in this frame.
        clock.Set(clock.GetRunningMilliseconds() + milliseconds);
        callbacks.Update();
        bus.Update();
        world.Flush();
    }
    // A hut with a roof slot for thatch and a sign carried along; each runs effects that
    // log "<event> <item>".
    void AddExhibit(const std::vector<std::string>& events) {
        ItemShape hut = Item("Hut", {"hut"});
        hut.childSlots.push_back(Slot("Roof", {"roof"}, {}, {"Thatch"}));
        hut.buildAttachments.push_back("Sign");
        ItemShape thatch = Item("Thatch", {"roof"});
        ItemShape sign = Item("Sign");
        // For the event "Glow" the effects log "Glow hut", "Glow thatch" and "Glow sign", which
        // shows how far a key travelled: to the item, into its child slot, or to its attachment.
        for (const std::string& event : events) {
            hut.effects.emplace_back(event, event + " hut");
            thatch.effects.emplace_back(event, event + " thatch");
            sign.effects.emplace_back(event, event + " sign");
        }
        world.AddItem(hut);
        world.AddItem(thatch);
        world.AddItem(sign);
    }
    Entity* BaseSlot() { return world.AddSlot(Slot("Base", {"hut"}, {}, {"Hut"})); }

    // The declaration order is the construction order: entityBuilt, the bus, the log and the clock
    // must come before the members that use them. The manager and the commands stand last, so they
    // are destroyed first, while the bus and the world still exist.
    const int32_t entityBuilt;
    KRMessageManager bus;
    BuildLog log;
    FakeBuildWorld world;
    BuildableDescriptionList list;
    FakeBuildRecords records;
    SettableFrameClock clock;
    DelayCallbackList callbacks;
    DelayTimer timer;
    BuildBusLog busLog;
    BuildModeServices services;
    std::unique_ptr<BuildModeManager> manager;
    std::unique_ptr<BuildSlotCommands> commands;
};

// Entries made by message are counted, so two of them need two exits, and the nested one adds no
// line to the log. SwapInputModes logs the new mode, then the one before: "12 -1" on the first
// entry, but "12 12" on the next, because leaving kept the input mode.
TEST_F(BuildModeTest, SwitchesNestEntriesAndOneExitEndsInputModeEntries) {
    Plain(MsgType::BuildModeEntered);
    Plain(MsgType::BuildModeEntered);
    Plain(MsgType::BuildModeExited);
    EXPECT_NE(manager->GetActiveHandler(), nullptr);
    EXPECT_TRUE(manager->GetController().IsInBuildMode());
    Plain(MsgType::BuildModeExited);
    EXPECT_EQ(manager->GetActiveHandler(), nullptr);
    EXPECT_FALSE(manager->GetController().IsInBuildMode());
    // The input mode is kept after leaving.
    EXPECT_EQ(manager->GetActiveInputMode(), kBuildInputMode);

    auto setInputMode = [this](int32_t mode) {
        Send(MsgType::SetInputMode, [mode](KRPropertyMap& map) {
            KRPropertyMap::SetInt(map, StringToken("InputMode"), mode);
        });
    };
    // An input mode other than the build one brings up no handler and logs nothing.
    setInputMode(7);
    EXPECT_EQ(manager->GetActiveHandler(), nullptr);
    // This entry begins with the input mode, and the message after it does not nest: a single exit
    // ends it, unlike the pair above.
    setInputMode(kBuildInputMode);
    Plain(MsgType::BuildModeEntered);
    EXPECT_NE(manager->GetActiveHandler(), nullptr);
    Plain(MsgType::BuildModeExited);
    EXPECT_EQ(manager->GetActiveHandler(), nullptr);
    EXPECT_EQ(log, (BuildLog{"SwapInputModes 12 -1", "BuildModeQuit", "SwapInputModes 12 12",
                             "BuildModeQuit"}));
}

TEST_F(BuildModeTest, DeleteModeLeavesBuildModeFirst) {
    AddExhibit({"OnEnterBuildMode", "OnExitBuildMode", "OnEnterDeleteMode"});
    Entity* built = BaseSlot();
    Place(built);
    // Added after the hut was placed, so exactly one slot is empty when build mode starts and
    // exactly one preview is expected.
    Entity* empty = world.AddSlot(Slot("Spare", {"hut"}));
    log.clear();

    Plain(MsgType::BuildModeEntered);
    // Every build item hears the key, then the empty slot shows its preview.
    EXPECT_LT(At(log, "OnEnterBuildMode hut"), At(log, "ShowPreviewItemInSlot"));
    EXPECT_EQ(CountOf(log, "ShowPreviewItemInSlot"), 1u);
    Entity* preview = world.ItemIn(empty);
    ASSERT_NE(preview, nullptr);
    // Read with a default of false, so a preview that lacks the key fails; the same goes for the
    // next check.
    EXPECT_TRUE(rule_description::ReadBool(*preview, BuildKeyPreviewBuildItem(), false));
    EXPECT_TRUE(rule_description::ReadBool(*preview, StringToken("InBuildMode"), false));
    log.clear();

    Plain(MsgType::DeleteModeEntered);
    // Leaving must be complete before delete mode begins: quit is announced, the preview goes, the
    // exit key runs on the real items, and only then do the input modes swap and the enter key
    // run.
    const size_t quit = At(log, "BuildModeQuit");
    const size_t hide = At(log, "HidePreviewItemInSlot");
    const size_t exitKey = At(log, "OnExitBuildMode hut");
    const size_t swap = At(log, "SwapInputModes 24 12");
    const size_t enterDelete = At(log, "OnEnterDeleteMode hut");
    EXPECT_LT(quit, hide);
    EXPECT_LT(hide, exitKey);
    EXPECT_LT(exitKey, swap);
    EXPECT_LT(swap, enterDelete);
    // The chain above makes enterDelete the largest index, so this one check proves that all five
    // lines are in the log.
    ASSERT_LT(enterDelete, log.size());
    // Only the preview was hidden: the real hut stays.
    EXPECT_EQ(world.ItemIn(empty), nullptr);
    EXPECT_EQ(world.ItemNameIn(built), "Hut");

    // Build mode's own exit now finds nothing to leave; delete mode's exit uses the build key.
    log.clear();
    Plain(MsgType::BuildModeExited);
    EXPECT_TRUE(log.empty());
    Plain(MsgType::DeleteModeExited);
    EXPECT_EQ(CountOf(log, "OnExitBuildMode hut"), 1u);
    EXPECT_EQ(manager->GetActiveHandler(), nullptr);
}

TEST_F(BuildModeTest, OperatorsReachAttachmentsAndOnRequestChildSlots) {
    AddExhibit({"Glow"});
    // A second AddItem under the name "Sign" replaces the first, which leaves the sign as the only
    // item that knows "Shine".
    ItemShape sign = Item("Sign");
    sign.effects = {{"Glow", "Glow sign"}, {"Shine", "Shine sign"}};
    world.AddItem(sign);
    Entity* base = BaseSlot();
    Place(base);
    Entity* empty = world.AddSlot(Slot("Spare", {"hut"}));
    log.clear();
    // A negative recurse leaves the key out, while 0 and 1 write false and true. The first call
    // below shows that without the key the operator does enter child slots.
    auto apply = [this](uint32_t guid, const char* key, int32_t recurse) {
        Send(MsgType::ApplyOperatorRecursivelyToBuildItems, [=](KRPropertyMap& map) {
            KRPropertyMap::SetUnsignedIntValue(map, BuildKeyGuid(), guid);
            KRPropertyMap::SetStringToken(map, StringToken("PropertyKey"), StringToken(key));
            if (recurse >= 0) {
                KRPropertyMap::SetBool(map, StringToken("RecurseToSlots"), recurse != 0);
            }
        });
    };
    apply(base->GetGUID(), "Glow", -1);
    EXPECT_EQ(log, (BuildLog{"Glow hut", "Glow thatch", "Glow sign"}));
    log.clear();
    apply(base->GetGUID(), "Glow", 0);
    EXPECT_EQ(log, (BuildLog{"Glow hut", "Glow sign"}));
    log.clear();
    // The hut has no "Shine": skipped, its attachments still visited.
    apply(base->GetGUID(), "Shine", 1);
    EXPECT_EQ(log, (BuildLog{"Shine sign"}));
    log.clear();
    // An unknown GUID, a GUID of 0 and a slot without an item all end quietly.
    apply(4242, "Glow", 1);
    apply(0, "Glow", 1);
    apply(empty->GetGUID(), "Glow", 1);
    EXPECT_TRUE(log.empty());
}

// The cycle runs A, B, nothing, with the candidates in the order they were added. A refused build
// and a step to nothing both report CycledToNothing, so the slot's item is checked as well as the
// log.
TEST_F(BuildModeTest, NextItemCyclesIsRateLimitedAndShowsThePreviewInBuildMode) {
    world.AddItem(Item("A", {"hut"}));
    ItemShape b = Item("B", {"hut"});
    b.effects = {{"StartSelection", "select B"}};
    world.AddItem(b);
    Entity* slot = world.AddSlot(Slot("S", {"hut"}));
    Next(slot);
    EXPECT_EQ(world.ItemNameIn(slot), "A");
    EXPECT_EQ(rule_description::ReadUnsigned(*slot, BuildKeyLastBuildTime(), 0),
              clock.GetRunningMilliseconds());
    EXPECT_TRUE(rule_description::ReadBool(*slot, BuildKeyInteractionDisabled(), false));
    // Too soon: the item stays and the cycle reports nothing.
    log.clear();
    ToSlot(MsgType::BuildNextItemInSlot, slot);
    EXPECT_EQ(world.ItemNameIn(slot), "A");
    EXPECT_EQ(log, BuildLog{"CycledToNothing"});
    Next(slot);
    EXPECT_EQ(world.ItemNameIn(slot), "B");
    log.clear();
    Next(slot);
    EXPECT_EQ(world.ItemIn(slot), nullptr);
    EXPECT_EQ(CountOf(log, "CycledToNothing"), 1u);
    // The empty position took two steps: the cycle resumes at the second candidate. A
    // selected build runs the new item's selection operator.
    log.clear();
    // The clock has not moved since the slot was emptied, and the build still goes through:
    // emptying a slot does not start a new wait.
    Send(MsgType::BuildNextItemInSlot, [&](KRPropertyMap& map) {
        KRPropertyMap::SetUnsignedIntValue(map, BuildKeyGuid(), slot->GetGUID());
        KRPropertyMap::SetBool(map, StringToken("BuildItemSelected"), true);
    });
    EXPECT_EQ(world.ItemNameIn(slot), "B");
    EXPECT_EQ(CountOf(log, "select B"), 1u);

    // In build mode the empty position shows the preview instead.
    Plain(MsgType::BuildModeEntered);
    // The slot holds B, the last candidate, so this step would leave it empty outside build mode.
    Next(slot);
    Entity* preview = world.ItemIn(slot);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(rule_description::ReadBool(*preview, BuildKeyPreviewBuildItem(), false));
    // The preview's chooser rewrote the position: the next build is the previewed item.
    Next(slot);
    EXPECT_EQ(world.ItemNameIn(slot), "A");
    // Read with a default of true, so the flag has to be present and false; a missing key would
    // fail.
    EXPECT_FALSE(rule_description::ReadBool(*world.ItemIn(slot), BuildKeyPreviewBuildItem(), true));
}

TEST_F(BuildModeTest, MatchingItemReplacesOnlyWhenAllowed) {
    world.AddItem(Item("A", {"hut", "red"}));
    world.AddItem(Item("B", {"hut", "red"}));
    world.AddItem(Item("C", {"hut"}));
    Entity* slot = world.AddSlot(Slot("S", {"hut"}));
    Next(slot);
    ASSERT_EQ(world.ItemNameIn(slot), "A");
    // The success operator logs a line when it runs, which separates a message that built
    // something from one that was ignored.
    auto match = [&](const char* tag, bool replace, Entity* target) {
        Send(MsgType::BuildNextMatchingItem, [&](KRPropertyMap& map) {
            KRPropertyMap::SetEntityHandle(map, StringToken("BuildSlot"), world.HandleOf(target));
            KRPropertyMap::SetStringToken(map, StringToken("MatchingTag"), StringToken(tag));
            KRPropertyMap::SetBool(map, StringToken("AllowReplacement"), replace);
            map.Set(StringToken("SuccessOperator"),
                    OperatorObjectValue::MakeHandle(new LabelLoggingOperator(log, "success")));
        });
    };
    log.clear();
    // The slot already holds an item and replacement is not allowed, so nothing is built and the
    // success operator stays silent.
    match("red", false, slot);
    EXPECT_EQ(world.ItemNameIn(slot), "A");
    EXPECT_TRUE(log.empty());
    // The clock still stands where A was built, so the wait that limits BuildNextItemInSlot does
    // not hold this message back. A carries the tag too, yet the slot moves on to B.
    match("red", true, slot);
    EXPECT_EQ(world.ItemNameIn(slot), "B");
    EXPECT_EQ(CountOf(log, "success"), 1u);
    // No candidate carries the tag: the slot keeps its item.
    match("blue", true, slot);
    EXPECT_EQ(world.ItemNameIn(slot), "B");
    // A named attachment that holds no entity finds no slot; one that does redirects.
    Entity* holder = world.AddSlot(Slot("Holder", {"none"}));
    Entity* other = world.AddSlot(Slot("Other", {"hut"}));
    // Ties the attachment "Mount" of the holder to the other slot. Both messages below name the
    // holder, but only the one with "Mount" finds a slot to build in, and the holder itself stays
    // empty.
    world.entityAttachments[{holder->GetGUID(), "Mount"}] = other->GetGUID();
    for (const char* attachment : {"Missing", "Mount"}) {
        Send(MsgType::BuildSpecificItemInSlot, [&](KRPropertyMap& map) {
            KRPropertyMap::SetEntityHandle(map, StringToken("BuildSlot"), world.HandleOf(holder));
            KRPropertyMap::SetStringToken(map, StringToken("BuildFromAttachment"),
                                          StringToken(attachment));
            map.Set(StringToken("DescriptionResource"), MakeHeldObjectValue(BuildName("C")));
        });
    }
    EXPECT_EQ(world.ItemIn(holder), nullptr);
    EXPECT_EQ(world.ItemNameIn(other), "C");
    // Payloads without the keys the handlers need are ignored.
    for (int32_t type : {MsgType::BuildNextMatchingItem, MsgType::BuildSpecificItemInSlot,
                         MsgType::BuildItemFromThisSequence}) {
        // The payload carries only the slot's GUID: no tag, no description and no sequence, so C
        // must survive all three messages.
        ToSlot(type, other);
    }
    EXPECT_EQ(world.ItemNameIn(other), "C");
}

TEST_F(BuildModeTest, PreviewMessagesTouchOnlyPreviews) {
    ItemShape hut = Item("Hut", {"hut"});
    hut.preview = "HutGhost";
    world.AddItem(hut);
    // The ghost carries no tag, so it is no candidate of the "hut" slots and is reached only
    // through the preview name of the hut.
    world.AddItem(Item("HutGhost"));
    Entity* slot = world.AddSlot(Slot("Base", {"hut"}));
    Entity* built = world.AddSlot(Slot("Built", {"hut"}));
    Next(built);
    ASSERT_EQ(world.ItemNameIn(built), "Hut");

    ToSlot(MsgType::HidePreviewItemInSlot, built);
    EXPECT_EQ(world.ItemNameIn(built), "Hut");
    // The builds before may have settled records already, so the count is compared with its value
    // at this point.
    const int32_t settled = records.settled;
    ToSlot(MsgType::ShowPreviewItemInSlot, built);
    EXPECT_EQ(world.ItemNameIn(built), "Hut");
    EXPECT_EQ(records.settled, settled + 1);
    // Read with a default of 99, so the key must have been written as 0 and not merely be absent.
    EXPECT_EQ(rule_description::ReadUnsigned(*built, BuildKeyRootPreviewGuid(), 99), 0u);

    log.clear();
    ToSlot(MsgType::ShowPreviewItemInSlot, slot);
    EXPECT_EQ(world.ItemNameIn(slot), "HutGhost");
    // A preview is announced to nobody; its record remembers what it stands for, settled.
    EXPECT_EQ(CountOf(log, "EntityBuilt"), 0u);
    // The cast gives null both for a missing record and for one of another type, so the check
    // below covers the two cases.
    auto* record = dynamic_cast<BuildOptionNode*>(records.FindBuildRecord(0, StringToken("Base")));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(BuildText(record->SelectedOption().GetName()), "Hut");
    EXPECT_FALSE(record->IsPreviewRoot());
    ToSlot(MsgType::HidePreviewItemInSlot, slot);
    EXPECT_EQ(world.ItemIn(slot), nullptr);
}

TEST_F(BuildModeTest, TouchesReachTheSlotsItemAndALeftSettingEmptiesTheList) {
    ItemShape a = Item("A", {"hut"});
    a.effects = {{"OnTouchEnded", "touched A"}};
    world.AddItem(a);
    Entity* slot = world.AddSlot(Slot("S", {"hut"}));
    Next(slot);
    auto touch = [&](Entity* entity) {
        Send(MsgType::TouchEnded, [&](KRPropertyMap& map) {
            KRPropertyMap::SetEntityHandle(map, BuildKeyEntityHandle(), world.HandleOf(entity));
        });
    };
    log.clear();
    // The handle must name the slot. The handler looks up the slot's item itself and runs the
    // effect there, so a handle to the item leads nowhere.
    touch(world.ItemIn(slot));
    EXPECT_TRUE(log.empty()) << "the item itself is no slot";
    touch(slot);
    EXPECT_EQ(log, BuildLog{"touched A"});
    // Shows that the list holds something beforehand; otherwise the 0 after the message would
    // prove nothing.
    EXPECT_GT(list.CachedCount(), 0u);
    Plain(MsgType::SettingDeactivated);
    EXPECT_EQ(list.CachedCount(), 0u);
}

TEST_F(BuildModeTest, DeleteFindsTheSlotOfTheNamedItemFirst) {
    world.AddItem(Item("A", {"hut"}));
    Entity* first = world.AddSlot(Slot("One", {"hut"}));
    Entity* second = world.AddSlot(Slot("Two", {"hut"}));
    Next(first);
    Next(second);
    Entity* item = world.ItemIn(first);
    // The payload names two slots at once: the first through its item, the second through its
    // GUID. The item wins, so the second slot must keep its own.
    Send(MsgType::DeleteItemInSlot, [&](KRPropertyMap& map) {
        KRPropertyMap::SetEntityHandle(map, BuildKeyEntityHandle(), world.HandleOf(item));
        KRPropertyMap::SetUnsignedIntValue(map, BuildKeyGuid(), second->GetGUID());
    });
    EXPECT_EQ(world.ItemIn(first), nullptr);
    EXPECT_EQ(world.ItemNameIn(second), "A");
    // Read with a default of 9, so the variation must really have been set back to 0.
    EXPECT_EQ(rule_description::ReadUnsigned(*first, BuildKeyVariation(), 9), 0u);
    EXPECT_EQ(records.forgotten, std::vector<uint32_t>{first->GetGUID()});
    // Without an item handle the GUID alone decides which slot is emptied.
    ToSlot(MsgType::DeleteItemInSlot, second);
    EXPECT_EQ(world.ItemIn(second), nullptr);
}

TEST_F(BuildModeTest, RemovalRunsItsOperatorsThenDetachesAndBuries) {
    AddExhibit({"OnExplicitRemove", "OnRemove"});
    Entity* base = BaseSlot();
    Place(base);
    ASSERT_EQ(world.ItemNameIn(world.ChildSlot(world.ItemIn(base), "Roof")), "Thatch");
    log.clear();
    ToSlot(MsgType::DeleteItemInSlot, base);
    // The explicit key reaches the hut and its attachment but not the child slot, while OnRemove
    // reaches the thatch too. The keys run first, while the hut is still attached; the detaching
    // and the graveyard come last.
    EXPECT_EQ(log, (BuildLog{"OnExplicitRemove hut", "OnExplicitRemove sign", "OnRemove hut",
                             "OnRemove thatch", "OnRemove sign", "NavRepChanged",
                             "detach Hut from Base", "graveyard Hut"}));
    EXPECT_EQ(world.ItemIn(base), nullptr);
}

TEST_F(BuildModeTest, PlaceBuildItemBuildsTheWholeTreeQuietly) {
    AddExhibit({"OnSpawn", "OnExplicitSpawn"});
    // With this script in place a bounce would be possible, as a later test shows, so its absence
    // from the log below is a result of the chained build and not of missing data.
    world.AddRawDescription("Scripts/PlacementBounceController.dsc", new KRPropertyMap());
    Entity* base = BaseSlot();
    Place(base);
    Entity* hut = world.ItemIn(base);
    ASSERT_NE(hut, nullptr);
    EXPECT_EQ(world.ItemNameIn(world.ChildSlot(hut, "Roof")), "Thatch");
    // A chained build neither bounces, schedules, runs keys nor announces.
    EXPECT_EQ(log, (BuildLog{"create Hut", "create Sign", "attach Hut to Base", "create Thatch",
                             "attach Thatch to Roof"}));
    log.clear();
    // A slot that is already filled is left alone, so placing again creates nothing.
    Place(base);
    EXPECT_TRUE(log.empty());
}

TEST_F(BuildModeTest, PlacedItemsScheduleTheirChildren) {
    AddExhibit({"OnSpawn", "OnExplicitSpawn"});
    world.AddRawDescription("Scripts/PlacementBounceController.dsc", new KRPropertyMap());
    Entity* base = BaseSlot();
    // The payload names the slot but no item to build.
    ToSlot(MsgType::BuildSpecificItemInSlot, base);
    EXPECT_EQ(world.ItemIn(base), nullptr) << "no \"DescriptionResource\"";
    Send(MsgType::BuildSpecificItemInSlot, [&](KRPropertyMap& map) {
        KRPropertyMap::SetUnsignedIntValue(map, BuildKeyGuid(), base->GetGUID());
        map.Set(StringToken("DescriptionResource"), MakeHeldObjectValue(BuildName("Hut")));
    });
    Entity* hut = world.ItemIn(base);
    ASSERT_NE(hut, nullptr);
    Entity* roof = world.ChildSlot(hut, "Roof");
    // Undrawn: the children come in the same call, each scheduling its own.
    EXPECT_EQ(world.ItemNameIn(roof), "Thatch");
    // A child slot gets one less than the depth of the slot its parent stands in. The roof's 2
    // means that this base started from 3; in a later test a base of 0 gives -1.
    EXPECT_EQ(rule_description::ReadInt(*roof, BuildKeyMaxDepth(), 0), 2);
    EXPECT_EQ(rule_description::ReadUnsigned(*roof, BuildKeyParentSlotGuid(), 0), base->GetGUID());
    const size_t bounce = At(log, "bounce Hut");
    const size_t start = At(log, "OnExplicitSpawn hut");
    const size_t spawn = At(log, "OnSpawn hut");
    // The children, filled at once, are announced before the hut.
    const size_t built = log.size() - 1 - At(BuildLog(log.rbegin(), log.rend()), "EntityBuilt");
    // Order for the item that was asked for: bounce, start key, OnSpawn, and last its own
    // announcement.
    EXPECT_LT(bounce, start);
    EXPECT_LT(start, spawn);
    EXPECT_LT(At(log, "EntityBuilt"), spawn);
    EXPECT_LT(spawn, built);
    // built was found by searching the log backwards. Had there been no such line, log.size() - 1
    // - log.size() would wrap round to the largest size_t and fail here.
    ASSERT_LT(built, log.size());
    // The thatch came without a start key.
    EXPECT_EQ(CountOf(log, "OnExplicitSpawn thatch"), 0u);
    EXPECT_EQ(CountOf(log, "OnSpawn thatch"), 1u);
}

// Two rules decide when child slots fill: the remaining depth says whether it happens through
// messages at all, and being drawn puts it off by 200 ms instead of doing it in the same call.
TEST_F(BuildModeTest, DepthAndDrawingDecideWhenChildrenFill) {
    ItemShape hut = Item("Hut", {"hut"});
    hut.drawn = true;
    hut.childSlots.push_back(Slot("Roof", {"roof"}, {}, {"Thatch"}));
    world.AddItem(hut);
    world.AddItem(Item("Thatch", {"roof"}));
    Entity* shallow =
        world.AddSlot(Slot("Shallow", {"hut"}, {}, {}, {}, [](IKRPropertyContainer& map) {
            KRPropertyMap::SetInt(map, BuildKeyMaxDepth(), 0);
        }));
    Next(shallow);
    Entity* roof = world.ChildSlot(world.ItemIn(shallow), "Roof");
    // 0 less one is -1, and at that depth no filling is scheduled, neither at once nor delayed.
    // The long frame afterwards makes sure that nothing arrives late.
    EXPECT_EQ(rule_description::ReadInt(*roof, BuildKeyMaxDepth(), 0), -1);
    EXPECT_EQ(CountOf(log, "SendDelayedMessage") + CountOf(log, "SpawnChildBuildItems"), 0u);
    Frame(1000);
    EXPECT_EQ(world.ItemIn(roof), nullptr);

    // Two drawn items within one delay each fill their own slots after 200 ms.
    Entity* left = world.AddSlot(Slot("Left", {"hut"}));
    Entity* right = world.AddSlot(Slot("Right", {"hut"}));
    // Both builds happen at the same clock time, so their delays overlap. Each needs a delayed
    // message of its own, or one roof would stay empty.
    ToSlot(MsgType::BuildNextItemInSlot, left);
    ToSlot(MsgType::BuildNextItemInSlot, right);
    Entity* leftRoof = world.ChildSlot(world.ItemIn(left), "Roof");
    Entity* rightRoof = world.ChildSlot(world.ItemIn(right), "Roof");
    EXPECT_EQ(CountOf(log, "SendDelayedMessage"), 2u);
    // 150 ms is still short of the 200; the next frame brings the total to 210.
    Frame(150);
    EXPECT_EQ(world.ItemIn(leftRoof), nullptr);
    Frame(60);
    EXPECT_EQ(world.ItemNameIn(leftRoof), "Thatch");
    EXPECT_EQ(world.ItemNameIn(rightRoof), "Thatch");
}

TEST_F(BuildModeTest, EntityBuiltNamesEachEntityByItsOwnHandle) {
    AddExhibit({});
    // Both slots are called "Base" and their huts have children with equal names, so a lookup by
    // name alone could announce the first hut's roof again.
    Entity* first = BaseSlot();
    Entity* second = BaseSlot();
    ToSlot(MsgType::BuildNextItemInSlot, first);
    const size_t firstCount = busLog.payloads.size();
    ToSlot(MsgType::BuildNextItemInSlot, second);
    std::vector<uint32_t> announced;
    for (const auto& payload : busLog.payloads) {
        const EntityHandle handle = BuildReadHandle(*payload, BuildKeyEntityHandle());
        // The bus log also keeps payloads of other messages; an entity handle together with a
        // transform picks out the announcements.
        if (handle.GetId() != 0 && rule_description::Has(*payload, BuildKeyTransform())) {
            announced.push_back(static_cast<uint32_t>(handle.GetId()));
        }
    }
    Entity* secondHut = world.ItemIn(second);
    Entity* secondRoof = world.ChildSlot(secondHut, "Roof");
    // The second hut, its roof slot and its sign, not the first hut's same-named children.
    EXPECT_NE(std::find(announced.begin(), announced.end(), secondRoof->GetGUID()),
              announced.end());
    EXPECT_NE(std::find(announced.begin(), announced.end(), secondHut->GetGUID()), announced.end());
    EXPECT_GT(busLog.payloads.size(), firstCount);
    // Announced once and not again by a later step.
    EXPECT_EQ(std::count(announced.begin(), announced.end(), secondRoof->GetGUID()), 1);
}

TEST_F(BuildModeTest, SelfBuildingDataStops) {
    ItemShape tower = Item("Tower", {"tower"});
    // The tower's own slot takes another tower, so this data has no natural end and only the
    // limits stop the building.
    tower.childSlots.push_back(Slot("Top", {"tower"}, {}, {"Tower"}));
    world.AddItem(tower);
    Entity* base = world.AddSlot(Slot("Base", {"tower"}, {}, {"Tower"}));
    Place(base);
    // One tower in the base plus one for each allowed level: 33 with the limit of 32 that the
    // diagnostic names. The diagnostic itself is logged once for the whole build.
    EXPECT_EQ(CountOf(log, "create Tower"), static_cast<size_t>(kMaxBuildNesting) + 1);
    EXPECT_EQ(CountOf(log, "diagnostic build mode: child slots nest deeper than 32 levels; the "
                           "rest stay empty"),
              1u);

    // Message-driven: the depth of the base ends it; whole-exhibit filling stops after 32 passes.
    log.clear();
    Entity* other =
        world.AddSlot(Slot("Other", {"tower"}, {}, {}, {}, [](IKRPropertyContainer& map) {
            // Depth 0 keeps messages from filling the towers' child slots, so only the passes of
            // BuildAllSlots go on building.
            KRPropertyMap::SetInt(map, BuildKeyMaxDepth(), 0);
        }));
    (void)other;
    Send(MsgType::BuildAllSlots, [](KRPropertyMap&) {});
    // 40 frames are more than the 32 passes need, so an empty queue afterwards shows that no
    // further pass was posted.
    for (int32_t frame = 0; frame < 40; ++frame) {
        Frame();
    }
    EXPECT_EQ(bus.GetQueuedCount(), 0u);
    EXPECT_EQ(CountOf(log, "diagnostic build mode: slots still empty after 32 filling passes; "
                           "the data keeps making new ones"),
              1u);
}

TEST_F(BuildModeTest, BuildAllSlotsCyclesTiersThenFillsOnePassPerFrame) {
    ItemShape first = Item("Hut1", {"hut"});
    first.childSlots.push_back(Slot("Roof", {"roof"}));
    // A copy with its own name, so both huts have the same empty roof slot and the cycle can swap
    // one for the other.
    ItemShape second = first;
    second.name = "Hut2";
    ItemShape thatch = Item("Thatch", {"roof"});
    thatch.childSlots.push_back(Slot("Vane", {"vane"}));
    world.AddItem(first);
    world.AddItem(second);
    world.AddItem(thatch);
    world.AddItem(Item("Cock", {"vane"}));
    // Depth 0 leaves every child slot to the passes.
    Entity* base = world.AddSlot(Slot("Base", {"hut"}, {}, {}, {}, [](IKRPropertyContainer& map) {
        KRPropertyMap::SetInt(map, BuildKeyMaxDepth(), 0);
        // Keeps the empty position out of the cycle, so from Hut2 the slot goes back to Hut1.
        KRPropertyMap::SetBool(map, BuildKeyCanCycleToNothing(), false);
    }));
    // Writes the tree as "hut/roof item/vane item" with a dash for an empty level. Each step
    // allows for a missing parent, so it can be called before anything is built.
    auto depthOf = [&]() {
        Entity* hut = world.ItemIn(base);
        Entity* roof = hut != nullptr ? world.ChildSlot(hut, "Roof") : nullptr;
        Entity* roofItem = roof != nullptr ? world.ItemIn(roof) : nullptr;
        Entity* vane = roofItem != nullptr ? world.ChildSlot(roofItem, "Vane") : nullptr;
        return std::string(hut ? world.Label(hut) : "-") + "/" +
               (roofItem ? world.Label(roofItem) : "-") + "/" +
               (vane && world.ItemIn(vane) ? world.Label(world.ItemIn(vane)) : "-");
    };
    // Tier 0: straight to filling, which runs on the next frame.
    Send(MsgType::BuildAllSlots, [](KRPropertyMap&) {});
    EXPECT_EQ(depthOf(), "-/-/-");
    std::vector<std::string> frames;
    // Each pass fills the slots that exist when it runs, and a new item brings the slot for the
    // next pass, so the tree grows by one level per frame. The last two frames show that it then
    // rests.
    for (int32_t frame = 0; frame < 5; ++frame) {
        Frame();
        frames.push_back(depthOf());
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"Hut1/-/-", "Hut1/Thatch/-", "Hut1/Thatch/Cock",
                                                "Hut1/Thatch/Cock", "Hut1/Thatch/Cock"}));
    EXPECT_EQ(bus.GetQueuedCount(), 0u);

    // Tier 2: the first cycle at once, the second on the next frame, then filling.
    clock.Set(clock.GetRunningMilliseconds() + 600);
    Send(MsgType::BuildAllSlots, [](KRPropertyMap& map) {
        KRPropertyMap::SetUnsignedIntValue(map, StringToken("BuildableTier"), 2);
    });
    // The first entry is the state right after the call, so six entries cover the call and five
    // frames. The call turns Hut1 into Hut2 and drops the old roof items; the first frame, 600 ms
    // later and so past the wait, turns it back; the thatch follows in the third frame and the
    // cock in the fourth.
    frames.assign(1, depthOf());
    for (int32_t frame = 0; frame < 5; ++frame) {
        Frame();
        frames.push_back(depthOf());
    }
    // Every occupied slot cycles: the hut and, on the first pass, its roof and vane too.
    EXPECT_EQ(frames, (std::vector<std::string>{"Hut2/-/-", "Hut1/-/-", "Hut1/-/-", "Hut1/Thatch/-",
                                                "Hut1/Thatch/Cock", "Hut1/Thatch/Cock"}));
    EXPECT_EQ(bus.GetQueuedCount(), 0u);
}

} // namespace
