// The park answers the player's world: a touch reaches the ball's "Poke", and the dropper at
// the far end of the meadow drops balls, never more than two at a time.
#include "SampleGameTest.h"

#include "core/math/Vector3.h"
#include "properties/KRPropertyValueRef.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SampleInteraction : public SampleGameSuite {
protected:
    static int32_t LiveDroppedBalls() {
        int32_t count = 0;
        EntityCollection& entities = Entities()->GetEntities();
        for (Entity* entity = entities.First(); entity != nullptr; entity = entities.Next()) {
            if (entity->GetName() == StringToken("DroppedBall")) {
                ++count;
            }
        }
        return count;
    }
};

TEST_F(SampleInteraction, ATouchAboveTheBallRunsItsPoke) {
    Entity* ball = Entities()->FindEntityByName(StringToken("SampleBall")).Get();
    ASSERT_NE(ball, nullptr);
    // Let it come to rest first.
    RunGameSeconds(3.0f, [] { return false; });
    Vector3 rest;
    ball->GetPosition(rest.x, rest.y, rest.z);

    KRIntrusivePointer<KRPropertyMap> touch(new KRPropertyMap());
    KRPropertyMap::SetVector3(*touch, StringToken("Position"), rest + Vector3(0.0f, 3.0f, 0.0f));
    KRPropertyMap::SetStringToken(*touch, StringToken("TouchTypeId"), StringToken("Poke"));
    KRPropertyMapMessage message(MsgType::TouchWorld, touch.Get());
    Game()->GetMessageManager()->Send(&message);
    // The response ran on the ball for no player in particular, and launched it.
    int32_t player = 0;
    ASSERT_TRUE(KRPropertyMap::GetInt(*ball, StringToken("PlayerID"), player));
    EXPECT_EQ(player, -1);
    const KRPropertyValueRef* data = ball->Get(StringToken("InteractionAdditionalProperties"));
    EXPECT_TRUE(data != nullptr && data->HasValue());
    float highest = rest.y;
    RunGameSeconds(1.5f, [&] {
        Vector3 now;
        ball->GetPosition(now.x, now.y, now.z);
        highest = std::max(highest, now.y);
        return false;
    });
    EXPECT_GT(highest, rest.y + 0.3f);
}

TEST_F(SampleInteraction, TheDropperKeepsAtMostTwoBallsInThePark) {
    int32_t most = 0;
    RunGameSeconds(40.0f, [&] {
        most = std::max(most, LiveDroppedBalls());
        return false;
    });
    EXPECT_EQ(most, 2);
    EXPECT_EQ(LiveDroppedBalls(), 2);
}

} // namespace
