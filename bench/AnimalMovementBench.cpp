// Twenty animals walking the sample park, their movement and head-look against their floors
// (the game booted on the sample data, the setting loaded, eighteen more sample animals placed
// beside the park's two; the park then held still while the benchmark walks every animal round
// a ring of 6 m, each following the seventh animal ahead of it, for a 30 s round of 900 frames):
//
// BM_MovementTwenty          the movement controllers the game makes for the animals
//                            (CreateAnimalMovement over the park's navigation), one round;
// BM_MovementFloor           the same round of NavRoute::Update for each animal, and the same
//                            FindPath re-plans the controllers asked for, called directly.
// BM_DockingSplineCheck      RouteAdapter::CheckDockingSpline over the park's navigation, the
//                            splines planned by the game's docking modifier, 24 docks around
//                            the animals (as the movement asks: bias 0, clearance 0.3, within
//                            ten strides);
// BM_DockingCoverageFloor    the IsAreaCovered calls those checks made, alone.
// BM_HeadlookTwenty          the head-look controllers the game makes (CreateAnimalHeadlook),
//                            one round; the sample data hands the head to the graph;
// BM_HeadlookTwentySolved    the same with "DelegateHeadlookToHavok" off, so the AI's solver
//                            turns the heads;
// BM_HeadTurnSolverFloor     HeadLookController::Update alone with the inputs the solved round
//                            gave it.
// BM_PlacingOnly             a round of placing the animals alone, which every round of the
//                            game's controllers holds (the graph moves them in the game): net of
//                            it, a controllers' round compares with its floor's.
// Min and median over five runs; run on a quiet core (taskset -c N).
#include "SampleParkBoot.h"

#include "ai/movement/BehaviorLinks.h"
#include "ai/movement/HeadTurnSolver.h"
#include "ai/movement/HeadlookController.h"
#include "ai/movement/MovementController.h"
#include "ai/movement/RouteAdapter.h"
#include "ai/touch/MovementInfo.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/component/BehaviorComponent.h"
#include "animation/model/HeadLookController.h"
#include "animation/nodes/KRDynamicDockingModifier.h"
#include "animation/nodes/NodeMath.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavRoute.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityManager.h"
#include "world/HeadlookInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kAnimals = 20;
constexpr int32_t kRoundFrames = 900;
constexpr float kFrameSeconds = 1.0f / 30.0f;
constexpr float kRingRadius = 6.0f;
const Vector3 kRingCentre(0.0f, 0.0f, -2.0f);
constexpr int32_t kFollowAhead = 7;
constexpr int32_t kTargetSlot = 26;
constexpr float kTwoPi = 6.2831853f;

