/*
 * Tests the screen registry at two extremes: with a factory that supplies every member the
 * registry does not build itself, and with no services at all. In the first case each fake member
 * logs its slot when it is made and when it is destroyed, so the two logs can be compared with the
 * required build and teardown orders. In the second, the registry's own 43 members must still
 * exist and answer queries with neutral results.
 */
#include "ScreenTestSupport.h"

#include "ui/AnimalSlotPanel.h"
#include "ui/FamilyAnimalQuery.h"
#include "ui/GUIScreenRegistry.h"
#include "ui/SettingGUISetup.h"
#include "ui/UIStateMachine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Appends its slot to a log owned by the test when it is destroyed. The log is held by raw
// pointer, so it must outlive the registry that owns the members.
class FakeMember final : public GUIRegistryMember {
public:
    FakeMember(int32_t slot, std::vector<int32_t>* destroyed)
        : m_slot(slot), m_destroyed(destroyed) {}
    ~FakeMember() override { m_destroyed->push_back(m_slot); }

private:
    int32_t m_slot;
    std::vector<int32_t>* m_destroyed;
};

TEST(GUIScreenRegistry, BuildsInTableOrderAndDestroysAsTheMembersNeed) {
    KRMessageManager bus;
    screen_test::Journal journal;
    screen_test::RecordingMovie movie("MainMenu", &journal);
    screen_test::MovieDirectory directory;
    directory.movies["MainMenu"] = &movie;
    std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
    // Declared outside the inner block because the members still write to destroyed while the
    // registry is torn down at the block's end.
    std::vector<int32_t> built, destroyed;
    GUIScreenRegistry::Services services;
    services.messages = &bus;
    services.mainMenu.gui = &directory;
    services.mainMenu.states = machine.get();
    services.makeMember = [&](int32_t slot) -> std::unique_ptr<GUIRegistryMember> {
        // The slot is logged before the null is returned, so 52 appears in built but not in
        // destroyed.
        built.push_back(slot);
        // Member 52 has nothing to build.
        return slot == 52 ? nullptr : std::make_unique<FakeMember>(slot, &destroyed);
    };
    {
        GUIScreenRegistry registry(services);
        // One slot of the 53 stays empty, the one for which the factory returned null.
        EXPECT_EQ(registry.GetBuiltCount(), 52);
        EXPECT_EQ(registry.Describe(), "GUIScreenRegistry 52 of 53 members");
        EXPECT_NE(registry.GetMainMenu(), nullptr);
        EXPECT_NE(registry.GetSettingGUISetup(), nullptr);
        // Slot 0 and slot 54 lie outside the range 1 to 53, and 52 is the empty slot; all three
        // read as null.
        EXPECT_EQ(registry.GetMember(0), nullptr);
        EXPECT_EQ(registry.GetMember(52), nullptr);
        EXPECT_EQ(registry.GetMember(54), nullptr);
        // No screen opens its movie while it is built.
        EXPECT_TRUE(journal.lines.empty());
    }
    // The registry builds the shared objects and these screens itself.
    const std::vector<int32_t> own{1,  3,  6,  7,  8,  11, 12, 13, 17, 18, 19, 20, 21, 22, 23,
                                   24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 35, 36, 37, 38, 39,
                                   40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 53};
    const auto isOwn = [&](int32_t slot) {
        return std::find(own.begin(), own.end(), slot) != own.end();
    };
    std::vector<int32_t> order;
    for (int32_t slot = 1; slot <= 53; ++slot) {
        if (!isOwn(slot)) {
            order.push_back(slot);
        }
    }
    EXPECT_EQ(built, order);
    // The factory is asked for 2, 4, 5, 9, 10, 14, 15, 16, 34 and 52. Members 34 and 9 must go
    // first and the rest follow in descending order, which gives 34, 9, 16, 15, 14, 10, 5, 4, 2.
    std::vector<int32_t> expected{34, 9};
    for (int32_t slot = 53; slot >= 1; --slot) {
        // Only the first two entries need searching, since the descending loop cannot add a slot
        // twice.
        if (!isOwn(slot) && slot != 52 &&
            std::find(expected.begin(), expected.begin() + 2, slot) == expected.begin() + 2) {
            expected.push_back(slot);
        }
    }
    EXPECT_EQ(destroyed, expected);
}

TEST(GUIScreenRegistry, BuildsItsOwnScreensWithoutTheOthers) {
    KRMessageManager bus;
    GUIScreenRegistry registry(GUIScreenRegistry::Services{});
    // With no factory the ten other slots stay empty, hence 43.
    EXPECT_EQ(registry.Describe(), "GUIScreenRegistry 43 of 53 members");
    EXPECT_NE(registry.GetMember(GUIScreenRegistry::kMainMenu), nullptr);
    EXPECT_NE(registry.GetMember(GUIScreenRegistry::kSettingGUISetup), nullptr);
    EXPECT_NE(registry.GetHeaderFeed(), nullptr);
    EXPECT_NE(registry.GetItemInfo(), nullptr);
    EXPECT_NE(registry.GetAnimalInfoScreen(), nullptr);
    EXPECT_NE(registry.GetErrorMessageDialog(), nullptr);
    EXPECT_NE(registry.GetInventoryLister(), nullptr);
    EXPECT_NE(registry.GetToolWell(), nullptr);
    for (const int32_t slot :
         {GUIScreenRegistry::kFamilyFilters, GUIScreenRegistry::kFamilyQuery,
          GUIScreenRegistry::kFamilyCapacity, GUIScreenRegistry::kAnimalSlotPanel,
          GUIScreenRegistry::kTerravueCards, GUIScreenRegistry::kAnimalImport,
          GUIScreenRegistry::kAnimalInfoController}) {
        EXPECT_NE(registry.GetMember(slot), nullptr) << slot;
    }
    // Without a store and a slot list the animal queries answer nothing and every place is free.
    ASSERT_NE(registry.GetFamilyQuery(), nullptr);
    EXPECT_TRUE(registry.GetFamilyQuery()->Collect(StringToken("Lion")).empty());
    ASSERT_NE(registry.GetFamilyCapacity(), nullptr);
    EXPECT_EQ(registry.GetFamilyCapacity()->FreePlaces(StringToken("Lion")), 20);
    // The vector starts with an entry to show that the call empties it and does not merely append
    // nothing.
    std::vector<StringToken> ids{StringToken("stale")};
    ASSERT_NE(registry.GetAnimalSlotPanel(), nullptr);
    registry.GetAnimalSlotPanel()->GetSlotUnlockIds(ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_NE(registry.GetAnimalEditor(), nullptr);
}

} // namespace
