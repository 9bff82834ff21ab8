/*
 * Sends messages over a real bus to the touch and launch services and checks what comes out at the
 * far end. A touch becomes a cast along gravity; the hit is written into a map that the service
 * keeps, and that map goes to the interaction test of the entity hit. Launch messages end as an
 * impulse on a physics component, taken from the collided entity or from the message itself,
 * depending on the type. The doubles record calls, and the tests read them as soon as the send
 * returns.
 */
#include "world/WorldTouch.h"
#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "tests/world/entities/ServiceDoubles.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"
#include "world/controllers/EffectControllerServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks the name up before registering it, because the registry is one shared instance and each
// test builds a new fixture. An id of 0 means the name is not registered yet.
int32_t TouchWorldId() {
    const StringToken name("TouchWorld");
    int32_t id = KRMessageTypeRegistry::Instance().FindIdByName(name);
    if (id == 0) {
        id = KRMessageTypeRegistry::Instance().Register(name);
    }
    return id;
}

// Answers every cast with the hit it is given (or a miss) and keeps the segments asked.
class ScriptedTouchPhysics final : public IGroundRayService {
public:
    bool Cast(int32_t layer, const Vector3& from, const Vector3& to, GroundHit& out) override {
        // The segment is stored before the hit is decided, so casts that miss are counted as well.
        layers.push_back(layer);
        froms.push_back(from);
        tos.push_back(to);
        if (!hits) {
            return false;
        }
        out = hit;
        return true;
    }
    // The tests expect the cast to end at the touch position plus this vector, so it sets both the
    // direction and the length of the drop.
    Vector3 GetGravity() const override { return {0.0f, -9.8f, 0.0f}; }

    bool hits = true;
    GroundHit hit;
    std::vector<int32_t> layers;
    std::vector<Vector3> froms;
    std::vector<Vector3> tos;
};

class RecordingInteractableTest final : public IInteractableTest {
public:
    bool Evaluate(Entity& entity, const StringToken& touchType,
                  IKRPropertyContainer& parameters) override {
        entities.push_back(&entity);
        types.push_back(touchType);
        // Only the address is kept. Reading it later works because the map belongs to the touch
        // service, which lives as long as the fixture, and not to the message.
        maps.push_back(&parameters);
        return true;
    }
    std::vector<Entity*> entities;
    std::vector<StringToken> types;
    std::vector<IKRPropertyContainer*> maps;
};

class ImpulseRecordingPhysics final : public NullPhysicsComponent {
public:
    void ApplyImpulse(const Vector3& impulse) override { impulses.push_back(impulse); }
    std::vector<Vector3> impulses;
};

// Sets up one rock that casts hit by default, with distinct surface numbers (4 and 2), so a mix-up
// of the two keys would show.
class WorldTouchTest : public ::testing::Test {
protected:
    WorldTouchTest() : touchWorld(TouchWorldId()) {
        rock = world.Add("rock", 7);
        physics.hit.entity = EntityHandle(rock, nullptr);
        physics.hit.point = {1.0f, 0.5f, -2.0f};
        physics.hit.surfaceType = 4;
        physics.hit.soundSurfaceType = 2;
    }
    // Builds a new payload for each touch and releases it on return, so what a test finds
    // afterwards must have been copied by the service. The optional extra key marks one touch, to
    // show whether its values survive the next.
    void Touch(const Vector3& at, const char* type, const char* extraKey = nullptr) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetVector3(*payload, StringToken("Position"), at);
        KRPropertyMap::SetStringToken(*payload, StringToken("TouchTypeId"), StringToken(type));
        if (extraKey != nullptr) {
            KRPropertyMap::SetInt(*payload, StringToken(extraKey), 1);
        }
        KRPropertyMapMessage message(touchWorld, payload.Get());
        bus.Send(&message);
    }

    // Declared first, so the message type is registered before the service below is built.
    int32_t touchWorld;
    KRMessageManager bus;
    ListEntityAccess world;
    Entity* rock = nullptr;
    ScriptedTouchPhysics physics;
    RecordingInteractableTest interactable;
    // Declared last because it takes the addresses of the members above; it is therefore also
    // destroyed first, while they still exist.
    WorldTouchService touch{&bus, &physics, &interactable};
};

