/*
 * Runs a BackdropSet against recording doubles that all write into one shared event list, so a
 * test can check the order of loads, switches and clean-up as well as the result. A name is first
 * tied to a file with SetFile, and the backdrop itself is made when the name is first asked for,
 * marked used or activated. Reset and destruction take the backdrops down again. Each trace is
 * compared as a whole, so the tests clear the list just before the step they look at.
 */
#include "world/BackdropSet.h"

#include "tests/world/setting/BackdropDoubles.h"
#include "world/setting/Backdrop.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const StringToken kSetDay("Day");
const StringToken kSetDusk("Dusk");
const StringToken kSetNight("Night");

class BackdropSetTest : public ::testing::Test {
protected:
    BackdropSetTest() {
        BackdropSetServices services;
        services.messages = &bus;
        services.resources = &files;
        services.loader = &loader;
        services.physicsScene = &scene;
        services.entities = &entities;
        services.reference = reference.Get();
        services.value = 4;
        set = std::make_unique<BackdropSet>(services);
    }

    // Stands before the doubles because they are constructed with a reference to it.
    BackdropEvents events;
    KRMessageManager bus;
    BackdropBusLog busLog{&bus, events};
    BackdropFiles files{events};
    RecordingBackdropLoader loader{events};
    RecordingSceneCleanup scene{events};
    FlushingEntities entities{events};
    KRIntrusivePointer<KRURefCounted> reference{new KRURefCounted()};
    // Declared last so that it is destroyed first: taking the set down still reports through the
    // doubles above, which must be alive then.
    std::unique_ptr<BackdropSet> set;
};

TEST_F(BackdropSetTest, NamesOfOneFileShareOneBackdropAndAReplacedFileMakesANewOne) {
    // Night has a file but is not asked for in this part, so the single load event below also
    // shows that SetFile alone loads nothing.
    set->SetFile(kSetNight, UnicodeStringToken(u"Night.xml"));
    set->SetFile(kSetDay, UnicodeStringToken(u"Park.xml"));
    set->SetFile(kSetDusk, UnicodeStringToken(u"Park.xml"));
    Backdrop* day = set->GetBackdrop(kSetDay);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(set->GetBackdrop(kSetDusk), day);
    EXPECT_EQ(set->GetBackdrop(kSetDay), day);
    EXPECT_EQ(events, BackdropEvents{"load Day Park.xml"}) << "made once, on first use";
    EXPECT_EQ(loader.lastExtra, reference.Get());

    // Day and Dusk shared Park.xml until here. Giving Dusk another file leaves Day's backdrop in
    // place, hence two backdrops afterwards.
    set->SetFile(kSetDusk, UnicodeStringToken(u"Dusk.xml"));
    Backdrop* dusk = set->GetBackdrop(kSetDusk);
    ASSERT_NE(dusk, nullptr);
    EXPECT_NE(dusk, day);
    EXPECT_EQ(set->GetBackdropCount(), 2u);

    // A name without a file, or a file that does not load, gives no backdrop.
    events.clear();
    set->SetFile(kSetNight, UnicodeStringToken(u"Missing.xml"));
    EXPECT_EQ(set->GetBackdrop(kSetNight), nullptr);
    EXPECT_EQ(set->GetBackdrop(StringToken("Nowhere")), nullptr);
    EXPECT_FALSE(set->SetActive(kSetNight));
    EXPECT_EQ(set->GetBackdropCount(), 2u);
    EXPECT_EQ(set->GetActive(), nullptr);
}

TEST_F(BackdropSetTest, ActivatingSwitchesBackdropsAndRestartsTheNewCameras) {
    set->SetFile(kSetDay, UnicodeStringToken(u"Day.xml"));
    set->SetFile(kSetDusk, UnicodeStringToken(u"Dusk.xml"));
    // Marking a name used already loads its backdrop, which is why the activation below shows no
    // load event. The second call adds no second entry.
    set->MarkUsed(kSetDay);
    set->MarkUsed(kSetDay);
    ASSERT_EQ(set->GetUsed().size(), 1u);
    events.clear();

    ASSERT_TRUE(set->SetActive(kSetDay));
    EXPECT_EQ(events, (BackdropEvents{"Day active", "Day cameras reset 0", "Day cameras start"}));
    events.clear();
    ASSERT_TRUE(set->SetActive(kSetDay));
    EXPECT_TRUE(events.empty()) << "the active backdrop again changes nothing";

    // Dusk was not loaded yet, so its load comes first, and only then is Day made inactive.
    ASSERT_TRUE(set->SetActive(kSetDusk));
    EXPECT_EQ(events, (BackdropEvents{"load Dusk Dusk.xml", "Day inactive", "Dusk active",
                                      "Dusk cameras reset 0", "Dusk cameras start"}));
    EXPECT_EQ(set->GetActive()->GetName(), kSetDusk);
    ASSERT_EQ(set->GetUsed().size(), 2u);
    EXPECT_EQ(set->GetUsed()[1], set->GetActive());
}

TEST_F(BackdropSetTest, AResetTakesEveryBackdropDownThenCleansUpAfterThem) {
    set->SetFile(kSetDay, UnicodeStringToken(u"Day.xml"));
    set->SetFile(kSetDusk, UnicodeStringToken(u"Dusk.xml"));
    // Dusk is made first and Day second. The reset below first makes the active Day inactive, then
    // unloads both in the order they were made.
    ASSERT_TRUE(set->SetActive(kSetDusk));
    ASSERT_TRUE(set->SetActive(kSetDay));
    events.clear();

    set->Reset();
    EXPECT_EQ(events, (BackdropEvents{"Day inactive", "unload Dusk", "unload Day", "flush", "limbo",
                                      "scene cleanup", "purge"}));
    EXPECT_EQ(set->GetActive(), nullptr);
    EXPECT_TRUE(set->GetUsed().empty());
    EXPECT_EQ(set->GetBackdropCount(), 0u);

    // The files stay: the next use loads again.
    events.clear();
    ASSERT_TRUE(set->SetActive(kSetDay));
    EXPECT_EQ(events.front(), "load Day Day.xml");
    events.clear();
    // Destroying the set goes through the same steps as Reset.
    set.reset();
    EXPECT_EQ(events, (BackdropEvents{"Day inactive", "unload Day", "flush", "limbo",
                                      "scene cleanup", "purge"}));
}

} // namespace
