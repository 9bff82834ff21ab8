/*
 * Checks the rules that start a route transition and judge a docking approach. Each is a function
 * of its arguments alone, so the tests are tables of inputs and expected answers, with values
 * placed close to the limits.
 */
#include "ai/movement/RouteTransitions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RouteTransitionsTest, JumpsChooseTheirEventByHeightAndTargeting) {
    // Untargeted jumps switch events between 0.29 and 0.31 of rise or fall. Targeted ones have no
    // such middle band: level counts as down, and a rise of 0.1 is already up.
    const struct {
        float rise;
        bool targeted;
        const char* event;
    } cases[] = {
        {0.29f, false, "JumpOver"},  {0.31f, false, "JumpUp"},        {-0.29f, false, "JumpOver"},
        {-0.31f, false, "JumpDown"}, {0.0f, true, "PreciseJumpDown"}, {0.1f, true, "PreciseJumpUp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(JumpEventFor({0, 1, 0}, {2, 1 + c.rise, 0}, c.targeted)), c.event)
            << c.rise << " " << c.targeted;
    }
}

TEST(RouteTransitionsTest, EachKindHasItsEventAndLimit) {
    const struct {
        int32_t kind;
        const char* event;
        float limit;
    } cases[] = {{kTransitionJump, "JumpUp", 3.0f},
                 {kTransitionEmerge, "Emerge", 2.0f},
                 {kTransitionDive, "Dive", 2.0f},
                 {kTransitionTeleport, nullptr, 1.0f},
                 {kTransitionClimb, "InitiateClimb", 45.0f}};
    for (const auto& c : cases) {
        // The end lies 1 above the start, which is why the jump row expects JumpUp.
        const TransitionStart start = TransitionStartFor(c.kind, {0, 0, 0}, {0, 1, 0}, false);
        EXPECT_TRUE(start.known);
        EXPECT_EQ(start.limitSeconds, c.limit);
        EXPECT_EQ(start.event == nullptr, c.event == nullptr);
        // Teleport has no event, and building a std::string from a null pointer is undefined, so
        // the text is compared only when both exist.
        if (c.event != nullptr && start.event != nullptr) {
            EXPECT_EQ(std::string(start.event), c.event);
        }
    }
    EXPECT_FALSE(TransitionStartFor(4, {}, {}, false).known);
}

TEST(RouteTransitionsTest, OffsetDockingIsReadyWithinTheObjectsReach) {
    // Object docking distance 1, dock distance 1, the animal 2.4 away.
    const DockApproach near = DockApproachFor(1.0f, 1.0f, 2.4f * 2.4f);
    EXPECT_FLOAT_EQ(near.radius * near.radius, 6.25f);
    EXPECT_TRUE(near.ready);
    EXPECT_TRUE(near.slow);
    const DockApproach far = DockApproachFor(1.0f, 1.0f, 5.0f * 5.0f);
    EXPECT_FALSE(far.ready);
    EXPECT_FALSE(far.slow);
}

} // namespace
