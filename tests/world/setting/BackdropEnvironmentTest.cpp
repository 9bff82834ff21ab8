/*
 * Drives BackdropEnvironment through loads, a clear and failing loads, and checks that the active
 * backdrop, the used list, the light rig and the parameters agree after each. The services are the
 * recording doubles, joined by a log that keeps its lines. Each test creates the event list first
 * and the environment last, so the environment is destroyed while the services it was given
 * pointers to still exist.
 */
#include "world/setting/BackdropEnvironment.h"

#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "tests/world/setting/BackdropDoubles.h"
#include "world/EntityWorldServices.h"
#include "world/setting/Backdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Copies each text into a string, so a line stays readable after the caller's buffer is gone. The
// text must not be null.
class LineLog final : public IEntityLog {
public:
    void Line(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST(BackdropEnvironmentTest, TheSettingsBackdropIsUsedActiveAndLightsTheSettingUntilCleared) {
    BackdropEvents events;
    KRMessageManager bus;
    BackdropBusLog busLog(&bus, events);
    BackdropFiles files(events);
    // The description below names no lights, so the backdrop falls back to this file. Without it
    // the light rig would be null and the checks on it would fail.
    files.AddRig(BackdropLoader::kDefaultLightRig, "DefaultLight");
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> mgr(new KRPropertyMap());
    KRPropertyMap::SetFloat(*mgr, StringToken("AirResistance"), 0.25f);
    description->Set(StringToken("EnvironmentalMgr"), MakeRefObjectValue(mgr.Get()));
    // The count lives in the map itself, so a second smart pointer made from Get() shares
    // ownership with the first.
    files.AddMap(u"Park.xml", KRIntrusivePointer<IKRPropertyContainer>(description.Get()));
    RecordingCameraContext cameras(events);
    LineLog log;
    BackdropEnvironment::Services services;
    services.messages = &bus;
    services.resources = &files;
    services.cameras = &cameras;
    services.log = &log;
    BackdropEnvironment environment(services);

    // The backdrop's name differs from its file's on purpose of the checks: "Meadow" must show up
    // in the events, and both names in the log line.
    environment.LoadBackdrop(StringToken("Meadow"), UnicodeStringToken(u"Park.xml"));
    Backdrop* active = environment.GetBackdrops().GetActive();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetName(), StringToken("Meadow"));
    EXPECT_EQ(environment.GetBackdrops().GetUsed(), std::vector<Backdrop*>{active});
    EXPECT_EQ(environment.GetLightRig(), active->GetLightRig());
    EXPECT_NE(environment.GetLightRig(), nullptr);
    float airResistance = 0.0f;
    // Air resistance is read back under id 1. The value 0.25 has an exact binary form, so plain
    // equality is enough.
    EXPECT_TRUE(environment.GetParameters().GetParameter(1, airResistance));
    EXPECT_EQ(airResistance, 0.25f);
    EXPECT_EQ(log.lines, std::vector<std::string>{"backdrop loaded Meadow Park.xml"});

    events.clear();
    environment.Clear();
    EXPECT_EQ(environment.GetLightRig(), nullptr);
    EXPECT_FALSE(environment.GetParameters().GetParameter(1, airResistance));
    // The cameras are switched off before the unloading is announced, and the limbo clean-up and
    // the purge come last, once the backdrop has been given up.
    EXPECT_EQ(events, (BackdropEvents{"Meadow inactive", "unloading Meadow", "limbo", "purge"}));

    // No map was added under this name, so the request gives null. The environment was cleared
    // before, so there is no earlier rig to keep.
    environment.LoadBackdrop(StringToken("Meadow"), UnicodeStringToken(u"Gone.xml"));
    EXPECT_EQ(environment.GetLightRig(), nullptr);
    EXPECT_EQ(log.lines.back(), "backdrop not loaded Meadow Gone.xml");
}

// A description whose "EnvironmentalMgr" sets the air resistance.
KRIntrusivePointer<IKRPropertyContainer> WithAirResistance(float value) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> mgr(new KRPropertyMap());
    KRPropertyMap::SetFloat(*mgr, StringToken("AirResistance"), value);
    description->Set(StringToken("EnvironmentalMgr"), MakeRefObjectValue(mgr.Get()));
    // The returned pointer takes its share before the local one lets go, so the count does not
    // touch zero in between.
    return KRIntrusivePointer<IKRPropertyContainer>(description.Get());
}

