/*
 * Checks how an active backdrop camera pushes nearby entities away. On each Update, CameraPush
 * reads the camera of the active backdrop, asks a sphere query for entities around it, passes over
 * those the interaction filter holds back, and gives the rest an impulse through their physics
 * component. The doubles replace the clock, the query and the physics, so positions, reach,
 * velocity and frame time are all set by hand. CameraPush and the filter get the addresses of
 * pointers, which lets a test put the set or the registry in place, or take it away, between
 * updates.
 */
#include "world/CameraPush.h"

#include "core/util/FrameClock.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "tests/world/setting/BackdropDoubles.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Returns the same frame time at each call, which makes the expected impulses exact.
class SteppedClock final : public FrameClock {
public:
    explicit SteppedClock(float delta) : FrameClock(nullptr, 0), m_delta(delta) {}
    float GetDeltaTime() const override { return m_delta; }

private:
    float m_delta;
};

class PushedPhysics final : public NullPhysicsComponent {
public:
    Vector3 AverageLinearVelocity() const override { return velocity; }
    void ApplyImpulse(const Vector3& impulse) override { impulses.push_back(impulse); }

    Vector3 velocity;
    std::vector<Vector3> impulses;
};

// Does no geometry: it reports the entities in found whatever the sphere is and records what it
// was asked. The tests check the sphere and the pushes separately for that reason.
class ListedSphere final : public IEntitySphereQuery {
public:
    void Collect(const Vector3& centre, float radius, int32_t layer,
                 std::vector<Entity*>& out) override {
        ++queries;
        lastCentre = centre;
        lastRadius = radius;
        lastLayer = layer;
        out.insert(out.end(), found.begin(), found.end());
    }

    std::vector<Entity*> found;
    int queries = 0;
    Vector3 lastCentre;
    // A radius of -1 means that no query was made, as opposed to a query with radius 0.
    float lastRadius = -1.0f;
    int32_t lastLayer = -1;
};

struct PushedEntity {
    // The physics component is made first, because the entity receives its handle through the
    // property map it is constructed from.
    explicit PushedEntity(uint32_t guid) : physics(new PushedPhysics()) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        map->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
        entity = KRIntrusivePointer<Entity>(new Entity(map.Get()));
    }
    KRIntrusivePointer<PushedPhysics> physics;
    KRIntrusivePointer<Entity> entity;
};

void ExpectVector(const Vector3& actual, const Vector3& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

class CameraPushTest : public ::testing::Test {
protected:
    CameraPushTest() {
        BackdropSetServices services;
        services.loader = &loader;
        set = std::make_unique<BackdropSet>(services);
        set->SetFile(StringToken("Park"), UnicodeStringToken(u"Park.xml"));
        set->SetActive(StringToken("Park"));
        // Activating the backdrop is what makes the loader create the cameras, so this pointer can
        // only be taken after SetActive.
        camera = &loader.lastCameras->camera;
        camera->position = {1.0f, 2.0f, 3.0f};
        camera->reach = 3.0f;
        camera->direction = {2.0f, 4.0f, 0.0f};
        sphere.found = {first.entity.Get(), second.entity.Get()};
    }

    BackdropEvents events;
    RecordingBackdropLoader loader{events};
    std::unique_ptr<BackdropSet> set;
    // Null until a test points it at the set, so updates before that find no set at all.
    BackdropSet* slot = nullptr;
    FixedBackdropCamera* camera = nullptr;
    ListedSphere sphere;
    SteppedClock clock{0.5f};
    EntityInteractionRegistry interactions;
    EntityInteractionRegistry* interactionSlot = &interactions;
    InteractionPushFilter filter{&interactionSlot};
    PushedEntity first{11};
    PushedEntity second{12};
    CameraPush push{&slot, &sphere, &clock, &filter};
};

// The radius is the reach less 0.5, so 3.0 gives 2.5. At exactly 0.5 the query is still made with
// radius 0, while 0.49 makes none. A reach that is not a number must count as too short as well.
TEST_F(CameraPushTest, TheSphereLiesAtTheCameraWithTheReachLessTheMinimum) {
    struct Case {
        const char* name;
        float reach;
        int queries;
        float radius;
    };
    const Case cases[] = {
        {"a long reach", 3.0f, 1, 2.5f},
        {"exactly the minimum", 0.5f, 1, 0.0f},
        {"below the minimum", 0.49f, 0, -1.0f},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0, -1.0f},
    };
    slot = set.get();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        sphere.queries = 0;
        sphere.lastRadius = -1.0f;
        camera->reach = test.reach;
        push.Update();
        EXPECT_EQ(sphere.queries, test.queries);
        EXPECT_FLOAT_EQ(sphere.lastRadius, test.radius);
    }
    // These values come from the second case, the last one that made a query.
    ExpectVector(sphere.lastCentre, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(sphere.lastLayer, 21);
}