double MinOf(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Frames of a fixed length; the time counts them.
class RoundClock final : public FrameClock {
public:
    RoundClock() : FrameClock(&m_source, 0) { SetDeltaTime(kFrameSeconds); }
    void Tick() { ++m_frames; }
    float GetTime() const override { return static_cast<float>(m_frames) * kFrameSeconds; }

private:
    class Held final : public IFrameTimeSource {
    public:
        uint32_t GetMilliseconds() override { return 0; }
    };
    Held m_source;
    int64_t m_frames = 0;
};

Vector3 TranslationOf(const Matrix44& m) {
    return {m.At(3, 0), m.At(3, 1), m.At(3, 2)};
}

// One animal of the ring: what the controllers reach through it, and who it follows.
struct RingAnimal {
    EntityHandle handle;
    Entity* entity = nullptr;
    BehaviorComponent* graph = nullptr;
    MovementInfo* info = nullptr;
    HeadlookInfo* look = nullptr;
    PerceptionInfoContainer* perception = nullptr;
    float scale = 1.0f;
    // Its two neighbours on the ring, perceived beside the one it follows.
    std::unique_ptr<PerceptionInfo> neighbours[2];
};

// The sample park with twenty sample animals, held still: only Place moves them.
class MovingPark {
    // First, so that it goes last.
    SampleParkBoot m_boot;

public:
    MovingPark() : m_boot(800, 600) {
        if (!m_boot.IsLoaded()) {
            return;
        }
        m_boot.DrawFrames(false);
        KRMessage start(MsgType::StartGameSimulation);
        Game().GetMessageManager()->Send(&start);
        entities = dynamic_cast<EntityManager*>(
            Game().GetSettingManager()->GetSettingContent()->GetEntityManager());
        navigation = Game().GetNavigation();
        if (entities == nullptr || navigation == nullptr || !AddAnimals()) {
            return;
        }
        // Until every character stands and the navigation has taken the newcomers in.
        for (int32_t frame = 0; frame < 60; ++frame) {
            Game().RunOneFrame();
        }
        for (RingAnimal& animal : animals) {
            if (!Equip(animal)) {
                return;
            }
        }
        for (int32_t frame = 0; frame < 10; ++frame) {
            Game().RunOneFrame();
        }
        for (int32_t i = 0; i < kAnimals; ++i) {
            Follow(i);
        }
        Place(0);
        ready = true;
    }

    GameBootstrap& Game() { return m_boot.Game(); }

    // Every animal where the round puts it at the frame, facing along the ring; the clock
    // ticks on.
    void Place(int32_t frame) {
        for (int32_t i = 0; i < kAnimals; ++i) {
            const float angle = kTwoPi * (static_cast<float>(i) / kAnimals +
                                          static_cast<float>(frame % kRoundFrames) / kRoundFrames);
            const Vector3 at =
                kRingCentre + Vector3(std::cos(angle), 0.0f, std::sin(angle)) * kRingRadius;
            const float yaw = std::atan2(-std::sin(angle), std::cos(angle));
            RingAnimal& animal = animals[static_cast<size_t>(i)];
            Matrix44 turn;
            turn.RotationYawPitchRoll(yaw, 0.0f, 0.0f);
            Matrix44 world = turn;
            for (int row = 0; row < 3; ++row) {
                for (int column = 0; column < 3; ++column) {
                    world.At(row, column) *= animal.scale;
                }
            }
            world.At(3, 0) = at.x;
            world.At(3, 1) = at.y;
            world.At(3, 2) = at.z;
            animal.entity->SetWorldMatrix(world, false);
            // The graph's character is where the bones are read from.
            AnimXf& root = animal.graph->GetCharacter()->GetWorldFromModel();
            root.translation = {at.x, at.y, at.z};
            root.rotation = XfFromMatrix(turn).rotation;
        }
        clock.Tick();
    }

    // Where the movement plans from: the chest over the ground, facing from the animal's root
    // toward it.
    static void RoutePose(RingAnimal& animal, Vector3& position, Vector3& facing) {
        const Matrix44& world = animal.entity->GetWorldMatrix();
        position = TranslationOf(world);
        world.RotateVector(Vector3(0.0f, 0.0f, 1.0f), facing);
        Matrix44 chest;
        animal.graph->GetRibcageWorldTransform(chest);
        const Vector3 bone = TranslationOf(chest);
        Vector3 toChest(bone.x - position.x, 0.0f, bone.z - position.z);
        const float length = std::sqrt(toChest.LengthSquared());
        if (length > 0.0001f) {
            facing = toChest * (1.0f / length);
        }
        position = Vector3(bone.x, position.y, bone.z);
        Vector3 level(facing.x, 0.0f, facing.z);
        const float levelLength = std::sqrt(level.LengthSquared());
        if (levelLength > 0.0001f) {
            facing = level * (1.0f / levelLength);
        }
    }

    void SetDelegation(bool delegate) {
        for (RingAnimal& animal : animals) {
            KRPropertyMap::SetBool(*animal.entity, StringToken("DelegateHeadlookToHavok"),
                                   delegate);
        }
    }

    bool ready = false;
    EntityManager* entities = nullptr;
    NavRepService* navigation = nullptr;
    RoundClock clock;
    std::vector<RingAnimal> animals{static_cast<size_t>(kAnimals)};

private:
    bool AddAnimals() {
        animals[0].handle = entities->FindEntityByName(StringToken("SampleAnimal"));
        animals[1].handle = entities->FindEntityByName(StringToken("SampleAnimalElder"));
        for (int32_t i = 2; i < kAnimals; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "SampleAnimal%02d", i);
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"),
                                               static_cast<uint32_t>(5000 + i));
            KRPropertyMap::SetUnicodeString(
                *map, StringToken("DescriptionName"),
                KRUnicodeString(u"Objects/Sample/Data/SampleAnimal.dsc"));
            KRPropertyMap::SetVector3(*map, StringToken("Position"),
                                      Vector3(static_cast<float>(i % 5) * 2.0f - 4.0f, 0.0f,
                                              static_cast<float>(i / 5) * 2.0f - 4.0f));
            entities->CreateEntity(*map);
            animals[static_cast<size_t>(i)].handle = entities->FindEntityByName(StringToken(name));
        }
        return std::all_of(animals.begin(), animals.end(),
                           [](const RingAnimal& a) { return a.handle.Get() != nullptr; });
    }

    bool Equip(RingAnimal& animal) {
        animal.entity = animal.handle.Get();
        animal.graph = dynamic_cast<BehaviorComponent*>(FindBehaviorComponent(animal.entity));
        animal.info = FindMovementInfo(animal.entity);
        animal.look = FindHeadlookInfo(animal.entity);
        animal.perception =
            dynamic_cast<PerceptionInfoContainer*>(FindPerceptionContainer(animal.entity));
        KRPropertyMap::GetFloat(*animal.entity, StringToken("EntityScale"), animal.scale);
        if (animal.graph == nullptr || animal.graph->GetCharacter() == nullptr ||
            animal.info == nullptr || animal.look == nullptr || animal.perception == nullptr) {
            return false;
        }
        // Walking, so that its locomotion gives the speed it walks at.
        animal.graph->SendEventByName("StartWalk");
        return true;
    }

    // The animal follows the seventh ahead of it and looks at it, and perceives its two
    // neighbours as well.
    void Follow(int32_t i) {
        RingAnimal& animal = animals[static_cast<size_t>(i)];
        const auto other = [this, i](int32_t offset) {
            return animals[static_cast<size_t>((i + offset + kAnimals) % kAnimals)].entity;
        };
        PerceptionInfo* seen = animal.perception->Acquire(10);
        seen->entity = EntityHandle(other(kFollowAhead), nullptr);
        seen->type = 10;
        animal.perception->Set(kTargetSlot, seen);
        animal.info->AddAnimal(seen);
        for (int32_t side = 0; side < 2; ++side) {
            animal.neighbours[side] = std::make_unique<PerceptionInfo>();
            animal.neighbours[side]->entity = EntityHandle(other(side == 0 ? -1 : 1), nullptr);
            animal.neighbours[side]->type = 10;
            animal.info->AddAnimal(animal.neighbours[side].get());
        }
        animal.info->SetTargetType(kTargetSlot);
        animal.info->SetMoveMode(8);
        animal.look->SetSecondTarget(other(kFollowAhead));
    }
};

