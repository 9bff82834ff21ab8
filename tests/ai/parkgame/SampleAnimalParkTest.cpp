#include "SampleGameTest.h"

#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavSphere.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr uint32_t kFrameMilliseconds = 33;
constexpr int32_t kFrames = 120 * 1000 / kFrameMilliseconds;
// The walk turns at most 60° a second and does not stop dead: an animal that reaches its point
// near the edge, or loses its target there, may circle a little past the edge (the elder, the
// larger and quicker, up to 2 m). Leaving the park is well beyond that.
constexpr float kTurnSwing = 3.0f;

class SampleAnimalPark : public SampleGameSuite {};

// How far the point lies outside the navigation area across the ground: negative inside.
float BeyondArea(const NavRepService& navigation, const Vector3& point) {
    float nearest = INFINITY;
    for (const auto& node : navigation.GetNodes()) {
        // A node an obstacle cuts still lies on the park's ground.
        if (node->enabled) {
            const float across =
                std::hypot(point.x - node->centre.x, point.z - node->centre.z) - node->radius;
            nearest = std::min(nearest, across);
        }
    }
    return nearest;
}

// Two minutes of play: the toy and the balls the dropper lets roll off into the hollow beyond
// the park draw the animals' attention, and the animals go after them only as far as the park's
// navigation area reaches.
TEST_F(SampleAnimalPark, BothAnimalsStayWithinTheNavigationAreaForTwoMinutes) {
    // Every frame lasts 33 ms on a held clock, so the play does not depend on the machine's load.
    HoldClock();
    NavRepService* navigation = Game()->GetNavigation();
    ASSERT_NE(navigation, nullptr);
    ASSERT_FALSE(navigation->GetNodes().empty());
    const char* names[] = {"SampleAnimal", "SampleAnimalElder"};
    float farthest[] = {-INFINITY, -INFINITY};
    float toyFarthest = -INFINITY;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        RunSteppedFrame(kFrameMilliseconds);
        for (size_t i = 0; i < std::size(names); ++i) {
            const EntityHandle animal = Entities()->FindEntityByName(StringToken(names[i]));
            ASSERT_NE(animal.Get(), nullptr) << names[i];
            Vector3 at;
            animal.Get()->GetPosition(at.x, at.y, at.z);
            farthest[i] = std::max(farthest[i], BeyondArea(*navigation, at));
        }
        for (const char* toy : {"SampleToy", "SampleBall", "DroppedBall"}) {
            const EntityHandle thing = Entities()->FindEntityByName(StringToken(toy));
            if (thing.Get() != nullptr) {
                Vector3 at;
                thing.Get()->GetPosition(at.x, at.y, at.z);
                toyFarthest = std::max(toyFarthest, BeyondArea(*navigation, at));
            }
        }
    }
    ReleaseClock();
    // Something the animals play with did lie beyond the park.
    EXPECT_GT(toyFarthest, 0.0f);
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_LE(farthest[i], kTurnSwing) << names[i];
    }
}

} // namespace