// Goes through three ways to have no camera: no set, an active backdrop without a camera, and a
// set without an active backdrop.
TEST_F(CameraPushTest, NothingIsPushedWithoutAnActiveCamera) {
    sphere.queries = 0;
    push.Update();
    EXPECT_EQ(sphere.queries, 0) << "the set has gone";
    slot = set.get();
    loader.lastCameras->hasCamera = false;
    push.Update();
    // The camera is put back so that the last update is stopped by the reset alone.
    loader.lastCameras->hasCamera = true;
    set->Reset();
    push.Update();
    EXPECT_EQ(sphere.queries, 0);
    EXPECT_TRUE(first.physics->impulses.empty());
}

// The height is removed from the frame's push, so (1, 2, 0) becomes (1, 0, 0). An entity moving
// against the push also has its motion taken off: with velocity (-2, 0, 1) the impulse is (1, 0,
// 0) - (-2, 0, 1) = (3, 0, -1). Motion along the push or at a right angle to it leaves the impulse
// as it is.
TEST_F(CameraPushTest, EachEntityGetsTheFramesPushLevelledAndStoppedAgainstItsMotion) {
    slot = set.get();
    struct Case {
        const char* name;
        Vector3 velocity;
        Vector3 impulse;
    };
    // The push is (2, 4, 0) x 0.5 s = (1, 2, 0).
    const Case cases[] = {
        {"at rest", {0, 0, 0}, {1, 0, 0}},
        {"moving along the push", {3, -1, 2}, {1, 0, 0}},
        {"moving against it", {-2, 0, 1}, {3, 0, -1}},
        {"at a right angle", {0, 0, 5}, {1, 0, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Impulses add up over updates, so they are cleared to leave just the one of this case.
        first.physics->impulses.clear();
        second.physics->impulses.clear();
        first.physics->velocity = test.velocity;
        push.Update();
        ASSERT_EQ(first.physics->impulses.size(), 1u);
        ExpectVector(first.physics->impulses[0], test.impulse);
        // Whatever the first one's motion took out, the next starts from the camera's push.
        ASSERT_EQ(second.physics->impulses.size(), 1u);
        ExpectVector(second.physics->impulses[0], {1, 0, 0});
    }
}

TEST_F(CameraPushTest, TheInitiatorOfAnInteractionIsLeftAloneWhileItLasts) {
    slot = set.get();
    // The second entity is the initiator and the first is the target; only the initiator is held
    // back.
    EntityInteraction* playing = interactions.Add(EntityHandle(second.entity.Get(), nullptr),
                                                  EntityHandle(first.entity.Get(), nullptr), 1);
    ASSERT_NE(playing, nullptr);
    push.Update();
    EXPECT_EQ(first.physics->impulses.size(), 1u) << "a target is pushed";
    EXPECT_TRUE(second.physics->impulses.empty());

    interactions.Remove(playing);
    push.Update();
    EXPECT_EQ(second.physics->impulses.size(), 1u) << "asked again at each use";
    // Without a registry the filter holds nobody back. The count of 2 is the push after the
    // removal plus this one.
    interactionSlot = nullptr;
    push.Update();
    EXPECT_EQ(second.physics->impulses.size(), 2u);
}

} // namespace
