/*
 * Checks a world action that hands a list of bodies to a callback on each step. The action is in
 * the world only while its list has entries, and its entity is the first body listed. The callback
 * writes what it receives into a vector shared with the fixture, and Step clears that vector, runs
 * one world step and returns the bodies in the order they came.
 */
#include "PhysicsTestWorld.h"

#include "physics/BodyStepAction.h"

#include <gtest/gtest.h>

namespace {

class CountingCallback final : public IBodyStepCallback {
public:
    explicit CountingCallback(std::vector<Body*>& seen) : m_seen(seen) {}
    // A null entry marks the start of a step, setting it apart from the bodies that follow.
    void BeginStep(float) override { m_seen.push_back(nullptr); }
    void ApplyToBody(Body& body) override { m_seen.push_back(&body); }

private:
    std::vector<Body*>& m_seen;
};

class BodyStepActionTest : public ::testing::Test {
protected:
    BodyStepActionTest() : action(&world, std::make_unique<CountingCallback>(seen)) {
        for (PhysRef<Body>& body : bodies) {
            body = MakeBody(Shape::MakeSphere(0.5f), {0, 0, 0}, MotionType::Dynamic);
            world.AddBody(*body);
        }
    }
    // What one step hands the callback, after the step's own mark.
    std::vector<Body*> Step() {
        seen.clear();
        EXPECT_TRUE(world.Step(1.0f / 30.0f));
        // With the action out of the world not even the mark arrives, so an empty result here
        // means the callback was not called at all.
        if (seen.empty()) {
            return {};
        }
        EXPECT_EQ(seen.front(), nullptr);
        return std::vector<Body*>(seen.begin() + 1, seen.end());
    }

    amv::physics::World world;
    std::vector<Body*> seen;
    PhysRef<Body> bodies[3];
    BodyStepAction action;
};

} // namespace

TEST_F(BodyStepActionTest, InTheWorldWhileBodiesAreListed) {
    EXPECT_FALSE(action.IsInWorld());
    EXPECT_TRUE(Step().empty());
    action.AddBody(nullptr);
    EXPECT_FALSE(action.IsInWorld());

    Body* a = bodies[0].Get();
    Body* b = bodies[1].Get();
    action.AddBody(a);
    action.AddBody(b);
    action.AddBody(a); // listed twice
    EXPECT_TRUE(world.HasAction(&action));
    EXPECT_EQ(action.GetEntity(), a);
    EXPECT_EQ(Step(), (std::vector<Body*>{a, b, a}));

    action.RemoveBody(b); // not the entity: untouched
    EXPECT_EQ(action.GetEntity(), a);
    EXPECT_TRUE(world.HasAction(&action));
    // The list goes from a, b, a to a, a with b's removal, and to a single a here.
    action.RemoveBody(a); // one entry of two; the entity moves to the first remaining
    EXPECT_EQ(action.GetEntity(), a);
    EXPECT_TRUE(world.HasAction(&action));
    EXPECT_EQ(Step(), (std::vector<Body*>{a}));
    action.RemoveBody(bodies[2].Get()); // never listed
    action.RemoveBody(a);
    EXPECT_FALSE(action.IsInWorld());
    EXPECT_FALSE(world.HasAction(&action));
    EXPECT_EQ(action.GetEntity(), nullptr);
    EXPECT_TRUE(Step().empty());

    // An emptied action can be used again: the next body puts it back into the world and becomes
    // its entity.
    action.AddBody(b);
    EXPECT_TRUE(world.HasAction(&action));
    EXPECT_EQ(action.GetEntity(), b);
    EXPECT_EQ(Step(), (std::vector<Body*>{b}));
}

TEST_F(BodyStepActionTest, EntriesKeepTheirBodiesAndSkipThoseOutOfTheWorld) {
    Body* a = bodies[0].Get();
    Body* b = bodies[1].Get();
    action.AddBody(a);
    action.AddBody(b);
    // The world lets go of b and so does the test: the action's entry keeps it.
    world.RemoveBody(*b);
    bodies[1].Reset();
    // b is still listed but is passed over because it is not in the world.
    EXPECT_EQ(Step(), (std::vector<Body*>{a}));
    // The pointer is valid up to this call thanks to the entry's reference; b must not be used
    // afterwards.
    action.RemoveBody(b);
    EXPECT_EQ(action.GetBodyCount(), 1u);
    EXPECT_EQ(Step(), (std::vector<Body*>{a}));
}
