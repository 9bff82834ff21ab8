/*
 * Checks BackdropLoader by itself: the order of steps in a load, the choice of light rig, what is
 * taken back when a step fails, and unloading. The fixture wires one loader to the recording
 * doubles, and its Load puts a description in place as "Park.xml", empties the events and runs the
 * load. Event checks compare the list as a whole, so an extra, missing or reordered call fails the
 * test. The tables run several cases through one fixture, so they reset or measure against
 * whatever state carries over.
 */
#include "world/setting/BackdropLoader.h"

#include "core/strings/KRString.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "tests/world/setting/BackdropDoubles.h"
#include "world/setting/Backdrop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const StringToken kLoaderPark("Park");

KRIntrusivePointer<KRPropertyMap> NewLoaderMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

void SetLoaderMap(KRPropertyMap& map, const char* key, KRPropertyMap& value) {
    map.Set(StringToken(key), MakeRefObjectValue(&value));
}

// "Lights" with one directional light named "Noon".
KRIntrusivePointer<KRPropertyMap> InlineLights() {
    // The name is the one entry given, and it is what the rig test later looks for in the result.
    KRIntrusivePointer<KRPropertyMap> light = NewLoaderMap();
    KRPropertyMap::SetStringToken(*light, StringToken("LightName"), StringToken("Noon"));
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    list->AppendValue(16, MakeRefObjectValue(light.Get()));
    KRIntrusivePointer<KRPropertyMap> lights = NewLoaderMap();
    // The list goes in through MakeRefCountedValue, whereas maps are wrapped with
    // MakeRefObjectValue.
    lights->Set(StringToken("LightList"), MakeRefCountedValue(list.Get()));
    return lights;
}

class BackdropLoaderTest : public ::testing::Test {
protected:
    BackdropLoaderTest() {
        files.AddRig(BackdropLoader::kDefaultLightRig, "DefaultLight");
        BackdropLoaderServices services;
        services.cameras = &cameras;
        services.messages = &bus;
        services.resources = &files;
        // The owner 3 and the camera value 5 differ so that each can be recognised where it comes
        // out: GetOwner() gives 3, and the camera line ends in 5.
        services.owner = 3;
        services.cameraValue = 5;
        services.environment = &environment;
        services.rigFactory = &rigFactory;
        loader = std::make_unique<BackdropLoader>(services);
    }

    // The description as the file "Park.xml".
    std::unique_ptr<Backdrop> Load(KRIntrusivePointer<KRPropertyMap> description) {
        // Takes the place of the map from an earlier call, so a test can load one description
        // after another from the same file name.
        files.AddMap(u"Park.xml", KRIntrusivePointer<IKRPropertyContainer>(description.Get()));
        // Emptied right before the load, so the lists that tests compare begin with "map
        // Park.xml".
        events.clear();
        return loader->LoadBackdrop(&entities, kLoaderPark, UnicodeStringToken(u"Park.xml"),
                                    &extra);
    }

    // Declared first because the doubles below take a reference to it in their initialisers.
    BackdropEvents events;
    KRMessageManager bus;
    BackdropBusLog busLog{&bus, events};
    BackdropFiles files{events};
    BackdropRigFactory rigFactory;
    RecordingCameraContext cameras{events};
    RecordingEnvironment environment{events};
    RecordingBackdropEntities entities{events};
    KRURefCounted extra;
    // Declared last, so it is destroyed first, while the bus and the doubles it was given pointers
    // to still exist.
    std::unique_ptr<BackdropLoader> loader;
};

TEST_F(BackdropLoaderTest, ALoadAnnouncesTheBackdropThenMakesItsEntityCamerasAndEnvironment) {
    KRIntrusivePointer<KRPropertyMap> description = NewLoaderMap();
    KRIntrusivePointer<KRPropertyMap> entity = NewLoaderMap();
    SetLoaderMap(*description, "BackdropEntity", *entity);
    KRIntrusivePointer<KRPropertyMap> mgr = NewLoaderMap();
    KRPropertyMap::SetFloat(*mgr, StringToken("AirResistance"), 0.25f);
    SetLoaderMap(*description, "EnvironmentalMgr", *mgr);

    std::unique_ptr<Backdrop> backdrop = Load(description);
    ASSERT_NE(backdrop, nullptr);
    const std::string defaultRig = "rig Environments/Lights/Data/default 7";
    // The rig is requested before the backdrop is announced, and the entity, the cameras and the
    // air resistance follow the announcement. A listener thus hears of the backdrop before its
    // entity exists.
    EXPECT_EQ(events, (BackdropEvents{"map Park.xml", defaultRig, "loading Park", "entity Park",
                                      "load cameras Park 5", "default camera Park",
                                      "parameter 1 0.250000"}));
    ASSERT_EQ(busLog.payloads.size(), 1u);
    EXPECT_EQ(busLog.payloads[0], description.Get()) << "the message carries the description";
    EXPECT_EQ(cameras.lastExtra, &extra);
    EXPECT_EQ(backdrop->GetName(), kLoaderPark);
    EXPECT_EQ(backdrop->GetFileName(), UnicodeStringToken(u"Park.xml"));
    EXPECT_EQ(backdrop->GetOwner(), 3);
    EXPECT_NE(backdrop->GetCameraManager(), nullptr);
}