MovingPark* ReadyPark(benchmark::State& state) {
    static MovingPark park;
    if (!park.ready) {
        state.SkipWithError("the sample park's twenty animals could not be set up");
        return nullptr;
    }
    return &park;
}

// Answers with the park's own navigation and writes down what it was asked.
class RecordingPlanner final : public NavRepService {
public:
    struct Plan {
        int32_t frame;
        int32_t animal;
        Vector3 start;
        Vector3 goal;
        int32_t startTerrain;
        float preference;
        int32_t sizeClass;
        Vector3 heading;
        bool directCosts;
    };
    struct Coverage {
        Vector3 centre;
        float radius;
        int32_t terrain;
        float fraction;
    };

    explicit RecordingPlanner(NavRepService* real) : NavRepService(nullptr), m_real(real) {}
    bool FindPath(const Vector3& start, const Vector3& goal, NavRoute& route, int32_t& status,
                  int32_t startTerrain, float preference, int32_t sizeClass, const Vector3& heading,
                  bool directCosts) override {
        plans.push_back({frame, animal, start, goal, startTerrain, preference, sizeClass, heading,
                         directCosts});
        return m_real->FindPath(start, goal, route, status, startTerrain, preference, sizeClass,
                                heading, directCosts);
    }
    bool IsAreaCovered(const Vector3& centre, float radius, int32_t terrainType,
                       float fraction) const override {
        coverage.push_back({centre, radius, terrainType, fraction});
        return m_real->IsAreaCovered(centre, radius, terrainType, fraction);
    }