TEST_F(WorldTouchTest, ATouchDropsOnTheWorldAndRunsTheEntitysInteraction) {
    Touch({1.0f, 3.0f, -2.0f}, "Tap", "FromFirstTouch");
    ASSERT_EQ(physics.layers, std::vector<int32_t>{11});
    EXPECT_EQ(physics.froms[0], (Vector3{1.0f, 3.0f, -2.0f}));
    // The drop runs from y 3 to 3 - 9.8 = -6.8, with x and z unchanged.
    EXPECT_EQ(physics.tos[0], (Vector3{1.0f, 3.0f - 9.8f, -2.0f}));
    ASSERT_EQ(interactable.entities, std::vector<Entity*>{rock});
    EXPECT_EQ(interactable.types[0], StringToken("Tap"));
    // This reference stays in use after the second touch below, which works only because the
    // service refills one map and does not replace it.
    IKRPropertyContainer& payload = *interactable.maps[0];
    int32_t surface = 0;
    ASSERT_TRUE(KRPropertyMap::GetInt(payload, StringToken("SurfaceType"), surface));
    EXPECT_EQ(surface, 4);
    ASSERT_TRUE(KRPropertyMap::GetInt(payload, StringToken("SoundSurfaceType"), surface));
    EXPECT_EQ(surface, 2);
    const Matrix44* click =
        payload.GetValueOrDefault<Matrix44>(StringToken("ClickTransform"), nullptr);
    ASSERT_NE(click, nullptr);
    // The click transform is a plain translation to the point that was hit, hence y 0.5 and not
    // the 3 at which the touch began.
    Matrix44 expected;
    expected.Translation(1.0f, 0.5f, -2.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(click->m[i], expected.m[i]) << i;
    }
    EXPECT_EQ(*payload.GetValueOrDefault<StringToken>(StringToken("TouchTypeId"), nullptr),
              StringToken("Tap"));

    // The second touch gets the same map: what the first left and the second lacks stays.
    physics.hit.surfaceType = 1;
    Touch({0.0f, 2.0f, 0.0f}, "Stroke");
    ASSERT_EQ(interactable.maps.size(), 2u);
    EXPECT_EQ(interactable.maps[1], interactable.maps[0]);
    EXPECT_EQ(interactable.types[1], StringToken("Stroke"));
    EXPECT_TRUE(payload.Get(StringToken("FromFirstTouch"))->HasValue());
    ASSERT_TRUE(KRPropertyMap::GetInt(payload, StringToken("SurfaceType"), surface));
    EXPECT_EQ(surface, 1);
}

TEST_F(WorldTouchTest, ATouchThatMeetsNothingOrNoLiveEntityRunsNothing) {
    // First the cast misses, then it hits something whose handle is empty. Both casts are made,
    // but the payload is copied only once there is an entity to run, so the service's map stays
    // empty.
    physics.hits = false;
    Touch({0.0f, 1.0f, 0.0f}, "Tap");
    physics.hits = true;
    physics.hit.entity = EntityHandle();
    Touch({0.0f, 1.0f, 0.0f}, "Tap");
    EXPECT_EQ(physics.layers.size(), 2u);
    EXPECT_TRUE(interactable.entities.empty());
    EXPECT_TRUE(touch.GetPayload()->IsEmpty()) << "nothing was copied";
}

TEST(LaunchServiceTest, ImpulsesGoToTheCollidedEntityOrTheLaunchedComponent) {
    KRMessageManager bus;
    LaunchService launch(&bus);
    ListEntityAccess world;
    Entity* ball = world.Add("ball", 1);
    Entity* statue = world.Add("statue", 2);
    KRIntrusivePointer<ImpulseRecordingPhysics> physics(new ImpulseRecordingPhysics());
    ball->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
    Matrix44 launchTransform;
    // A quarter turn makes the forward row differ from that of an unrotated matrix, and the offset
    // of 50 must not leak into the impulse, since only a direction is wanted.
    launchTransform.RotationYawPitchRoll(1.5707964f, 0.0f, 0.0f);
    launchTransform.At(3, 0) = 50.0f;

    // The messages carry a normal, a launch transform and a scale whatever their type, so the
    // impulse shows which of them the service used. The entity and the component are left out
    // entirely when not wanted, not stored as null.
    const auto send = [&](int32_t type, Entity* collided, bool withComponent, float scale) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (collided != nullptr) {
            KRPropertyMap::SetEntityHandle(*payload, StringToken("CollidedEntity"),
                                           EntityHandle(collided, nullptr));
        }
        if (withComponent) {
            payload->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
        }
        KRPropertyMap::SetVector3(*payload, StringToken("Normal"), {0.0f, 1.0f, -2.0f});
        KRPropertyMap::SetTransform(*payload, StringToken("LaunchTransform"), launchTransform);
        KRPropertyMap::SetFloat(*payload, StringToken("ImpulseScale"), scale);
        KRPropertyMapMessage message(type, payload.Get());
        bus.Send(&message);
    };
    // Normal (0, 1, -2) times 3 gives (0, 3, -6). A scale of 0 still counts as a push, with a zero
    // impulse. In two rows the component is offered in the place the type does not look: in the
    // map for an applied impulse, on the entity for a launch. Neither may push.
    const struct {
        const char* what;
        int32_t type;
        Entity* collided;
        bool withComponent;
        float scale;
        bool pushed;
        Vector3 impulse;
    } rows[] = {
        {"the collided entity by the normal",
         MsgType::ApplyImpulse,
         ball,
         false,
         3.0f,
         true,
         {0.0f, 3.0f, -6.0f}},
        {"an entity without physics", MsgType::ApplyImpulse, statue, false, 3.0f, false, {}},
        {"no collided entity", MsgType::ApplyImpulse, nullptr, true, 3.0f, false, {}},
        {"the map's component along the forward row",
         MsgType::LaunchObject,
         nullptr,
         true,
         2.0f,
         true,
         {launchTransform.At(2, 0) * 2.0f, launchTransform.At(2, 1) * 2.0f,
          launchTransform.At(2, 2) * 2.0f}},
        {"a launch with scale 0", MsgType::LaunchObject, nullptr, true, 0.0f, true, {}},
        {"a launch without a component", MsgType::LaunchObject, ball, false, 2.0f, false, {}},
    };
    for (const auto& row : rows) {
        // The rows share one component, so its log is emptied first; otherwise the count would
        // include earlier pushes.
        physics->impulses.clear();
        send(row.type, row.collided, row.withComponent, row.scale);
        ASSERT_EQ(physics->impulses.size(), row.pushed ? 1u : 0u) << row.what;
        if (row.pushed) {
            EXPECT_EQ(physics->impulses[0], row.impulse) << row.what;
        }
    }
}

} // namespace