// Compares whole lines, so "map Storm.xml" does not count "loading Storm".
size_t BackdropEventCount(const BackdropEvents& events, const std::string& line) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), line));
}

// A switch to a backdrop whose cameras fail keeps the one before, with its environment, and
// tries the failing file once per request.
TEST(BackdropEnvironmentTest, ABackdropThatFailsLeavesTheActiveOneAndItsEnvironmentAsTheyWere) {
    BackdropEvents events;
    KRMessageManager bus;
    BackdropBusLog busLog(&bus, events);
    BackdropFiles files(events);
    files.AddRig(BackdropLoader::kDefaultLightRig, "DefaultLight");
    files.AddMap(u"Park.xml", WithAirResistance(0.25f));
    // A value other than Park's 0.25 shows, through parameter 1, whose environment is in force.
    files.AddMap(u"Storm.xml", WithAirResistance(0.9f));
    RecordingCameraContext cameras(events);
    LineLog log;
    BackdropEnvironment::Services services;
    services.messages = &bus;
    services.resources = &files;
    services.cameras = &cameras;
    services.log = &log;
    BackdropEnvironment environment(services);
    environment.LoadBackdrop(StringToken("Park"), UnicodeStringToken(u"Park.xml"));
    Backdrop* park = environment.GetBackdrops().GetActive();
    ASSERT_NE(park, nullptr);

    events.clear();
    // Cameras are still loaded and recorded, just answered with false. The failure therefore falls
    // after the announcement, which is why an unloading line must follow.
    cameras.loadAnswer = false;
    environment.LoadBackdrop(StringToken("Storm"), UnicodeStringToken(u"Storm.xml"));
    // Compares addresses: it must be the same object as before, not Park loaded anew.
    EXPECT_EQ(environment.GetBackdrops().GetActive(), park);
    EXPECT_TRUE(park->IsActive());
    EXPECT_EQ(environment.GetLightRig(), park->GetLightRig());
    float airResistance = 0.0f;
    ASSERT_TRUE(environment.GetParameters().GetParameter(1, airResistance));
    EXPECT_EQ(airResistance, 0.25f);
    EXPECT_EQ(environment.GetBackdrops().GetUsed(), std::vector<Backdrop*>{park});
    EXPECT_EQ(environment.GetBackdrops().GetBackdropCount(), 1u);
    // Loaded, announced and taken back once.
    EXPECT_EQ(BackdropEventCount(events, "map Storm.xml"), 1u);
    EXPECT_EQ(BackdropEventCount(events, "loading Storm"), 1u);
    EXPECT_EQ(BackdropEventCount(events, "unloading Storm"), 1u);
    EXPECT_EQ(log.lines.back(), "backdrop not loaded Storm Storm.xml");

    // The next request tries again, and a backdrop that stands brings its environment.
    cameras.loadAnswer = true;
    environment.LoadBackdrop(StringToken("Storm"), UnicodeStringToken(u"Storm.xml"));
    Backdrop* storm = environment.GetBackdrops().GetActive();
    ASSERT_NE(storm, nullptr);
    EXPECT_EQ(storm->GetName(), StringToken("Storm"));
    // Reads the earlier backdrop after the switch, so it relies on the set keeping that backdrop
    // alive while another is active.
    EXPECT_FALSE(park->IsActive());
    ASSERT_TRUE(environment.GetParameters().GetParameter(1, airResistance));
    EXPECT_EQ(airResistance, 0.9f);
    // The events were not cleared since the failed try, so two means one request for that try and
    // one for this.
    EXPECT_EQ(BackdropEventCount(events, "map Storm.xml"), 2u);
}

} // namespace
