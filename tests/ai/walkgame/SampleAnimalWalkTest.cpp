#include "SampleGameTest.h"

#include "ai/controller/AnimalAIController.h"
#include "ai/movement/BehaviorLinks.h"
#include "ai/movement/HeadlookController.h"
#include "ai/movement/MovementController.h"
#include "ai/set/AIControllerSetContainer.h"
#include "ai/touch/MovementInfo.h"
#include "animation/component/BehaviorComponent.h"
#include "animation/component/NamedNodeTree.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/GameBootstrap.h"
#include "core/math/Matrix44.h"
#include "physics/PhysicsBodies.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsWorld.h"
#include "physics/navigation/NavRoute.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityManager.h"
#include "world/HeadlookInfo.h"
#include "world/controllers/ControllerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kFrameMilliseconds = 33;
constexpr int32_t kFrames = 900;
// Attention names the animal's target in this slot; its walking state moves it there.
constexpr int32_t kAttentionSlot = 26;
constexpr int32_t kMoveToTarget = 8;

struct Walker;

class SampleAnimalWalk : public SampleGameSuite {
protected:
    // The sample animal and its movement, as the game built them.
    static bool FindSampleAnimal(Walker& w);
};

Vector3 PositionOf(const Entity& entity) {
    Vector3 out;
    entity.GetPosition(out.x, out.y, out.z);
    return out;
}

