/*
 * Checks the in-world cursor's entity and some small value helpers through doubles that record
 * what they receive. The driver is asked to update while the test switches its conditions, and the
 * builder's list of live entities shows what it spawned or removed. The helpers for colours, morph
 * weights and lights are judged by their return values and by the calls or messages that reach a
 * listener. The doubles' fields are public, so a test can change them between two updates.
 */
#include "input/helpers/EntityMarker.h"
#include "input/helpers/InputValueHelpers.h"

#include "core/math/Matrix44.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"
#include "tests/world/spawn/SpawnDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Passes until told otherwise, so a test only has to switch off the condition it is about.
class ScriptedTest final : public ICursorShowTest {
public:
    bool Passes() override { return passes; }
    bool passes = true;
};

class FixedCursor final : public ICursorTransformSource {
public:
    // Hands out the stored matrix unchanged, so the entity's place can be compared with the
    // numbers set in the test.
    bool GetCursorTransform(Matrix44& out) override {
        out = transform;
        return true;
    }
    Matrix44 transform;
};

} // namespace

TEST(EntityMarkerTest, TheCursorEntityIsSpawnedOnceForThePlayerAndFollowsTheCursor) {
    KRMessageManager bus;
    RecordingBuilder builder(&bus);
    ScriptedTest visible;
    ScriptedTest show;
    FixedCursor cursor;
    cursor.transform.Translation(3.0f, 0.5f, -2.0f);
    InWorldCursorDriver driver(&builder, &bus, &visible, &show, &cursor, 0);

    // Only one of the two conditions fails here, and that is enough to keep the entity from being
    // spawned.
    visible.passes = false;
    driver.Update();
    EXPECT_TRUE(builder.live.empty());

    visible.passes = true;
    driver.Update();
    // The second update has to keep the entity of the first: one live entity and one built name
    // are expected.
    driver.Update();
    ASSERT_EQ(builder.live.size(), 1u);
    EXPECT_EQ(builder.builtNames, std::vector<StringToken>{StringToken("InWorldCursorEntity")});
    Entity* entity = driver.GetMarker().GetEntity().Get();
    ASSERT_NE(entity, nullptr);
    const KRUnicodeString* description =
        KRPropertyMap::FindValue<KRUnicodeString>(*entity, StringToken("DescriptionName"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(KRUnicodeString(InWorldCursorDriver::kDescriptionName).GetLength(),
              description->GetLength());
    // Starts at -1 so that the 0 checked below can only come from the entity's map.
    int32_t player = -1;
    ASSERT_TRUE(KRPropertyMap::GetInt(*entity, StringToken("PlayerID"), player));
    EXPECT_EQ(player, 0);
    // The translation sits in row 3 of the matrix; its x is the cursor's 3.0.
    EXPECT_EQ(entity->GetWorldMatrix().At(3, 0), 3.0f);

    // Gone from the world, it comes back at the next update; released, it goes.
    builder.DeleteEntity(entity);
    driver.Update();
    EXPECT_EQ(builder.live.size(), 1u);
    driver.Release();
    EXPECT_TRUE(builder.live.empty());
    EXPECT_FALSE(driver.GetMarker().IsShown());
}

namespace {

class MorphLog final : public IMorphWeightTarget {
public:
    // Keeps every call in order, repeats included, so the test sees how often each part was set.
    void SetMorphWeight(const StringToken& part, float weight) override {
        set.emplace_back(part.CStr(), weight);
    }
    std::vector<std::pair<std::string, float>> set;
};

} // namespace

// Channels are divided by 255 and held between 0 and 1: -20 gives 0, 1000 gives 1 and 51 gives 51
// / 255 = 0.2.
TEST(InputValueHelpersTest, ColoursClampAndMorphWeightsDefaultToOne) {
    const RALColor colour = ColourFromInts(-20, 0, 255, 1000);
    EXPECT_EQ(colour.r, 0.0f);
    EXPECT_EQ(colour.g, 0.0f);
    EXPECT_FLOAT_EQ(colour.b, 1.0f);
    EXPECT_FLOAT_EQ(colour.a, 1.0f);
    EXPECT_FLOAT_EQ(ColourFromInts(51, 0, 0, 0).r, 0.2f);

    MorphLog morphs;
    MorphWeightVisitor visitor(morphs);
    KRIntrusivePointer<KRPropertyMap> part(new KRPropertyMap());
    // Without a morph name there is nothing to set: the visit returns false and adds no entry to
    // the log.
    EXPECT_FALSE(visitor.Visit(*part));
    KRPropertyMap::SetStringToken(*part, StringToken("AnimalPartSelectionMorphPackage"),
                                  StringToken("LongEars"));
    EXPECT_TRUE(visitor.Visit(*part));
    // The same map now holds a weight, which replaces the default of 1 in the second entry.
    KRPropertyMap::SetFloat(*part, StringToken("MorphWeight"), 0.25f);
    EXPECT_TRUE(visitor.Visit(*part));
    EXPECT_EQ(morphs.set, (std::vector<std::pair<std::string, float>>{{"LongEars", 1.0f},
                                                                      {"LongEars", 0.25f}}));

    std::unique_ptr<IFlightInputReader> reader = MakeFlightInputReader();
    ASSERT_NE(reader, nullptr);
    // A reader fresh from its maker has to answer the question without any further set-up.
    EXPECT_FALSE(reader->IsMoving());
}

TEST(InputValueHelpersTest, EachLightFadeIsSentWithItsOwnMap) {
    KRMessageManager bus;
    struct Listener final : KRUListener {
        explicit Listener(KRMessageManager* messages) : KRUListener(messages) {
            messages->Subscribe(MsgType::InteroplateLight, this);
        }
        void OnMessage(KRMessage* message) override {
            const KRPropertyMap* map = dynamic_cast<KRPropertyMapMessage*>(message)->GetPayload();
            const StringToken* name =
                map->GetValueOrDefault<StringToken>(StringToken("LightName"), nullptr);
            const float* period =
                map->GetValueOrDefault<float>(StringToken("InterpolationPeriod"), nullptr);
            heard.push_back(std::string(name != nullptr ? name->CStr() : "?") + " " +
                            std::to_string(period != nullptr ? *period : -1.0f));
        }
        std::vector<std::string> heard;
    } listener(&bus);
    LightInterpolationMessages lights(&bus, StringToken("Sun"), 2.0f, StringToken("Moon"), 4.0f);
    // Sent in reverse, so that a mix-up of the two lights would show: each call must carry its own
    // name and period.
    lights.SendSecond();
    lights.SendFirst();
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"Moon 4.000000", "Sun 2.000000"}));
    // The listener is destroyed before the bus, so it signs off while both still exist.
    bus.Unsubscribe(MsgType::InteroplateLight, &listener);
}