    int32_t frame = 0;
    int32_t animal = 0;
    std::vector<Plan> plans;
    mutable std::vector<Coverage> coverage;

private:
    NavRepService* m_real;
};

std::vector<std::unique_ptr<MovementController>> MakeMovement(MovingPark& park,
                                                              NavRepService* planner) {
    std::vector<std::unique_ptr<MovementController>> out;
    for (RingAnimal& animal : park.animals) {
        out.push_back(CreateAnimalMovement(park.Game().GetMessageManager(), 0, animal.handle,
                                           &park.clock, planner, nullptr));
    }
    return out;
}

int64_t PlansOf(const std::vector<std::unique_ptr<MovementController>>& movement) {
    int64_t plans = 0;
    for (const auto& controller : movement) {
        plans += controller->GetRouteAdapter().GetPlanCount();
    }
    return plans;
}

// One round of frames, the animals placed before each frame's work.
template <typename Work>
void PlacedRound(MovingPark& park, Work&& work) {
    for (int32_t frame = 0; frame < kRoundFrames; ++frame) {
        park.Place(frame);
        work(frame);
    }
}

// A floor's round: its inputs are written down, nothing is placed.
template <typename Work>
void BareRound(Work&& work) {
    for (int32_t frame = 0; frame < kRoundFrames; ++frame) {
        work(frame);
    }
}

