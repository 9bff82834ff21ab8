#include "world/setting/BackdropEnvironment.h"

#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "tests/world/setting/BackdropDoubles.h"
#include "world/EntityWorldServices.h"
#include "world/setting/Backdrop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    files.AddRig(BackdropLoader::kDefaultLightRig, "DefaultLight");
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> mgr(new KRPropertyMap());
    KRPropertyMap::SetFloat(*mgr, StringToken("AirResistance"), 0.25f);
    description->Set(StringToken("EnvironmentalMgr"), MakeRefObjectValue(mgr.Get()));
    files.AddMap(u"Park.xml", KRIntrusivePointer<IKRPropertyContainer>(description.Get()));
    RecordingCameraContext cameras(events);
    LineLog log;
    BackdropEnvironment::Services services;
    services.messages = &bus;
    services.resources = &files;
    services.cameras = &cameras;
    services.log = &log;
    BackdropEnvironment environment(services);

    environment.LoadBackdrop(StringToken("Meadow"), UnicodeStringToken(u"Park.xml"));
    Backdrop* active = environment.GetBackdrops().GetActive();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetName(), StringToken("Meadow"));
    EXPECT_EQ(environment.GetBackdrops().GetUsed(), std::vector<Backdrop*>{active});
    EXPECT_EQ(environment.GetLightRig(), active->GetLightRig());
    EXPECT_NE(environment.GetLightRig(), nullptr);
    float airResistance = 0.0f;
    EXPECT_TRUE(environment.GetParameters().GetParameter(1, airResistance));
    EXPECT_EQ(airResistance, 0.25f);
    EXPECT_EQ(log.lines, std::vector<std::string>{"backdrop loaded Meadow Park.xml"});

    events.clear();
    environment.Clear();
    EXPECT_EQ(environment.GetLightRig(), nullptr);
    EXPECT_FALSE(environment.GetParameters().GetParameter(1, airResistance));
    EXPECT_EQ(events, (BackdropEvents{"Meadow inactive", "unloading Meadow", "limbo", "purge"}));

    environment.LoadBackdrop(StringToken("Meadow"), UnicodeStringToken(u"Gone.xml"));
    EXPECT_EQ(environment.GetLightRig(), nullptr);
    EXPECT_EQ(log.lines.back(), "backdrop not loaded Meadow Gone.xml");
}

} // namespace
