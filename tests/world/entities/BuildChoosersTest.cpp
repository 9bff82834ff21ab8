/*
 * Covers how a build slot picks its next item and which conditions decide whether it may. A
 * description list filters the world's items by the slot's tags, sorts them and caches them. The
 * choosers walk that list or follow a set, a fixed sequence or a stored build record, and several
 * of them leave a position on the slot for the next call. Because state lives on the slot, the
 * order of calls within a test matters. The later tests cover slot conditions and a predicate that
 * reads the same position without moving it.
 */
#include "world/build/BuildChoosers.h"
#include "tests/world/entities/BuildDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The fallback of 9999 tells a slot without a stored position from one whose position is 0.
uint32_t VariationOf(Entity* slot) {
    return rule_description::ReadUnsigned(*slot, BuildKeyVariation(), 9999);
}

class BuildChooserTest : public ::testing::Test {
protected:
    // World and list are built from the members before them, so log, world and list must stay
    // declared in this order.
    BuildChooserTest() : world(log), list(&world) {}

    // A priority of -99 means that none is given, which leaves the list to apply its default of 1.
    void AddTagged(const std::string& name, std::vector<std::string> tags, int32_t priority = -99) {
        ItemShape shape;
        shape.name = name;
        shape.tags = std::move(tags);
        if (priority != -99) {
            shape.priority = priority;
            shape.hasPriority = true;
        }
        world.AddItem(shape);
    }
    // Asks the list the way a chooser does, with the building point read from the slot. The
    // candidates are borrowed from the list, so their names are copied out.
    std::vector<std::string> Candidates(Entity* slot) {
        std::vector<const BuildCandidate*> out;
        KRIntrusivePointer<IKRPropertyContainer> point =
            rule_description::ReadMap(*slot, BuildKeyBuildingPoint());
        list.Get(point.Get(), out);
        std::vector<std::string> names;
        for (const BuildCandidate* candidate : out) {
            names.push_back(BuildText(candidate->nameToken));
        }
        return names;
    }
    // Repeated choices on one slot; the position stored by one call decides what the next one
    // returns.
    std::vector<std::string> Run(IBuildItemChooser& chooser, Entity* slot, int32_t times) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < times; ++i) {
            out.push_back(BuildText(chooser.Choose(*slot)));
        }
        return out;
    }

    BuildLog log;
    FakeBuildWorld world;
    BuildableDescriptionList list;
};

TEST_F(BuildChooserTest, CandidatesAreFilteredByTagsAndSortedByPriorityThenName) {
    AddTagged("Zebra", {"fence"});
    AddTagged("aardvark", {"fence"});
    AddTagged("Apple", {"fence"});
    AddTagged("Early", {"fence"}, 0);
    AddTagged("Late", {"fence"}, 5);
    AddTagged("Spiky", {"fence", "thorn"});
    AddTagged("Roof", {"roof"});
    world.AddItem(Item("Untagged"));
    Entity* slot = world.AddSlot(Slot("Gate", {"fence"}, {"thorn"}));
    // Priority 0 before the default 1; equal priorities in UTF-16 order (capitals first);
    // a tag both allowed and prohibited keeps the description out.
    EXPECT_EQ(Candidates(slot),
              (std::vector<std::string>{"Early", "Apple", "Zebra", "aardvark", "Late"}));
    Entity* bare = world.AddSlot(Slot("Bare"));
    EXPECT_TRUE(Candidates(bare).empty());
    // Filled once, then answered from the cache until invalidated.
    EXPECT_EQ(world.listed, 1);
    // Seven of the eight items are cached, as the one without tags cannot match a slot.
    EXPECT_EQ(list.CachedCount(), 7u);
    list.Invalidate();
    EXPECT_EQ(list.CachedCount(), 0u);
    Candidates(slot);
    EXPECT_EQ(world.listed, 2);
}

