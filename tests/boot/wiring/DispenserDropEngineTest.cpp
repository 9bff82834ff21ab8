#include "boot/world/DispenserDropEngine.h"

#include "core/math/Matrix44.h"
#include "core/util/IRandomGenerator.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/dispenser/ObjectDispenser.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/world/spawn/SpawnDoubles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Picks the scripted indices in turn, then the last one again.
class DropIndexScript final : public IRandomGenerator {
public:
    int32_t RandomInt(int32_t a, int32_t) override { return a; }
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t n) override {
        asked.push_back(n);
        const int32_t index = picks.empty() ? 0 : picks[next < picks.size() ? next++ : next - 1];
        return index;
    }
    std::vector<int32_t> picks;
    std::vector<int32_t> asked;
    size_t next = 0;
};

KRIntrusivePointer<KRPropertyMap> DispenserWith(const std::vector<int32_t>& counts,
                                                uint32_t maxDrops) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    const KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const int32_t count : counts) {
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(SpawnMap(count).Get()));
    }
    KRPropertyMap::SetObject(*description, StringToken("Descriptions"), list.Get());
    KRPropertyMap::SetUnsignedIntValue(*description, StringToken("MaxDrops"), maxDrops);
    return description;
}

KRIntrusivePointer<KRPropertyMap> LaunchAt(float x) {
    KRIntrusivePointer<KRPropertyMap> target(new KRPropertyMap());
    Matrix44 transform;
    transform.Translation(x, 0.0f, 0.0f);
    KRPropertyMap::SetTransform(*target, StringToken("Transform"), transform);
    return target;
}

} // namespace

// A dispenser in the running game builds its drops through the setting's entities: one random
// description at the launch point, no more than "MaxDrops" alive, all taken back on
// "ToolWellRemoveAll", and a place freed when a drop leaves the world by other means.
TEST(DispenserDropEngineTest, DropsBuildEntitiesUpToTheLimitAndAreTakenBack) {
    KRMessageManager messages;
    RecordingBuilder builder(&messages);
    builder.announceRemovals = true;
    SpawnTestClock clock;
    DropIndexScript random;
    random.picks = {1, 0, 1};
    DispenserDropEngines engines;
    ObjectDispenserArguments arguments;
    arguments.messageManager = &messages;
    arguments.random = &random;

    // Without the setting's builder no engine is made: nothing drops.
    {
        const auto description = DispenserWith({1, 2}, 2);
        ObjectDispenserFactory factory(&engines);
        KRIntrusivePointer<IObjectDispenser> idle(
            factory.CreateObjectDispenser(*description, arguments));
        ASSERT_TRUE(idle);
        EXPECT_FALSE(idle->Apply(*LaunchAt(1.0f)));
        EXPECT_TRUE(builder.builtX.empty());
    }

    engines.Connect(&builder, &clock);
    const auto description = DispenserWith({1, 2}, 2);
    ObjectDispenserFactory factory(&engines);
    KRIntrusivePointer<IObjectDispenser> dispenser(
        factory.CreateObjectDispenser(*description, arguments));
    ASSERT_TRUE(dispenser);
    EXPECT_TRUE(dispenser->Apply(*LaunchAt(4.0f)));
    EXPECT_TRUE(dispenser->Apply(*LaunchAt(5.0f)));
    EXPECT_FALSE(dispenser->Apply(*LaunchAt(6.0f))) << "two drops alive, the most it may";
    // The second description makes two entities, the first one.
    EXPECT_EQ(builder.live.size(), 3u);
    ASSERT_GE(builder.builtX.size(), 2u);
    EXPECT_FLOAT_EQ(builder.builtX[0], 4.0f);
    EXPECT_FLOAT_EQ(builder.builtX[1], 5.0f);
    EXPECT_EQ(random.asked.front(), 2);

    // The single drop leaves the world: its place is free again.
    builder.DeleteEntity(builder.FindEntity(3));
    EXPECT_TRUE(dispenser->Apply(*LaunchAt(7.0f)));

    KRMessage removeAll(MsgType::ToolWellRemoveAll);
    messages.Send(&removeAll);
    EXPECT_TRUE(builder.live.empty());
}