// Each row gives the light entries of a description and the files that should be requested for
// them, in order. Inline lights request nothing even with a rig named beside them. A missing
// "Rigs/Gone" is asked for first and the default after it.
TEST_F(BackdropLoaderTest, TheRigIsTheInlineLightsThenTheNamedFileThenACopyOfTheDefault) {
    files.AddRig(u"Rigs/Dusk", "DuskLight");
    const std::string dusk = "rig Rigs/Dusk 7";
    const std::string gone = "rig Rigs/Gone 7";
    const std::string fallback = "rig Environments/Lights/Data/default 7";
    struct Case {
        const char* name;
        bool lights;
        // Null leaves the entry out of the description, while an empty text puts in an entry with
        // an empty name. Both lead straight to the default, with no request for the empty name.
        const char16_t* named;
        std::vector<std::string> requests;
        const char* light;
    };
    const Case cases[] = {
        {"inline lights win over a named rig", true, u"Rigs/Dusk", {}, "Noon"},
        {"a named rig", false, u"Rigs/Dusk", {dusk}, "DuskLight"},
        {"a named rig that is missing", false, u"Rigs/Gone", {gone, fallback}, "DefaultLight"},
        {"an empty name", false, u"", {fallback}, "DefaultLight"},
        {"no light entry", false, nullptr, {fallback}, "DefaultLight"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        KRIntrusivePointer<KRPropertyMap> description = NewLoaderMap();
        KRIntrusivePointer<KRPropertyMap> lights = InlineLights();
        if (test.lights) {
            SetLoaderMap(*description, "Lights", *lights);
        }
        if (test.named != nullptr) {
            description->Set(StringToken("ExhibitLightRig"),
                             MakeSharedObjectValue(UnicodeStringToken(test.named)));
        }
        events.clear();
        // The factory's count runs on through the rows, so it is compared with its value before
        // the call.
        const int made = rigFactory.made;
        KRIntrusivePointer<KRURefCounted> rig = loader->SelectLightRig(description.Get());
        EXPECT_EQ(events, test.requests);
        // A null rig and an object of another class both end as null here, so the one assertion
        // covers both.
        auto* lit = dynamic_cast<LightRig*>(rig.Get());
        ASSERT_NE(lit, nullptr);
        // Where the light lands depends on the source: inline lights fill timesOfDay, and a rig
        // from a file keeps its light in lights.
        if (test.lights) {
            ASSERT_EQ(lit->timesOfDay.size(), 1u);
            EXPECT_STREQ(lit->timesOfDay[0].name.CStr(), test.light);
            // An inline rig is made by the factory exactly once and gets a fixed name, as there is
            // no file to name it after.
            EXPECT_EQ(rigFactory.made, made + 1);
            EXPECT_EQ(lit->GetName(), UnicodeStringToken(u"EmbeddedLightrig"));
        } else {
            ASSERT_EQ(lit->lights.size(), 1u);
            EXPECT_STREQ(lit->lights[0].name.CStr(), test.light);
            // A file's rig is never handed out itself.
            EXPECT_NE(lit, files.FindRig(u"Rigs/Dusk"));
            EXPECT_NE(lit, files.FindRig(BackdropLoader::kDefaultLightRig));
        }
    }
}

TEST_F(BackdropLoaderTest, WithoutAnyRigFileTheBackdropHasNoRig) {
    // A list of its own, so requests made by this loader do not mix with the fixture's events.
    BackdropEvents none;
    BackdropFiles empty(none);
    BackdropLoaderServices services;
    services.resources = &empty;
    BackdropLoader bare(services);
    // A rig is optional: with no default file the load still succeeds, and code using the backdrop
    // has to expect a null rig.
    std::unique_ptr<Backdrop> backdrop = bare.LoadBackdropFromMap(
        nullptr, nullptr, kLoaderPark, UnicodeStringToken(u"Park.xml"), nullptr);
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->GetLightRig(), nullptr);
}

