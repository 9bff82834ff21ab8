#include "SampleGameTest.h"

#include "ai/movement/BehaviorLinks.h"
#include "ai/movement/HeadlookController.h"
#include "ai/movement/MovementController.h"
#include "ai/touch/MovementInfo.h"
#include "animation/component/BehaviorComponent.h"
#include "boot/GameBootstrap.h"
#include "core/math/Matrix44.h"
#include "physics/navigation/NavRoute.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/PerceptionInfo.h"
#include "tests/ai/perception/PerceptionDoubles.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityManager.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class SampleAnimalWalk : public SampleGameSuite {};

class Lines final : public IEntityLog {
public:
    void Line(const char* text) override { lines.emplace_back(text); }
    bool Has(const std::string& prefix) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    std::vector<std::string> lines;
};

Vector3 PositionOf(const Entity& entity) {
    Vector3 out;
    entity.GetPosition(out.x, out.y, out.z);
    return out;
}

float Ground(const Vector3& a, const Vector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// One animal whose attention has fallen on the other, as its attention controller will choose,
// with the move target its walking state sets, and its movement and head-look controllers.
struct Walker {
    Entity* self = nullptr;
    Entity* other = nullptr;
    BehaviorComponent* graph = nullptr;
    MovementInfo* info = nullptr;
    PerceptionInfoContainer* perception = nullptr;
    std::unique_ptr<MovementController> movement;
    std::unique_ptr<HeadlookController> headlook;

    float Variable(const char* name) const {
        float value = NAN;
        graph->GetFloatVariable(name, value);
        return value;
    }
};

TEST_F(SampleAnimalWalk, TheAnimalsWalkToEachOtherAndLookAtEachOthersHeads) {
    Entity* animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    Entity* elder = Entities()->FindEntityByName(StringToken("SampleAnimalElder")).Get();
    ASSERT_TRUE(animal != nullptr && elder != nullptr);
    ASSERT_GT(Ground(PositionOf(*animal), PositionOf(*elder)), 2.5f);
    KRMessageManager* bus = Game()->GetMessageManager();
    PerceptionTestClock clock;
    clock.Set(0.0f, 0.1f);
    Lines log;
    Walker walkers[2];
    walkers[0].self = animal;
    walkers[0].other = elder;
    walkers[1].self = elder;
    walkers[1].other = animal;
    for (Walker& w : walkers) {
        w.graph = dynamic_cast<BehaviorComponent*>(FindBehaviorComponent(w.self));
        w.info = FindMovementInfo(w.self);
        w.perception = dynamic_cast<PerceptionInfoContainer*>(FindPerceptionContainer(w.self));
        ASSERT_TRUE(w.graph != nullptr && w.info != nullptr && w.perception != nullptr);
        PerceptionInfo* seen = w.perception->Acquire(10);
        seen->entity = EntityHandle(w.other, nullptr);
        seen->type = 10;
        w.perception->Set(26, seen);
        w.info->AddAnimal(seen);
        w.info->SetTargetType(26);
        w.info->SetMoveMode(8);
        FindHeadlookInfo(w.self)->SetSecondTarget(w.other);
        const EntityHandle handle(w.self, nullptr);
        w.movement = CreateAnimalMovement(bus, 0, handle, &clock, Game()->GetNavigation(), &log);
        w.headlook = CreateAnimalHeadlook(bus, 0, handle, &clock);
        ASSERT_TRUE(w.movement != nullptr && w.headlook != nullptr);
        w.graph->SendEventByName("StartWalk");
    }

    int32_t steered = 0;
    int32_t strayed = 0;
    float closest = 1000.0f;
    RunGameSeconds(90.0f, [&] {
        clock.Advance(0.1f);
        for (Walker& w : walkers) {
            w.movement->Update();
            w.headlook->Update();
            EXPECT_EQ(w.perception->Find(26)->entity.Get(), w.other);
            EXPECT_EQ(w.info->GetTargetEntity(), w.other);
            // The graph steers for the route's next point or, once the route has no point
            // left to give (the park's graph has one node), for the target itself; bent round
            // the other animal at most, so as far from the animal's chest as that point.
            if (!w.movement->IsInTransition()) {
                Matrix44 chest;
                w.graph->GetRibcageWorldTransform(chest);
                const Vector3 pose(chest.At(3, 0), 0.0f, chest.At(3, 2));
                const Vector3 steer(w.Variable("TargetX"), 0.0f, w.Variable("TargetZ"));
                const Vector3 point = w.movement->GetRouteAdapter().GetRoute().GetCurrentTarget();
                const float reach = Ground(pose, steer);
                ++steered;
                if (std::fabs(reach - Ground(pose, point)) > 0.01f &&
                    std::fabs(reach - Ground(pose, PositionOf(*w.other))) > 0.01f) {
                    ++strayed;
                }
            }
        }
        closest = std::min(closest, Ground(PositionOf(*animal), PositionOf(*elder)));
        return closest < 1.5f;
    });
    EXPECT_GT(steered, 5);
    EXPECT_EQ(strayed, 0);
    EXPECT_LT(closest, 1.5f);
    EXPECT_TRUE(log.Has("route SampleAnimal -> ")) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_TRUE(log.Has("route SampleAnimalElder -> "));

    // Where they arrived (the park held still), each settles its look on the other's head.
    for (int32_t frame = 0; frame < 40; ++frame) {
        clock.Advance(0.1f);
        for (Walker& w : walkers) {
            w.headlook->Update();
        }
    }
    for (Walker& w : walkers) {
        SCOPED_TRACE(w.self->GetName().CStr());
        Vector3 head;
        ASSERT_TRUE(FindHeadPosition(*w.other, head));
        // A larger animal looks as if the head stood nearer, in proportion to its size.
        float scale = 1.0f;
        KRPropertyMap::GetFloat(*w.self, StringToken("EntityScale"), scale);
        const Matrix44& world = w.self->GetWorldMatrix();
        Matrix44 inverse = world;
        ASSERT_TRUE(inverse.Invert());
        Vector3 local;
        inverse.TransformPoint(local, head);
        world.TransformPoint(head, local * (1.0f / scale));
        const Vector3 look(w.Variable("TargetHeadlookX"), w.Variable("TargetHeadlookY"),
                           w.Variable("TargetHeadlookZ"));
        EXPECT_LT(std::sqrt((look - head).LengthSquared()), 0.05f);
    }

    // The park as it was: no targets, no walk.
    for (Walker& w : walkers) {
        w.movement.reset();
        w.headlook.reset();
        w.info->SetTargetType(kPerceptionInfoNone);
        w.graph->SendEventByName("StopWalk");
        w.info->RemoveAnimal(w.perception->Find(10));
        w.perception->Set(26, nullptr);
        FindHeadlookInfo(w.self)->SetSecondTarget(nullptr);
    }
}

} // namespace