// The empty position is an extra turn after the last candidate that chooses nothing. It takes both
// the slot's permission and the chooser's flag.
TEST_F(BuildChooserTest, CyclerRunsThroughTheCandidatesAndTheEmptyPosition) {
    AddTagged("A", {"t"});
    AddTagged("B", {"t"});
    AddTagged("C", {"t"});
    struct Row {
        const char* what;
        bool honour;
        bool slotCycles;
        std::vector<std::string> expected;
    };
    // In the first row the cycle goes on with B after the empty turn, so A appears in the first
    // round alone. In the other rows the position wraps from C straight to A.
    const Row rows[] = {
        {"empty position", true, true, {"A", "B", "C", "", "B", "C", "", "B"}},
        {"slot refuses it", true, false, {"A", "B", "C", "A", "B", "C", "A", "B"}},
        {"chooser ignores it", false, true, {"A", "B", "C", "A", "B", "C", "A", "B"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const bool cycles = row.slotCycles;
        // A new slot per row starts without a stored position, so the rows do not influence one
        // another.
        Entity* slot =
            world.AddSlot(Slot("S", {"t"}, {}, {}, {}, [cycles](IKRPropertyContainer& map) {
                KRPropertyMap::SetBool(map, BuildKeyCanCycleToNothing(), cycles);
            }));
        VariationCycler cycler(&list, 1, row.honour);
        EXPECT_EQ(Run(cycler, slot, 8), row.expected);
    }
}

// The stored position comes from outside the cycler and may not fit the present candidates, so the
// cycler has to cope with values that are out of range.
TEST_F(BuildChooserTest, CyclerEdges) {
    AddTagged("A", {"t"});
    AddTagged("B", {"t"});
    VariationCycler cycler(&list, 1, true);
    // A stored position beyond the candidates (another setting had more) restarts at 0.
    Entity* slot = world.AddSlot(Slot("S", {"t"}));
    KRPropertyMap::SetUnsignedIntValue(*slot, BuildKeyVariation(), 7);
    EXPECT_EQ(BuildText(cycler.Choose(*slot)), "A");
    // A is index 0, and the offset of 1 is added when the position is stored, so the next call
    // would take B.
    EXPECT_EQ(VariationOf(slot), 1u);
    // No candidates: nothing, and the position is left alone.
    Entity* none = world.AddSlot(Slot("N", {"other"}));
    KRPropertyMap::SetUnsignedIntValue(*none, BuildKeyVariation(), 5);
    EXPECT_EQ(BuildText(cycler.Choose(*none)), "");
    EXPECT_EQ(VariationOf(none), 5u);
    // A tag no candidate carries: one full turn, then nothing.
    Entity* tagged = world.AddSlot(Slot("T", {"t"}, {}, {}, {}, [](IKRPropertyContainer& map) {
        KRPropertyMap::SetBool(map, BuildKeyCanCycleToNothing(), false);
    }));
    TaggedVariationCycler missing(&list, 1, true, StringToken("absent"));
    EXPECT_EQ(BuildText(missing.Choose(*tagged)), "");
    AddTagged("Z", {"t", "special"});
    // The list is already cached, so Z would stay unseen without this.
    list.Invalidate();
    TaggedVariationCycler special(&list, 1, true, StringToken("special"));
    EXPECT_EQ(BuildText(special.Choose(*tagged)), "Z");
    // The candidates are now A, B and Z. The second search starts behind Z, wraps round past A and
    // B, which lack the tag, and arrives at Z again.
    EXPECT_EQ(BuildText(special.Choose(*tagged)), "Z");
}

// The set is looked up on the slot under the key given to the chooser. The last argument decides
// what a slot without that set gets.
TEST_F(BuildChooserTest, SetChooserTakesTheFirstEntryOrFallsBack) {
    AddTagged("A", {"t"});
    AddTagged("B", {"t"});
    Entity* slot = world.AddSlot(Slot("S", {"t"}, {}, {"b", "a"}));
    DescriptionSetChooser defaults(&world, BuildKeyDefaultSet(), 1, &list, false);
    // The entry's description gives the name; its place among the candidates plus the offset
    // becomes the position.
    EXPECT_EQ(BuildText(defaults.Choose(*slot)), "B");
    // B is index 1 among the candidates, plus the offset of 1.
    EXPECT_EQ(VariationOf(slot), 2u);

    // An entry no description answers chooses nothing and leaves the position alone.
    Entity* unknown = world.AddSlot(Slot("U", {"t"}, {}, {"Nowhere"}));
    KRPropertyMap::SetUnsignedIntValue(*unknown, BuildKeyVariation(), 4);
    EXPECT_EQ(BuildText(defaults.Choose(*unknown)), "");
    EXPECT_EQ(VariationOf(unknown), 4u);

    // Without the set: the first candidate with fallback, nothing without.
    Entity* plain = world.AddSlot(Slot("P", {"t"}));
    EXPECT_EQ(BuildText(defaults.Choose(*plain)), "");
    DescriptionSetChooser previews(&world, BuildKeyPreviewSet(), 0, &list, true);
    EXPECT_EQ(BuildText(previews.Choose(*plain)), "A");
    // Index 0 plus offset 0 was really written; a slot left untouched would read as 9999.
    EXPECT_EQ(VariationOf(plain), 0u);
}

// The remembering chooser owns an inner chooser and asks it if no record exists for the slot. A
// record takes precedence even when it says that nothing was chosen.
TEST_F(BuildChooserTest, RememberingChooserFollowsTheBuildRecord) {
    AddTagged("A", {"t"});
    AddTagged("B", {"t"});
    FakeBuildRecords records;
    RememberingChooser chooser(
        &list,
        std::make_unique<DescriptionSetChooser>(&world, BuildKeyDefaultSet(), 1, &list, false),
        &records);
    Entity* slot = world.AddSlot(Slot("Roof", {"t"}, {}, {"A"}));
    // No record: the set's choice.
    EXPECT_EQ(BuildText(chooser.Choose(*slot)), "A");

    BuildOptionRequest request;
    // The record is found by the slot's name, so this must be the same as the name given to Slot
    // above.
    request.parentName = StringToken("Roof");
    request.entityId = slot->GetGUID();
    request.optionName = BuildName("B");
    KRIntrusivePointer<BuildOptionNode> chosen(new BuildOptionNode(request));
    records.StoreBuildRecord(*chosen);
    EXPECT_EQ(BuildText(chooser.Choose(*slot)), "B");
    // The remembered item also moves the position, to index 1 plus 1, so later cycling goes on
    // from B.
    EXPECT_EQ(VariationOf(slot), 2u);

    // A record that chose nothing keeps the slot empty although it has a default set.
    records.list.Clear();
    request.optionName = UnicodeStringToken();
    KRIntrusivePointer<BuildOptionNode> empty(new BuildOptionNode(request));
    empty->ResetSelection();
    records.StoreBuildRecord(*empty);
    // Makes sure the stored record still has its negative selection, which marks a choice of
    // nothing. Otherwise the empty result below could have another cause.
    ASSERT_LT(dynamic_cast<BuildOptionNode*>(records.FindBuildRecord(0, StringToken("Roof")))
                  ->GetSelected(),
              0);
    EXPECT_EQ(BuildText(chooser.Choose(*slot)), "");
}

// Two names are in play: the slot stores the item that will be built, while the caller gets the
// preview to show in its place.
TEST_F(BuildChooserTest, ResourceChooserKeepsTheChoiceAndShowsItsPreview) {
    ItemShape hut = Item("Hut", {"t"});
    hut.preview = "HutGhost";
    world.AddItem(hut);
    AddTagged("Shed", {"t"});
    world.AddItem(Item("HutGhost"));
    // The fifth argument fills the preview set, which the inner chooser reads; the fourth would be
    // the default set.
    Entity* slot = world.AddSlot(Slot("S", {"t"}, {}, {}, {"Hut"}));
    DescriptionResourceChooser chooser(&world, std::make_unique<DescriptionSetChooser>(
                                                   &world, BuildKeyPreviewSet(), 0, &list, true));
    EXPECT_EQ(BuildText(chooser.Choose(*slot)), "HutGhost");
    EXPECT_EQ(BuildText(BuildReadName(*slot, BuildKeyBuildItemResource())), "Hut");
    // Without a preview description the name itself.
    Entity* shed = world.AddSlot(Slot("S2", {"t"}, {}, {}, {"Shed"}));
    EXPECT_EQ(BuildText(chooser.Choose(*shed)), "Shed");
}

// The current item is read from the description name of the entity standing on the slot. The
// sequence ends with nothing after its last entry and does not wrap; an item that is not part of
// it starts again at the first entry.
TEST_F(BuildChooserTest, SequenceChooserStepsAfterTheCurrentItem) {
    world.AddItem(Item("A"));
    world.AddItem(Item("B"));
    world.AddItem(Item("Other"));
    Entity* slot = world.AddSlot(Slot("S", {"t"}));
    SequenceChooser chooser(&world, {BuildName("A"), BuildName("B")});
    EXPECT_EQ(BuildText(chooser.Choose(*slot)), "A");
    struct Row {
        const char* current;
        const char* expected;
    };
    for (const Row& row : {Row{"A", "B"}, Row{"B", ""}, Row{"Other", "A"}}) {
        KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*instance, BuildKeyDescriptionName(),
                                        BuildName(row.current).GetString());
        KRPropertyMap::SetEntityHandle(*slot, BuildKeySpawnedEntity(),
                                       world.CreateEntity(*instance));
        EXPECT_EQ(BuildText(chooser.Choose(*slot)), row.expected) << row.current;
    }
    SequenceChooser empty(&world, {});
    // The slot still holds "Other" here, which would lead to the first entry, and an empty
    // sequence has none.
    EXPECT_EQ(BuildText(empty.Choose(*slot)), "");
}

TEST_F(BuildChooserTest, SlotTests) {
    ItemShape tagged = Item("Tagged", {"roof"});
    world.AddItem(tagged);
    world.AddItem(Item("Plain"));
    Entity* slot = world.AddSlot(Slot("S", {"roof"}));
    EmptySlotTest empty(&world);
    PreviewItemTest preview(&world);
    // The final false turns the test round: it passes if the building does not carry the tag. An
    // empty slot passes as well, as the check below shows.
    BuildingTagTest notRoofed(&world, BuildKeySpawnedEntity(), StringToken("roof"), false);
    EXPECT_TRUE(empty.Test(*slot));
    EXPECT_FALSE(preview.Test(*slot));
    EXPECT_TRUE(notRoofed.Test(*slot));

    // Puts an entity on the slot in place of the one before. The entity carries just a name and
    // the preview flag; its tags are found through the description of that name.
    auto place = [&](const char* name, bool isPreview) {
        KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*instance, BuildKeyDescriptionName(),
                                        BuildName(name).GetString());
        KRPropertyMap::SetBool(*instance, BuildKeyPreviewBuildItem(), isPreview);
        KRPropertyMap::SetEntityHandle(*slot, BuildKeySpawnedEntity(),
                                       world.CreateEntity(*instance));
    };
    place("Tagged", true);
    EXPECT_FALSE(empty.Test(*slot));
    EXPECT_TRUE(preview.Test(*slot));
    EXPECT_FALSE(notRoofed.Test(*slot));
    place("Plain", false);
    EXPECT_FALSE(preview.Test(*slot));
    EXPECT_TRUE(notRoofed.Test(*slot));

    SettableFrameClock clock;
    MinBuildDelayTest delay(&clock);
    struct Row {
        uint32_t last;
        int32_t delay; // -1: absent
        uint32_t now;
        bool expected;
    };
    // Without a delay on the slot 500 applies, and the time must be exceeded: 500 fails and 501
    // passes. The rows fit now - last > delay in 32-bit unsigned arithmetic. From 0xFFFFFF00 to
    // 0x100 is 512, which passes, and to 0xFFFFFF10 is 16, which fails. Comparing now with the
    // wrapped sum 0xF4 would wrongly pass that last one.
    const Row rows[] = {
        {0, -1, 500, false},
        {0, -1, 501, true},
        {1000, 100, 1100, false},
        {1000, 100, 1101, true},
        // The sum wraps in 32 bits, as the stored times do.
        {0xFFFFFF00u, -1, 10, false},
        {0xFFFFFF00u, -1, 0x100, true},
        // Built just before the wrap: the delay still holds before it and ends after it.
        {0xFFFFFF00u, -1, 0xFFFFFF10u, false},
        {0xFFFFF000u, -1, 0x10, true},
        {0xFFFFF000u, 100, 0xFFFFF065u, true},
    };
    for (const Row& row : rows) {
        KRPropertyMap::SetUnsignedIntValue(*slot, BuildKeyLastBuildTime(), row.last);
        if (row.delay >= 0) {
            KRPropertyMap::SetUnsignedIntValue(*slot, BuildKeyMinBuildDelay(),
                                               static_cast<uint32_t>(row.delay));
        } else {
            // The slot is shared by the rows, so a delay of 100 from an earlier row would
            // otherwise still apply.
            slot->Remove(BuildKeyMinBuildDelay());
        }
        clock.Set(row.now);
        EXPECT_EQ(delay.Test(*slot), row.expected) << row.last << " " << row.now;
    }
}