float Ground(const Vector3& a, const Vector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// One animal with the AI set the game built for it, and what the case saw of it.
struct Walker {
    Entity* self = nullptr;
    BehaviorComponent* graph = nullptr;
    MovementInfo* info = nullptr;
    PerceptionInfoContainer* slots = nullptr;
    AnimalAIController* senses = nullptr;
    MovementController* movement = nullptr;
    HeadlookController* headlook = nullptr;

    int32_t attending = 0;   // frames whose attention slot named an entity
    int32_t unperceived = 0; // of those, frames whose entity the senses did not perceive
    int32_t unfollowed = 0;  // of those, frames that moved toward another entity
    int32_t steered = 0;
    int32_t strayed = 0;
    int32_t alongRoute = 0; // frames steered for the route's next point or its end
    int32_t settled = 0;    // frames in a row the look has rested on the target's head
    int32_t longestSettled = 0;
    float closest = 1000.0f;

    float Variable(const char* name) const {
        float value = NAN;
        graph->GetFloatVariable(name, value);
        return value;
    }
    Entity* Target() const {
        PerceptionInfo* record = slots->Find(kAttentionSlot);
        return record != nullptr ? record->entity.Get() : nullptr;
    }
};

// The members of the animal's AI set, as the setting's controller manager holds the set.
void FindMembers(ControllerManager& controllers, Walker& w) {
    for (KRController* controller : controllers.ControllersOf(w.self->GetGUID())) {
        auto* set = dynamic_cast<AIControllerSetContainer*>(controller);
        if (set == nullptr) {
            continue;
        }
        for (const auto& member : set->GetMembers()) {
            if (auto* senses = dynamic_cast<AnimalAIController*>(member.get())) {
                w.senses = senses;
            } else if (auto* movement = dynamic_cast<MovementController*>(member.get())) {
                w.movement = movement;
            } else if (auto* headlook = dynamic_cast<HeadlookController*>(member.get())) {
                w.headlook = headlook;
            }
        }
    }
}

bool SampleAnimalWalk::FindSampleAnimal(Walker& w) {
    auto* controllers = dynamic_cast<ControllerManager*>(
        Game()->GetSettingManager()->GetSettingContent()->GetEntityDeletion());
    w.self = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    if (controllers == nullptr || w.self == nullptr) {
        return false;
    }
    FindMembers(*controllers, w);
    return w.movement != nullptr;
}

// Where the animal's look should rest on the target's head: a larger animal looks as if the
// head stood nearer, in proportion to its size.
Vector3 LookPointOf(Entity& self, Entity& target) {
    Vector3 head;
    if (!FindHeadPosition(target, head)) {
        head = PositionOf(target);
    }
    float scale = 1.0f;
    KRPropertyMap::GetFloat(self, StringToken("EntityScale"), scale);
    const Matrix44& world = self.GetWorldMatrix();
    Matrix44 inverse = world;
    if (!inverse.Invert()) {
        return head;
    }
    Vector3 local;
    inverse.TransformPoint(local, head);
    Vector3 out;
    world.TransformPoint(out, local * (1.0f / scale));
    return out;
}

// The park's two animals with the AI sets the game built: each attends to something it
// perceives, walks there along a planned route while the graph steers for the route's points,
// comes within reach of it and settles its look on its head.
TEST_F(SampleAnimalWalk, TheAnimalsWalkToWhatHoldsTheirAttentionAndLookAtItsHead) {
    // Every frame lasts 33 ms on a held clock, so the walk does not depend on the machine's load.
    HoldClock();
    auto* controllers = dynamic_cast<ControllerManager*>(
        Game()->GetSettingManager()->GetSettingContent()->GetEntityDeletion());
    ASSERT_NE(controllers, nullptr);
    Walker walkers[2];
    walkers[0].self = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    walkers[1].self = Entities()->FindEntityByName(StringToken("SampleAnimalElder")).Get();
    for (Walker& w : walkers) {
        ASSERT_NE(w.self, nullptr);
        w.graph = dynamic_cast<BehaviorComponent*>(FindBehaviorComponent(w.self));
        w.info = FindMovementInfo(w.self);
        w.slots = dynamic_cast<PerceptionInfoContainer*>(FindPerceptionContainer(w.self));
        ASSERT_TRUE(w.graph != nullptr && w.info != nullptr && w.slots != nullptr);
        FindMembers(*controllers, w);
        SCOPED_TRACE(w.self->GetName().CStr());
        ASSERT_NE(w.senses, nullptr);
        ASSERT_NE(w.movement, nullptr);
        ASSERT_NE(w.headlook, nullptr) << "the set has no head-look";
        // As the walking state does on entering.
        w.info->SetTargetType(kAttentionSlot);
        w.info->SetMoveMode(kMoveToTarget);
        w.graph->SendEventByName("StartWalk");
    }

    for (int32_t frame = 0; frame < kFrames; ++frame) {
        RunSteppedFrame(kFrameMilliseconds);
        for (Walker& w : walkers) {
            Entity* target = w.Target();
            if (target == nullptr) {
                continue;
            }
            ++w.attending;
            if (w.senses->FindPerceptionInfo(target->GetGUID()) == nullptr) {
                ++w.unperceived;
            }
            if (w.info->GetTargetType() == kAttentionSlot && w.info->GetTargetEntity() != target) {
                ++w.unfollowed;
            }
            w.closest = std::min(w.closest, Ground(PositionOf(*w.self), PositionOf(*target)));
            // The graph steers for the route's next point or, once the route has no point
            // left to give, for the target itself; bent round the other animal at most, so as
            // far from the animal's chest as that point.
            const NavRoute& route = w.movement->GetRouteAdapter().GetRoute();
            if (!w.movement->IsInTransition()) {
                Matrix44 chest;
                w.graph->GetRibcageWorldTransform(chest);
                const Vector3 pose(chest.At(3, 0), 0.0f, chest.At(3, 2));
                const Vector3 steer(w.Variable("TargetX"), 0.0f, w.Variable("TargetZ"));
                const float reach = Ground(pose, steer);
                ++w.steered;
                const bool onPoint =
                    std::fabs(reach - Ground(pose, route.GetCurrentTarget())) <= 0.01f;
                if (onPoint) {
                    ++w.alongRoute;
                }
                if (!onPoint &&
                    std::fabs(reach - Ground(pose, w.movement->GetMoveTarget())) > 0.01f) {
                    ++w.strayed;
                }
            }
            const Vector3 head = LookPointOf(*w.self, *target);
            const Vector3 look(w.Variable("TargetHeadlookX"), w.Variable("TargetHeadlookY"),
                               w.Variable("TargetHeadlookZ"));
            w.settled = std::sqrt((look - head).LengthSquared()) < 0.05f ? w.settled + 1 : 0;
            w.longestSettled = std::max(w.longestSettled, w.settled);
        }
    }

    // Plans that found a way over the park's graph, not only straight to the goal.
    int32_t waypointRoutes = 0;
    for (Walker& w : walkers) {
        const std::string name = w.self->GetName().CStr();
        SCOPED_TRACE(name);
        EXPECT_GT(w.attending, kFrames / 2);
        EXPECT_EQ(w.unperceived, 0);
        EXPECT_EQ(w.unfollowed, 0);
        EXPECT_GT(w.steered, 5);
        EXPECT_EQ(w.strayed, 0);
        EXPECT_GT(w.alongRoute, 0);
        EXPECT_LT(w.closest, 1.5f);
        EXPECT_FALSE(GameLog().With("attention " + name + " -> ").empty());
        EXPECT_FALSE(GameLog().With("route " + name + " -> ").empty());
        for (const std::string& line : GameLog().With("route " + name + " -> ")) {
            const size_t colon = line.find(": ");
            if (colon != std::string::npos && std::atoi(line.c_str() + colon + 2) > 0) {
                ++waypointRoutes;
            }
        }
        // Its look rested on the head of what it attended to for half a second at least.
        EXPECT_GE(w.longestSettled, 15);
        EXPECT_EQ(FindHeadlookInfo(w.self)->GetSecondTarget(), w.Target());
    }

    EXPECT_GT(waypointRoutes, 0);

    // The park as it was: no walk.
    for (Walker& w : walkers) {
        w.info->SetTargetType(kPerceptionInfoNone);
        w.graph->SendEventByName("StopWalk");
    }
    ReleaseClock();
}

// The game's movement asks the setting's physics world for the water surface above a swimming
// animal: a surface body put over a point is found at its underside. The point is in open air
// over the animal, clear of the animal's own body, which a ray from inside it meets at once.
TEST_F(SampleAnimalWalk, TheMovementFindsTheWaterSurfaceInTheSettingsWorld) {
    Walker w;
    ASSERT_TRUE(FindSampleAnimal(w));
    PhysicsWorld* physics = GetPhysicsWorld();
    ASSERT_TRUE(physics != nullptr && physics->GetHavokWorld() != nullptr);

    const Vector3 at = PositionOf(*w.self) + Vector3(0.0f, 4.0f, 0.0f);
    Vector3 surface;
    EXPECT_FALSE(w.movement->FindSurfaceAbove(at, surface)) << "nothing over the animal";
    amv::physics::BodyDesc desc;
    desc.shape = amv::physics::Shape::MakeBox({0.5f, 0.1f, 0.5f});
    desc.motion = amv::physics::MotionType::Fixed;
    desc.transform.position = {at.x, at.y + 2.1f, at.z}; // its underside 2 above the animal
    desc.filterInfo = kWaterSurfaceLayer;
    amv::physics::PhysRef<amv::physics::Body> water = amv::physics::Body::Create(desc);
    ASSERT_TRUE(physics->GetHavokWorld()->AddBody(*water));
    const bool found = w.movement->FindSurfaceAbove(at, surface);
    physics->GetHavokWorld()->RemoveBody(*water);
    ASSERT_TRUE(found);
    EXPECT_NEAR(surface.y - at.y, 2.0f, 1e-3f);
}

// The sample pond has a water surface for the movement to find: from under its water the
// surface is the water box's top, 0.45 above the pond's origin; beside the pond and above the
// water there is none.
TEST_F(SampleAnimalWalk, TheMovementFindsThePondsSurfaceFromUnderItsWater) {
    Walker w;
    ASSERT_TRUE(FindSampleAnimal(w));
    const Entity* pond = Entities()->FindEntityByName(StringToken("SamplePond")).Get();
    ASSERT_NE(pond, nullptr);
    // The pond's one simulated body (its water box went to the setting's water): the surface,
    // which says it is water.
    const auto* physics = dynamic_cast<const PhysicsComponent*>(pond->GetPhysicsComponent());
    ASSERT_TRUE(physics != nullptr && physics->GetObjectCount() == 1u);
    const amv::physics::Body* body = physics->GetObject(0)->GetBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(amv::physics::LayerOf(body->GetCollisionFilterInfo()), kWaterSurfaceLayer);
    EXPECT_EQ(body->GetPropertyInt(BodyKey::kSurfaceType), 4);
    const Vector3 origin = PositionOf(*pond);
    const float top = origin.y + 0.45f;

    const struct {
        Vector3 at;
        bool found;
    } cases[] = {
        {origin + Vector3(0.0f, 0.1f, 0.0f), true},  // on the floor in the middle
        {origin + Vector3(2.0f, 0.3f, -2.0f), true}, // near a corner of the water
        {origin + Vector3(0.0f, 0.6f, 0.0f), false}, // above the water
        {origin + Vector3(4.0f, 0.1f, 0.0f), false}, // beside the pond
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x - origin.x << ", " << c.at.y - origin.y << ", "
                                        << c.at.z - origin.z);
        Vector3 surface;
        ASSERT_EQ(w.movement->FindSurfaceAbove(c.at, surface), c.found);
        if (c.found) {
            EXPECT_NEAR(surface.y, top, 1e-3f);
            EXPECT_NEAR(surface.x, c.at.x, 1e-3f);
            EXPECT_NEAR(surface.z, c.at.z, 1e-3f);
        }
    }
}

} // namespace
