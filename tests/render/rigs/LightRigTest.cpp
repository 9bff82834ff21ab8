/*
 * Checks light rigs from loading to their effect on the device. A rig holds times of day sorted by
 * time, and each light has one key for each of them; SetTime or an interpolation message blends
 * neighbouring keys into the current values. Rigs come from XML through the resource database,
 * from property maps, or from direct calls on LightRigData. LightRigManager applies a rig to the
 * device when it is pushed and restores the old ambient when the last one is popped. The fixture
 * takes the database down before the manager, because the rig factory registered there points to
 * the manager.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "../ral/RalDeviceSupport.h"

#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "render/lighting/LightRig.h"
#include "render/lighting/LightRigManager.h"
#include "render/ral/IRALLighting.h"
#include "render/system/ParamBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Three times of day; the sun points down at dawn and dusk and sideways at noon.
const char* const kRig = R"(<rig><objectLights>
    <tods>
        <dawn t="0" ambient="0 0 0" shadow="0.2 0.2 0.2"/>
        <noon t="6" ambient="1 1 1"/>
        <dusk t="12" ambient="0.5	0.5 0.5" shadow="1"/>
    </tods>
    <lights>
        <sun>
            <dawn diffuse="1 0 0" direction="0 0 2"/>
            <noon diffuse="0 1 0" direction="1 0 0" intensity="3"/>
            <dusk direction="0 0 0"/>
            <midnight diffuse="9 9 9"/>
        </sun>
    </lights>
</objectLights></rig>)";

class LightRigTest : public RalDeviceTest {
protected:
    void SetUp() override {
        RalDeviceTest::SetUp();
        ASSERT_EQ(Open(), RALStatus::Ok);
        m_lights = std::make_unique<LightRigManager>(m_device.get(), &m_ids, &m_scene);
        m_lights->Init();
        // The loader and its factory are registered under type 7, the number that Load passes with
        // its request.
        m_db.database->RegisterLoader(7, new LightRigLoader(),
                                      new LightRigResourceFactory(&m_bus, m_lights.get()));
    }
    void TearDown() override {
        // The order matters: unreferenced rigs go first, then the database with the factory, then
        // the manager they refer to, and the device last.
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
        m_lights.reset();
        RalDeviceTest::TearDown();
    }
    // Puts the text into the package under the name and requests it from the database. A file that
    // does not load gives a null pointer, which the tests rely on for bad input. The returned
    // pointer keeps the rig alive once the handle is gone.
    KRIntrusivePointer<LightRig> Load(const std::string& name, const std::string& text) {
        m_db.package->Add(name, text);
        ResourceHandle handle = m_db.Request(amv_test::W(name).c_str(), true, 7);
        return KRIntrusivePointer<LightRig>(dynamic_cast<LightRig*>(handle.AsResource()));
    }
    // Builds the message that rigs listen for and sends it. The property InterpolationPeriod
    // carries the blend fraction, from 0 for the current values to 1 for the named time of day.
    // The rigs have handled the message when Send returns, so callers check the result at once.
    void Interpolate(float fraction, const char* name) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetFloat(*map, "InterpolationPeriod", fraction);
        KRPropertyMap::SetStringToken(*map, "LightName", StringToken(name));
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::InteroplateLight, map.Get()));
        m_bus.Send(message.Get());
    }

    KRMessageManager m_bus;
    ParamBlockIdAllocator m_ids;
    SceneParameters m_scene{nullptr};
    std::unique_ptr<LightRigManager> m_lights;
    amv_test::DatabaseFixture m_db;
};

TEST_F(LightRigTest, TimesOfDayInterpolateAndClampAtTheEnds) {
    KRIntrusivePointer<LightRig> rig = Load("park.lightrig", kRig);
    ASSERT_TRUE(rig);
    // The sun's midnight entry names no time of day, so it adds none.
    ASSERT_EQ(rig->timesOfDay.size(), 3u);
    EXPECT_EQ(rig->time, 0.0f);
    struct Case {
        float time;
        float ambient;
        float red;
    };
    // Time 3 is halfway from dawn to noon: ambient (0 + 1) / 2 and red (1 + 0) / 2. Times -1 and
    // 20 lie outside and take the dawn and dusk values unblended. Time 9 gives ambient (1 + 0.5) /
    // 2 = 0.75; dusk has no diffuse, so its red is the default 1 and the blend is 0.5.
    for (const Case& c :
         std::vector<Case>{{3, 0.5f, 0.5f}, {-1, 0, 1}, {20, 0.5f, 1}, {9, 0.75f, 0.5f}}) {
        SCOPED_TRACE(c.time);
        rig->SetTime(c.time);
        EXPECT_FLOAT_EQ(rig->currentAmbient.r, c.ambient);
        EXPECT_FLOAT_EQ(rig->GetLightDiffuse(0).r, c.red);
    }
    rig->SetTime(0);
    // (0, 0, 2) is stored as (0, 0, 1), an absent intensity as 1.
    EXPECT_EQ(rig->GetLightDirection(0), Vector3(0, 0, 1));
    EXPECT_EQ(rig->GetLightIntensity(0), 1.0f);
    EXPECT_EQ(rig->currentShadow.g, 0.2f);
    // Halfway between (0, 0, 1) and (1, 0, 0), normalised.
    rig->SetTime(3);
    EXPECT_NEAR(rig->GetLightDirection(0).x, 0.70710677f, 1e-6f);
    EXPECT_NEAR(rig->GetLightDirection(0).z, 0.70710677f, 1e-6f);
    // Dawn has the default intensity 1 and noon 3, so halfway is 2.
    EXPECT_FLOAT_EQ(rig->GetLightIntensity(0), 2.0f);
    // A zero direction cannot be normalised: the key keeps the default.
    rig->SetTime(12);
    EXPECT_EQ(rig->GetLightDirection(0), Vector3(0, 0, -1));
    // Dusk gives a single shadow number, which goes to red.
    EXPECT_EQ(rig->currentShadow.r, 1.0f);
    EXPECT_EQ(rig->currentShadow.g, 0.0f) << "missing values read as 0";
    EXPECT_EQ(rig->GetLightDiffuse(7).r, 1.0f) << "an invalid light gives the defaults";
}

// A time equal to that of an entry in the middle inserts behind it, while a time equal to that of
// the last entry renames the last one. The list goes from a, b, c to a, b, b2, c, then to a, b,
// b2, late, and at last to a, four, b, b2, late.
TEST_F(LightRigTest, AddingTimesOfDayInsertsAfterEqualTimesAndRenamesOnlyTheLast) {
    LightRigData rig;
    rig.Clear();
    rig.AddTimeOfDay("a", 0);
    rig.AddTimeOfDay("b", 6);
    rig.AddTimeOfDay("c", 12);
    rig.AddLight("sun");
    rig.AddTimeOfDay("b2", 6);
    ASSERT_EQ(rig.timesOfDay.size(), 4u);
    EXPECT_TRUE(rig.timesOfDay[2].name.Equals("b2"));
    // The added entry becomes the current one.
    EXPECT_EQ(rig.currentTimeOfDay, 2);
    // The light was added when there were three times of day; inserting a fourth gave it a key as
    // well.
    EXPECT_EQ(rig.lights[0].keys.size(), 4u);
    rig.AddTimeOfDay("late", 12);
    ASSERT_EQ(rig.timesOfDay.size(), 4u);
    EXPECT_TRUE(rig.timesOfDay[3].name.Equals("late"));
    // No time is passed: the new entry takes the number of entries so far, 4, as its time and is
    // then sorted in like any other.
    rig.AddTimeOfDayAtEnd("four");
    EXPECT_EQ(rig.timesOfDay[1].time, 4.0f);
    EXPECT_TRUE(rig.timesOfDay[1].name.Equals("four")) << "time 4 sits before 6";
    EXPECT_EQ(rig.FindTimeOfDay("late"), 4);
    // Names match by exact case.
    EXPECT_EQ(rig.FindTimeOfDay("LATE"), -1);
    // There are five entries, so 5 is the first index out of range.
    EXPECT_FALSE(rig.SelectTimeOfDay(5));
    EXPECT_FALSE(rig.SelectLight(-1));
    EXPECT_TRUE(rig.SelectLight(0));
}

// LoadFromXml must give the same list as calling AddTimeOfDay for the entries in file order. The
// test builds both from one table of times and compares them entry by entry. Ambient red and
// shadow green hold the position in the file, so they show which entry's colours ended up where.
TEST_F(LightRigTest, FilesPlaceTheirTimesOfDayAsAddingThemOneAtATimeWould) {
    // Times in file order: ties, renames of the latest, earlier times after later ones, a
    // time that is not a number. Each entry's ambient red is its position in the file.
    const std::vector<std::vector<const char*>> cases = {
        {"5", "3", "5", "5", "1", "3", "9", "0"},
        {"4", "3", "2", "1", "0"},
        {"1", "1", "1"},
        {"2", "nan", "1", "nan", "3", "0"},
        {"-0", "0", "inf", "-inf", "inf"},
        {"7"},
    };
    for (const auto& times : cases) {
        std::string text = "<objectLights><tods>";
        LightRigData expected;
        expected.Clear();
        for (size_t i = 0; i < times.size(); ++i) {
            // Three names repeat over the entries, so longer files hold several times of day with
            // the same name.
            const std::string name = "t" + std::to_string(i % 3);
            const std::string red = std::to_string(i);
            text += "<" + name + " t=\"" + times[i] + "\" ambient=\"" + red + " 0 0\" shadow=\"0 " +
                    red + " 0\"/>";
            expected.AddTimeOfDay(KRString(name.c_str()), std::strtof(times[i], nullptr));
            // The setters write to the current time of day, which is the one just added or
            // renamed. For the times 1, 1, 1 a single entry remains, named t2 with red 2.
            expected.SetTimeOfDayAmbient({static_cast<float>(i), 0.0f, 0.0f, 1.0f});
            expected.SetTimeOfDayShadow({0.0f, static_cast<float>(i), 0.0f, 1.0f});
        }
        text += "</tods>";
        // Each file is loaded without a light, to compare the current values too, and with one, to
        // see where its key lands.
        for (const bool withLight : {false, true}) {
            const std::string file = text + (withLight ? "<lights><sun><t1 intensity=\"3\"/></sun>"
                                                         "</lights></objectLights>"
                                                       : "</objectLights>");
            SCOPED_TRACE(file);
            KRUXMLDocument document;
            ASSERT_TRUE(document.Parse(file.c_str()));
            const KRUXMLNode* node = document.FirstChildElement("objectLights");
            const KRUXMLElement* root = node != nullptr ? node->ToElement() : nullptr;
            ASSERT_NE(root, nullptr);
            LightRigData loaded;
            ASSERT_TRUE(loaded.LoadFromXml(*root));
            ASSERT_EQ(loaded.timesOfDay.size(), expected.timesOfDay.size());
            for (size_t i = 0; i < loaded.timesOfDay.size(); ++i) {
                const TimeOfDayKey& got = loaded.timesOfDay[i];
                const TimeOfDayKey& want = expected.timesOfDay[i];
                EXPECT_TRUE(got.name.EqualsString(want.name)) << i << " " << got.name.CStr();
                // A time that is not a number is unequal even to itself, so two of them count as a
                // match here.
                EXPECT_TRUE(got.time == want.time ||
                            (std::isnan(got.time) && std::isnan(want.time)))
                    << i;
                EXPECT_EQ(got.ambient.r, want.ambient.r) << i;
                EXPECT_EQ(got.shadow.g, want.shadow.g) << i;
            }
            if (!withLight) {
                // The list built by hand has no light, so the current state is compared for the
                // file without one.
                EXPECT_EQ(loaded.currentTimeOfDay, expected.currentTimeOfDay);
                // Interpolating towards a time that is not a number gives no number.
                const auto same = [](float a, float b) {
                    return a == b || (std::isnan(a) && std::isnan(b));
                };
                EXPECT_TRUE(same(loaded.currentAmbient.r, expected.currentAmbient.r));
                EXPECT_TRUE(same(loaded.currentShadow.g, expected.currentShadow.g));
                continue;
            }
            // The light's key lands on the first time of day of its name.
            ASSERT_EQ(loaded.lights.size(), 1u);
            // For the times 4, 3, 2, 1, 0 the name t1 belongs to times 3 and 0; sorted, time 0
            // comes first, so key 0 gets the intensity 3. Where no t1 is left, as for the single
            // time 7, the result is -1 and every key is expected to keep the default 1.
            const int32_t first = expected.FindTimeOfDay("t1");
            for (size_t i = 0; i < loaded.lights[0].keys.size(); ++i) {
                EXPECT_EQ(loaded.lights[0].keys[i].intensity,
                          static_cast<int32_t>(i) == first ? 3.0f : 1.0f)
                    << i;
            }
        }
    }
}

TEST_F(LightRigTest, InterpolateLightBlendsOnceTowardsTheNamedTimeOfDay) {
    KRIntrusivePointer<LightRig> rig = Load("park.lightrig", kRig);
    ASSERT_TRUE(rig);
    rig->SetTime(0);
    // The message blends away from the current time of day, so the start is fixed here.
    rig->SelectTimeOfDay(0);
    Interpolate(0.5f, "dawn");
    EXPECT_EQ(rig->currentAmbient.r, 0.0f) << "the current time of day: nothing";
    Interpolate(0.5f, "noon");
    // The named time of day becomes current at once, even though the values have gone just half
    // the way.
    EXPECT_EQ(rig->currentTimeOfDay, 1);
    EXPECT_FLOAT_EQ(rig->currentAmbient.r, 0.5f);
    EXPECT_NEAR(rig->GetLightDirection(0).x, 0.70710677f, 1e-6f);
    EXPECT_EQ(rig->time, 0.0f) << "the rig time stays";
    // Repeating the message therefore does not carry the blend further.
    Interpolate(0.5f, "noon");
    EXPECT_FLOAT_EQ(rig->currentAmbient.r, 0.5f) << "now current: nothing";
    // A name the rig does not have changes nothing.
    Interpolate(0.5f, "nowhere");
    EXPECT_EQ(rig->currentTimeOfDay, 1);
    // Copies listen for themselves.
    KRIntrusivePointer<LightRig> copy = LightRigFactory::CreateCopy(*rig);
    EXPECT_EQ(copy->GetHandles().size(), 1u);
    // The copy has a light handle of its own, so the two rigs do not share a light on the device.
    EXPECT_NE(copy->GetHandles()[0], rig->GetHandles()[0]);
    Interpolate(1.0f, "dusk");
    EXPECT_EQ(copy->currentTimeOfDay, 2);
    EXPECT_FLOAT_EQ(copy->currentAmbient.r, 0.5f);
}

TEST_F(LightRigTest, FiveLightsShowThreeAndTheRestBrightenTheAmbient) {
    std::string lights;
    // Light i gets diffuse red 0.1 x (i + 1) and intensity i + 1, so each one adds a different
    // amount and the sums below tell which lights were counted.
    for (int i = 0; i < 5; ++i) {
        lights += "<l" + std::to_string(i) + "><day diffuse=\"" + std::to_string(0.1 * (i + 1)) +
                  " 0 0\" intensity=\"" + std::to_string(i + 1) + "\" direction=\"0 -1 0\"/></l" +
                  std::to_string(i) + ">";
    }
    KRIntrusivePointer<LightRig> rig = Load(
        "five.lightrig", "<r><objectLights><tods><day ambient=\"0.1 0.1 0.1\"/></tods><lights>" +
                             lights + "</lights></objectLights></r>");
    ASSERT_TRUE(rig);
    ASSERT_EQ(rig->GetHandles().size(), 5u);
    RALColor before{0.25f, 0.5f, 0.75f, 1.0f};
    // A distinct value in each channel, to be found again after the pop.
    m_device->SetAmbient(before);
    m_lights->PushLightRig(rig.Get());
    int enabled = 0;
    for (LightHandle* handle : rig->GetHandles()) {
        // Each handle's index is the number of its light on the device.
        enabled += Native()->IsLightEnabled(static_cast<uint32_t>(handle->index)) ? 1 : 0;
    }
    EXPECT_EQ(enabled, 3);
    // 0.33 x intensity x diffuse of the fourth and fifth lights.
    const float overflow = 0.33f * 4 * 0.4f + 0.33f * 5 * 0.5f;
    // The two parts are 0.33 x 4 x 0.4 = 0.528 and 0.33 x 5 x 0.5 = 0.825, together 1.353. With
    // the rig's own 0.1 that passes 1, so GetAmbient stops at 1 while GetAmbientOverflow keeps the
    // full sum.
    EXPECT_NEAR(rig->GetAmbientOverflow().r, overflow, 1e-5f);
    EXPECT_NEAR(rig->GetAmbient().r, std::min(1.0f, 0.1f + overflow), 1e-5f);
    const float* block = m_lights->GetLightRigBlock();
    // Element 1 is the y of the first light's direction (0, -1, 0); element 4 is its red, 0.1 x
    // intensity 1.
    EXPECT_FLOAT_EQ(block[1], -1.0f);
    EXPECT_FLOAT_EQ(block[4], 0.1f) << "light 1 only";
    EXPECT_FLOAT_EQ(block[7], 1.0f);
    EXPECT_EQ(rig->GetMainLightDirection(), Vector3(0, -1, 0));
    m_lights->PopLightRig();
    RALColor after;
    m_device->GetAmbient(&after);
    // The tolerance is one step of an 8-bit colour channel.
    EXPECT_NEAR(after.r, 0.25f, 1.0f / 255) << "the last pop restores the ambient";
    EXPECT_NEAR(after.b, 0.75f, 1.0f / 255);
}

TEST_F(LightRigTest, FilesWithoutTimesOfDayDoNotLoadAndRigsWriteWhatTheyRead) {
    // The first file has no tods element, the second no objectLights, and the third is not closed.
    EXPECT_FALSE(Load("a.lightrig", "<r><objectLights><lights/></objectLights></r>"));
    EXPECT_FALSE(Load("b.lightrig", "<r><other><tods/></other></r>"));
    EXPECT_FALSE(Load("c.lightrig", "<r><objectLights><tods>"));
    KRIntrusivePointer<LightRig> empty =
        Load("d.lightrig", "<r><objectLights><tods/></objectLights></r>");
    // An empty tods element is enough to load. Such a rig has no lights, reports the default main
    // direction, and leaves the whole block of 12 floats at 0.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetMainLightDirection(), Vector3(0, -1, 0));
    m_lights->PushLightRig(empty.Get());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(m_lights->GetLightRigBlock()[i], 0.0f) << i;
    }
    m_lights->PopLightRig();

    KRIntrusivePointer<LightRig> rig = Load("park.lightrig", kRig);
    KRUXMLDocument document;
    KRUXMLElement* root = KRUXMLElement::Create("objectLights");
    document.LinkEndChild(root);
    // The rig is written to an element in memory and read back from it, so a difference would come
    // from the saving or the loading and not from a file.
    rig->SaveToXml(*root);
    LightRigData again;
    ASSERT_TRUE(again.LoadFromXml(*root));
    ASSERT_EQ(again.timesOfDay.size(), 3u);
    EXPECT_EQ(again.timesOfDay[2].time, 12.0f);
    EXPECT_EQ(again.timesOfDay[1].ambient.g, 1.0f);
    ASSERT_EQ(again.lights.size(), 1u);
    EXPECT_EQ(again.lights[0].keys[1].intensity, 3.0f);
    EXPECT_EQ(again.lights[0].keys[1].diffuse.g, 1.0f);
}

// Each entry of LightList becomes one time of day named by its LightName, and all of them share a
// single light with one key for each entry. The entries cover an absent type, a directional light
// and a point light.
TEST_F(LightRigTest, RigsFromPropertyMapsTakeOneLightPerTimeOfDayEntry) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    struct Entry {
        const char* name;
        const char* type;
        float ambient;
    };
    for (const Entry& e : {Entry{"morning", nullptr, 0.2f}, Entry{"evening", "Directional", 0.6f},
                           Entry{"night", "Point", 0.1f}}) {
        KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*entry, "LightName", StringToken(e.name));
        if (e.type != nullptr) {
            KRPropertyMap::SetStringToken(*entry, "LightType", StringToken(e.type));
        }
        KRPropertyMap::SetVector3(*entry, "LightAmbientColor", Vector3(e.ambient, 0, 0));
        KRPropertyMap::SetVector3(*entry, "LightDiffuseColor", Vector3(0, e.ambient, 0));
        // This holds for evening alone; the other two show the defaults for a missing direction
        // and intensity.
        if (e.ambient > 0.5f) {
            KRPropertyMap::SetVector3(*entry, "LightDirection", Vector3(0, 0, -4));
            KRPropertyMap::SetFloat(*entry, "LightIntensity", 2.0f);
        }
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(entry.Get()));
    }
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    map->Set("LightList", MakeRefCountedValue(list.Get()));
    // The entry named by Default becomes the current time of day.
    KRPropertyMap::SetStringToken(*map, "Default", StringToken("evening"));

    LightRig rig(m_lights.get());
    rig.ReadFromPropertyMap(*map);
    ASSERT_EQ(rig.timesOfDay.size(), 3u);
    // The list gives no times, so the position in it serves as the time.
    EXPECT_EQ(rig.timesOfDay[1].time, 1.0f);
    EXPECT_EQ(rig.currentTimeOfDay, 1);
    ASSERT_EQ(rig.lights.size(), 1u);
    const LightTrack& light = rig.lights[0];
    // Without a direction the light points up; an absent intensity is 1.
    EXPECT_EQ(
        Vector3(light.keys[0].direction[0], light.keys[0].direction[1], light.keys[0].direction[2]),
        Vector3(0, 1, 0));
    EXPECT_EQ(light.keys[0].intensity, 1.0f);
    // The direction (0, 0, -4) is stored with length 1.
    EXPECT_EQ(light.keys[1].direction[2], -1.0f);
    EXPECT_EQ(light.keys[1].intensity, 2.0f);
    EXPECT_EQ(light.keys[1].diffuse.g, 0.6f);
    EXPECT_NE(light.keys[2].diffuse.g, 0.1f) << "a point light is not read";
    // The ambient belongs to the time of day and not to the light, so it is taken from the point
    // light's entry too.
    EXPECT_EQ(rig.timesOfDay[2].ambient.r, 0.1f);
    // Choosing evening as current leaves the rig's own time at 0.
    EXPECT_EQ(rig.time, 0.0f);
    EXPECT_EQ(rig.GetHandles().size(), 1u);

    LightRig none(m_lights.get());
    // A map without a LightList leaves the rig without times of day.
    none.ReadFromPropertyMap(KRPropertyMap());
    EXPECT_TRUE(none.timesOfDay.empty());
}

} // namespace