// The predicate asks whether the candidate at the slot's stored position has a tag. A slot without
// a position counts as being at 0.
TEST_F(BuildChooserTest, BuildingPointPredicateAsksTheSlotsCurrentPosition) {
    AddTagged("Fence", {"wall"});
    AddTagged("Hedge", {"wall", "green"});
    BuildingPointPredicate predicate(&list);
    Entity* slot = world.AddSlot(Slot("S", {"wall"}));
    EXPECT_TRUE(predicate.Evaluate(*slot, StringToken("wall"), nullptr));
    // Position 0 is the fence, which is not green.
    EXPECT_FALSE(predicate.Evaluate(*slot, StringToken("green"), nullptr));
    KRPropertyMap::SetUnsignedIntValue(*slot, BuildKeyVariation(), 1);
    EXPECT_TRUE(predicate.Evaluate(*slot, StringToken("green"), nullptr));
    // Asking must not advance the position as a cycler would, or a rule check would change what is
    // built next.
    EXPECT_EQ(VariationOf(slot), 1u);

    KRIntrusivePointer<KRPropertyMap> plain(new KRPropertyMap());
    // A container without a building point has no candidates, so the answer is false and not an
    // error.
    EXPECT_FALSE(predicate.Evaluate(*plain, StringToken("wall"), nullptr));
    EmptySlotTest empty(&world);
    world.AddItem(Item("Thing"));
    KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*instance, BuildKeyDescriptionName(),
                                    BuildName("Thing").GetString());
    KRPropertyMap::SetEntityHandle(*slot, BuildKeySpawnedEntity(), world.CreateEntity(*instance));
    // The optional third argument is a condition on the slot. The hedge at position 1 does have
    // the tag "wall", but the slot is now occupied, so the condition fails and with it the
    // predicate.
    EXPECT_FALSE(predicate.Evaluate(*slot, StringToken("wall"), &empty));
}

} // namespace