// Each row makes one step fail. A failing step does not cut the load short: with failing cameras
// the default camera is still chosen, so the first six lines are the same for all rows and the
// tail alone differs. A failed entity has no graveyard line, because its null handle leaves
// nothing to discard.
TEST_F(BackdropLoaderTest, AFailedStepAfterTheAnnouncementUnannouncesAndDropsTheEntity) {
    struct Case {
        const char* name;
        bool entityFails;
        bool camerasFail;
        bool defaultFails;
        bool airResistance;
        BackdropEvents tail;
    };
    const Case cases[] = {
        {"the cameras", false, true, false, true, {"unloading Park", "graveyard 7"}},
        {"the default camera", false, false, true, true, {"unloading Park", "graveyard 7"}},
        {"an environment without air resistance",
         false,
         false,
         false,
         false,
         {"unloading Park", "graveyard 7"}},
        {"the entity", true, false, false, true, {"unloading Park"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Three of the rows create an entity from the shared factory. Without the reset the second
        // would get id 8 and miss its "graveyard 7".
        entities.next = 7;
        entities.fail = test.entityFails;
        cameras.loadAnswer = !test.camerasFail;
        cameras.chooseAnswer = !test.defaultFails;
        KRIntrusivePointer<KRPropertyMap> description = NewLoaderMap();
        KRIntrusivePointer<KRPropertyMap> entity = NewLoaderMap();
        SetLoaderMap(*description, "BackdropEntity", *entity);
        KRIntrusivePointer<KRPropertyMap> mgr = NewLoaderMap();
        // Without the value the "EnvironmentalMgr" entry is still there, just empty, and that is
        // what fails the load.
        if (test.airResistance) {
            KRPropertyMap::SetFloat(*mgr, StringToken("AirResistance"), 0.5f);
        }
        SetLoaderMap(*description, "EnvironmentalMgr", *mgr);
        // Load empties the events but not the payloads, so the row checks for growth by one.
        const size_t before = busLog.payloads.size();

        EXPECT_EQ(Load(description), nullptr);
        EXPECT_EQ(busLog.payloads.size(), before + 1) << "announced before it failed";
        // Every step ran, then the backdrop was taken back; its air resistance was never set,
        // so the environment stays the one of the backdrop that was there before.
        BackdropEvents expected{"map Park.xml",        "rig Environments/Lights/Data/default 7",
                                "loading Park",        "entity Park",
                                "load cameras Park 5", "default camera Park"};
        // The unloading message comes first and the entity is discarded after it, so listeners
        // hear of the unloading while the entity is not yet in the graveyard.
        expected.insert(expected.end(), test.tail.begin(), test.tail.end());
        EXPECT_EQ(events, expected);
    }
}

TEST_F(BackdropLoaderTest, AFileThatCannotBeHadGivesNullBeforeAnythingIsMadeOrSent) {
    EXPECT_EQ(loader->LoadBackdrop(&entities, kLoaderPark, UnicodeStringToken(u"Gone.xml"), &extra),
              nullptr);
    // An empty file name is turned down before the files are asked, so this second call adds no
    // line and the list below still holds one.
    EXPECT_EQ(loader->LoadBackdrop(&entities, kLoaderPark, UnicodeStringToken(), &extra), nullptr);
    EXPECT_EQ(events, BackdropEvents{"map Gone.xml"}) << "no rig, message, entity or camera";
    EXPECT_EQ(rigFactory.made, 0);
}

TEST_F(BackdropLoaderTest, WithoutADescriptionOnlyTheDefaultRigIsChosen) {
    // The map is passed in directly, so no "map" line appears. A null one skips the announcement,
    // entity, cameras and environment, yet a backdrop comes back. Its camera manager stays null,
    // which callers have to check.
    std::unique_ptr<Backdrop> backdrop = loader->LoadBackdropFromMap(
        &entities, nullptr, kLoaderPark, UnicodeStringToken(u"Park.xml"), &extra);
    ASSERT_NE(backdrop, nullptr);
    EXPECT_NE(backdrop->GetLightRig(), nullptr);
    EXPECT_EQ(events, BackdropEvents{"rig Environments/Lights/Data/default 7"});
    EXPECT_EQ(backdrop->GetCameraManager(), nullptr);
}

TEST_F(BackdropLoaderTest, UnloadingSendsTheNameBeforeTheEnvironmentIsReset) {
    // An empty description loads well: leaving out "EnvironmentalMgr" is allowed, while an entry
    // without air resistance makes the load fail.
    std::unique_ptr<Backdrop> backdrop = Load(NewLoaderMap());
    ASSERT_NE(backdrop, nullptr);
    events.clear();
    loader->UnloadBackdrop(std::move(backdrop));
    EXPECT_EQ(events, (BackdropEvents{"unloading Park", "environment reset"}));
    // Unloading null is accepted and does nothing: no message, no reset, so the count stays at
    // two.
    loader->UnloadBackdrop(nullptr);
    EXPECT_EQ(events.size(), 2u);
}

} // namespace