// The placing alone, which the rounds of the game's controllers hold beside their work.
void BM_PlacingOnly(benchmark::State& state) {
    MovingPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    for (auto _ : state) {
        for (int32_t frame = 0; frame < kRoundFrames; ++frame) {
            ready->Place(frame);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRoundFrames);
}

// The controllers' frames: one round for them to settle (the first finds every route), then
// the rounds measured; settled is told between.
template <typename Controller, typename Settled>
void MeasureControllerRounds(benchmark::State& state, MovingPark& park,
                             std::vector<std::unique_ptr<Controller>>& controllers,
                             Settled&& settled) {
    const auto frameWork = [&](int32_t) {
        for (auto& controller : controllers) {
            controller->Update();
        }
    };
    PlacedRound(park, frameWork);
    settled();
    for (auto _ : state) {
        PlacedRound(park, frameWork);
    }
    state.SetItemsProcessed(state.iterations() * kRoundFrames);
}

void BM_MovementTwenty(benchmark::State& state) {
    MovingPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    MovingPark& park = *ready;
    auto movement = MakeMovement(park, park.navigation);
    if (std::any_of(movement.begin(), movement.end(), [](const auto& m) { return !m; })) {
        state.SkipWithError("an animal got no movement");
        return;
    }
    int64_t plans = 0;
    MeasureControllerRounds(state, park, movement, [&] { plans = PlansOf(movement); });
    state.counters["plans/frame"] = static_cast<double>(PlansOf(movement) - plans) /
                                    static_cast<double>(state.iterations() * kRoundFrames);
}

// What the movement gave its route on each frame of a steady round.
struct RouteStep {
    Vector3 position;
    Vector3 facing;
    float speed = 0.0f;
};

void BM_MovementFloor(benchmark::State& state) {
    MovingPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    MovingPark& park = *ready;
    // A first round to settle, and a second written down: its plans and route steps.
    RecordingPlanner recorder(park.navigation);
    std::vector<RouteStep> steps(static_cast<size_t>(kAnimals * kRoundFrames));
    {
        auto movement = MakeMovement(park, &recorder);
        for (int32_t round = 0; round < 2; ++round) {
            recorder.plans.clear();
            PlacedRound(park, [&](int32_t frame) {
                recorder.frame = frame;
                for (int32_t i = 0; i < kAnimals; ++i) {
                    recorder.animal = i;
                    movement[static_cast<size_t>(i)]->Update();
                    RouteStep& step = steps[static_cast<size_t>(frame * kAnimals + i)];
                    MovingPark::RoutePose(park.animals[static_cast<size_t>(i)], step.position,
                                          step.facing);
                    step.speed = movement[static_cast<size_t>(i)]->GetSpeedValue();
                }
            });
        }
    }
    std::vector<std::unique_ptr<BehaviorTravelSampler>> samplers;
    std::vector<std::unique_ptr<NavRoute>> routes;
    for (RingAnimal& animal : park.animals) {
        samplers.push_back(std::make_unique<BehaviorTravelSampler>(animal.graph));
        float standRadius = 0.1f;
        KRPropertyMap::GetFloat(*animal.entity, StringToken("StandRadius"), standRadius);
        routes.push_back(
            std::make_unique<NavRoute>(samplers.back().get(), &standRadius, false, false));
    }
    const std::vector<RecordingPlanner::Plan>& plans = recorder.plans;
    size_t next = 0;
    const auto frameWork = [&](int32_t frame) {
        if (frame == 0) {
            next = 0;
        }
        for (int32_t i = 0; i < kAnimals; ++i) {
            NavRoute& route = *routes[static_cast<size_t>(i)];
            for (; next < plans.size() && plans[next].frame == frame && plans[next].animal == i;
                 ++next) {
                const RecordingPlanner::Plan& plan = plans[next];
                int32_t status = 0;
                route.SetStatus(NavRoute::kArrived);
                park.navigation->FindPath(plan.start, plan.goal, route, status, plan.startTerrain,
                                          plan.preference, plan.sizeClass, plan.heading,
                                          plan.directCosts);
            }
            const RouteStep& step = steps[static_cast<size_t>(frame * kAnimals + i)];
            benchmark::DoNotOptimize(route.Update(step.position, step.speed, step.facing, 0));
        }
    };
    // The floor's routes settle through one round as the controllers' did; its frames need
    // no animal placed.
    BareRound(frameWork);
    for (auto _ : state) {
        BareRound(frameWork);
    }
    state.counters["plans/frame"] =
        static_cast<double>(plans.size()) / static_cast<double>(kRoundFrames);
    state.SetItemsProcessed(state.iterations() * kRoundFrames);
}

// The game's docking spline, planned by its docking modifier as an animal's behaviour component
// plans it; the sample animal's graph carries no docking modifier of its own.
class ModifierSplines final : public IDockingSplineSource {
public:
    explicit ModifierSplines(const AnimXf& characterWorld) : m_world(characterWorld) {}
    bool PlanSpline(const Vector3& start, const Vector3& facing, const Vector3& dock,
                    const Vector3& dockDirection, float bias, float scale) override {
        AnimXf from;
        from.translation = {start.x, start.y, start.z};
        from.rotation = QuatAxisAngle({0.0f, 1.0f, 0.0f}, std::atan2(facing.x, facing.z));
        m_modifier.planPath(m_world, from, {facing.x, facing.y, facing.z}, {dock.x, dock.y, dock.z},
                            {dockDirection.x, dockDirection.y, dockDirection.z}, scale, bias);
        return true;
    }
    int32_t GetSplinePointCount() override { return m_modifier.GetPointCount(); }
    bool IsSplineStraight() override { return m_modifier.IsPathEmpty(); }
    void GetSplinePoint(int32_t index, Vector3& out) override {
        AnimVec3 point;
        m_modifier.GetPoint(index, point);
        out = {point.x, point.y, point.z};
    }

private:
    AnimXf m_world;
    KRDynamicDockingModifier m_modifier;
};

// Docks round the first eight animals of the ring at 1.5 to 4.5 m, turned three ways.
struct DockCase {
    Vector3 start;
    Vector3 facing;
    Vector3 dock;
    Vector3 direction;
};

std::vector<DockCase> DockCases(MovingPark& park) {
    park.Place(0);
    std::vector<DockCase> cases;
    for (int32_t i = 0; i < 8; ++i) {
        RingAnimal& animal = park.animals[static_cast<size_t>(i)];
        for (int32_t k = 0; k < 3; ++k) {
            DockCase c;
            MovingPark::RoutePose(animal, c.start, c.facing);
            const float turn = 0.9f * static_cast<float>(k - 1) + 0.3f * static_cast<float>(i);
            const float reach = 1.5f + static_cast<float>((i + k) % 4);
            const Vector3 way(c.facing.x * std::cos(turn) - c.facing.z * std::sin(turn), 0.0f,
                              c.facing.x * std::sin(turn) + c.facing.z * std::cos(turn));
            c.dock = c.start + way * reach;
            const float across = 1.6f * static_cast<float>(k);
            c.direction = Vector3(std::sin(turn + across), 0.0f, std::cos(turn + across));
            cases.push_back(c);
        }
    }
    return cases;
}

struct DockingRig {
    DockingRig(MovingPark& park, NavRepService* planner)
        : splines(park.animals[0].graph->GetCharacter()->GetWorldFromModel()) {
        RouteAdapter::Setup setup;
        setup.planner = planner;
        setup.splines = &splines;
        adapter = std::make_unique<RouteAdapter>(std::move(setup));
        cases = DockCases(park);
    }
    int32_t CheckAll() {
        int32_t clear = 0;
        const float radius = MovementController::kDockClearance;
        const int32_t layer = 0;
        for (const DockCase& c : cases) {
            float scale = 1.0f;
            float bias = 0.0f;
            clear += adapter->CheckDockingSpline(c.start, c.facing, c.dock, c.direction, &scale,
                                                 bias, &radius, &layer)
                         ? 1
                         : 0;
        }
        return clear;
    }

    ModifierSplines splines;
    std::unique_ptr<RouteAdapter> adapter;
    std::vector<DockCase> cases;
};

void BM_DockingSplineCheck(benchmark::State& state) {
    MovingPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    DockingRig rig(*ready, ready->navigation);
    int32_t clear = 0;
    for (auto _ : state) {
        clear = rig.CheckAll();
        benchmark::DoNotOptimize(clear);
    }
    state.counters["clear"] = clear;
    state.counters["docks"] = static_cast<double>(rig.cases.size());
}

void BM_DockingCoverageFloor(benchmark::State& state) {
    MovingPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    RecordingPlanner recorder(ready->navigation);
    {
        DockingRig rig(*ready, &recorder);
        rig.CheckAll();
    }
    NavRepService& navigation = *ready->navigation;
    for (auto _ : state) {
        int32_t covered = 0;
        for (const RecordingPlanner::Coverage& c : recorder.coverage) {
            covered += navigation.IsAreaCovered(c.centre, c.radius, c.terrain, c.fraction) ? 1 : 0;
        }
        benchmark::DoNotOptimize(covered);
    }
    state.counters["covered calls"] = static_cast<double>(recorder.coverage.size());
}

std::vector<std::unique_ptr<HeadlookController>> MakeHeadlook(MovingPark& park) {
    std::vector<std::unique_ptr<HeadlookController>> out;
    for (RingAnimal& animal : park.animals) {
        out.push_back(
            CreateAnimalHeadlook(park.Game().GetMessageManager(), 0, animal.handle, &park.clock));
    }
    return out;
}

void RunHeadlook(benchmark::State& state, bool delegate) {
    MovingPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    MovingPark& park = *ready;
    park.SetDelegation(delegate);
    auto headlook = MakeHeadlook(park);
    if (std::any_of(headlook.begin(), headlook.end(),
                    [](const auto& h) { return !h || !h->HasSolver(); })) {
        state.SkipWithError("an animal got no head-look solver");
        return;
    }
    MeasureControllerRounds(state, park, headlook, [] {});
    park.SetDelegation(true);
}

void BM_HeadlookTwenty(benchmark::State& state) {
    RunHeadlook(state, true);
}

void BM_HeadlookTwentySolved(benchmark::State& state) {
    RunHeadlook(state, false);
}

// What the solved head-look handed its solver on one frame.
struct TurnInput {
    Matrix44 world;
    Vector3 target;
    float angles[2] = {0.0f, 0.0f};
    float amount = 0.0f;
    bool toRest = false;
};

void BM_HeadTurnSolverFloor(benchmark::State& state) {
    MovingPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    MovingPark& park = *ready;
    std::vector<TurnInput> inputs(static_cast<size_t>(kAnimals * kRoundFrames));
    park.SetDelegation(false);
    {
        auto headlook = MakeHeadlook(park);
        for (int32_t round = 0; round < 2; ++round) {
            PlacedRound(park, [&](int32_t frame) {
                for (int32_t i = 0; i < kAnimals; ++i) {
                    HeadlookController& controller = *headlook[static_cast<size_t>(i)];
                    TurnInput& in = inputs[static_cast<size_t>(frame * kAnimals + i)];
                    in.angles[0] = controller.GetAngles()[0];
                    in.angles[1] = controller.GetAngles()[1];
                    controller.Update();
                    const int32_t mode = controller.GetMode();
                    const float factor =
                        mode == HeadlookController::kMoving
                            ? 1.0f
                            : (mode == HeadlookController::kNoTarget ? 0.9f : 0.8f);
                    RingAnimal& animal = park.animals[static_cast<size_t>(i)];
                    in.world = animal.entity->GetWorldMatrix();
                    in.target = controller.GetSmoothedTarget();
                    in.amount = animal.look->GetLookRate() * kFrameSeconds * factor;
                    in.toRest = mode == HeadlookController::kNoTarget;
                }
            });
        }
    }
    park.SetDelegation(true);
    FrameDeltaRateSource rate(&park.clock);
    std::vector<std::unique_ptr<HeadLookController>> solvers;
    for (RingAnimal& animal : park.animals) {
        HeadLookSettings settings;
        HeadTurnSettingsFor(animal.entity->GetName().CStr(), settings);
        KRIntrusivePointer<IHeadLookOwner> owner(new BehaviorHeadLookOwner(animal.graph));
        solvers.push_back(std::make_unique<HeadLookController>(owner.Get(), "Head", settings));
    }
    const auto frameWork = [&](int32_t frame) {
        for (int32_t i = 0; i < kAnimals; ++i) {
            const TurnInput& in = inputs[static_cast<size_t>(frame * kAnimals + i)];
            float angles[2] = {in.angles[0], in.angles[1]};
            solvers[static_cast<size_t>(i)]->Update(in.world, in.target, angles, in.amount,
                                                    in.toRest, &rate);
            benchmark::DoNotOptimize(angles);
        }
    };
    for (auto _ : state) {
        BareRound(frameWork);
    }
    state.SetItemsProcessed(state.iterations() * kRoundFrames);
}

} // namespace

BENCHMARK(BM_PlacingOnly)
    ->Repetitions(5)
    ->ComputeStatistics("min", MinOf)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovementTwenty)
    ->Repetitions(5)
    ->ComputeStatistics("min", MinOf)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovementFloor)
    ->Repetitions(5)
    ->ComputeStatistics("min", MinOf)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DockingSplineCheck)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_DockingCoverageFloor)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_HeadlookTwenty)
    ->Repetitions(5)
    ->ComputeStatistics("min", MinOf)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlookTwentySolved)
    ->Repetitions(5)
    ->ComputeStatistics("min", MinOf)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadTurnSolverFloor)
    ->Repetitions(5)
    ->ComputeStatistics("min", MinOf)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
