// The body-following nodes beside their floors: the ground alignment of 20 animals walking on
// a terrain, with its re-cast rule and made to cast every frame, against the four ray casts a
// frame each of them would make without the rule; and a head-look modify against its two chain
// twists alone. Run with
// --benchmark_repetitions=10 and compare the medians and minimums.
#include "animation/nodes/KRAlignSurfaceModifier.h"
#include "animation/nodes/KRHeadlookModifiers.h"
#include "animation/nodes/NodeSupport.h"
#include "bench/BenchTerrain.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/Character.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

constexpr int kAnimals = 20;
constexpr float kStep = 1.0f / 30.0f;
constexpr float kWalk = 1.2f * kStep; // a walk's stride each frame

// A four-legged skeleton: a root, the four feet, and a neck of three bones up to the head.
struct Animal final : amv::behavior::ICharacter {
    Animal() {
        skeleton.bones = {{"Root", -1},     {"FrontLeft", 0}, {"FrontRight", 0}, {"RearLeft", 0},
                          {"RearRight", 0}, {"Neck1", 0},     {"Neck2", 5},      {"Head", 6}};
        skeleton.referencePose.assign(skeleton.bones.size(), AnimXf{});
        const AnimVec3 at[] = {{0, 0, 0},
                               {0.19f, 0.13f, 0.4f},
                               {-0.19f, 0.13f, 0.4f},
                               {0.19f, 0.13f, -0.47f},
                               {-0.19f, 0.13f, -0.47f},
                               {0, 1.2f, 0.6f},
                               {0, 0.2f, 0.1f},
                               {0, 0.2f, 0.1f}};
        for (size_t i = 0; i < skeleton.bones.size(); ++i) {
            skeleton.referencePose[i].translation = at[i];
        }
        setup->animationSkeleton = &skeleton;
        pose = skeleton.referencePose;
    }
    amv::behavior::CharacterSetup* GetSetup() override { return setup.Get(); }
    AnimXf& GetWorldFromModel() override { return worldFromModel; }
    std::vector<AnimXf>& GetPose() override { return pose; }
    amv::behavior::EventQueue& GetEventQueue() override { return queue; }
    amv::behavior::IRagdollInterface* GetRagdollInterface() override { return nullptr; }
    void GetRigidBodiesNearPoint(const AnimVec3&, float, amv::physics::World&,
                                 std::vector<amv::physics::Body*>&, bool, bool) override {}
    void GetNearbyCharacters(float, std::vector<amv::behavior::ICharacter*>&) override {}

    amv::anim::Skeleton skeleton;
    amv::physics::PhysRef<amv::behavior::CharacterSetup> setup{new amv::behavior::CharacterSetup()};
    AnimXf worldFromModel;
    std::vector<AnimXf> pose;
    amv::behavior::EventQueue queue;
};

amv::physics::PhysRef<amv::physics::Body> AddTerrain(amv::physics::World& world) {
    const BenchTerrain& terrain = BenchTerrain::Shared();
    amv::physics::BodyDesc ground;
    ground.shape =
        amv::physics::Shape::MakeTriangleMesh(terrain.vertices.data(), terrain.vertices.size(),
                                              terrain.indices.data(), terrain.indices.size());
    ground.motion = amv::physics::MotionType::Fixed;
    auto body = amv::physics::Body::Create(ground);
    world.AddBody(*body);
    return body;
}

// 20 animals over the middle of the terrain, each walking along +z; back to the start after
// 300 frames so that every run stays on the terrain.
struct Herd {
    amv::physics::World world;
    amv::physics::PhysRef<amv::physics::Body> terrain = AddTerrain(world);
    std::array<Animal, kAnimals> animals;
    std::array<amv::behavior::Context, kAnimals> contexts;
    std::array<AnimVec3, kAnimals> starts;
    int frame = 0;

    Herd() {
        for (int i = 0; i < kAnimals; ++i) {
            const float x = static_cast<float>(i % 5) * 4.0f - 8.0f;
            const float z = static_cast<float>(i / 5) * 4.0f - 8.0f;
            starts[i] = {x, BenchTerrain::Height(x, z), z};
            animals[i].worldFromModel.translation = starts[i];
            contexts[i].character = &animals[i];
            contexts[i].world = &world;
        }
    }

    // Moves every animal a stride on and places it on the terrain.
    void Walk() {
        frame = (frame + 1) % 300;
        for (int i = 0; i < kAnimals; ++i) {
            AnimVec3& at = animals[i].worldFromModel.translation;
            at = starts[i];
            at.z += kWalk * static_cast<float>(frame);
            at.y = BenchTerrain::Height(at.x, at.z);
        }
    }
};

// `recastAlways` activates the nodes again before each modify, so that every foot casts every
// frame: the node without its re-cast rule. The counter says how many rays a frame cast.
void AlignHerd(benchmark::State& state, bool recastAlways) {
    Herd herd;
    std::array<KRAlignSurfaceModifier, kAnimals> nodes;
    std::array<amv::behavior::GeneratorOutput, kAnimals> outputs;
    for (int i = 0; i < kAnimals; ++i) {
        nodes[i].leftFrontFootIndex = 1;
        nodes[i].rightFrontFootIndex = 2;
        nodes[i].leftRearFootIndex = 3;
        nodes[i].rightRearFootIndex = 4;
        nodes[i].raycastDistanceDown = 1.0f;
        nodes[i].Activate(herd.contexts[i]);
        outputs[i].Size(herd.animals[i].pose.size(), 0, 0, 0);
        outputs[i].Pose() = herd.animals[i].pose;
    }
    int64_t casts = 0;
    for (auto _ : state) {
        herd.Walk();
        for (int i = 0; i < kAnimals; ++i) {
            if (recastAlways) {
                nodes[i].Activate(herd.contexts[i]);
            }
            const std::vector<AnimVec3> before = nodes[i].surfacePositionsWS;
            outputs[i].SetValid(amv::behavior::Track::RootMotion, false);
            nodes[i].Modify(herd.contexts[i], outputs[i]);
            for (size_t f = 0; f < before.size(); ++f) {
                casts +=
                    recastAlways || VLength(VSub(before[f], nodes[i].surfacePositionsWS[f])) > 0.0f
                        ? 1
                        : 0;
            }
        }
        benchmark::DoNotOptimize(outputs[0].RootMotion());
    }
    state.SetItemsProcessed(state.iterations() * kAnimals);
    state.counters["rays"] =
        benchmark::Counter(static_cast<double>(casts) / static_cast<double>(state.iterations()));
}

void AlignSurfaceModify(benchmark::State& state) {
    AlignHerd(state, false);
}
BENCHMARK(AlignSurfaceModify);

void AlignSurfaceModifyCastingEveryFrame(benchmark::State& state) {
    AlignHerd(state, true);
}
BENCHMARK(AlignSurfaceModifyCastingEveryFrame);

// The floor: the four rays of every animal every frame, nothing else.
void AlignSurfaceRaysAlone(benchmark::State& state) {
    Herd herd;
    const AnimVec3 feet[4] = {{0.19f, 0.13f, 0.4f},
                              {-0.19f, 0.13f, 0.4f},
                              {0.19f, 0.13f, -0.47f},
                              {-0.19f, 0.13f, -0.47f}};
    for (auto _ : state) {
        herd.Walk();
        int hits = 0;
        for (int i = 0; i < kAnimals; ++i) {
            const AnimXf& root = herd.animals[i].worldFromModel;
            for (const AnimVec3& foot : feet) {
                const AnimVec3 p = amv::anim::TransformPoint(root, foot);
                amv::physics::RayInput ray;
                ray.from = {p.x, p.y + 0.1f, p.z};
                ray.to = {p.x, p.y - 1.0f, p.z};
                ray.filterInfo = KRAlignSurfaceModifier::kGroundRayLayer;
                amv::physics::RayHit hit;
                hits += herd.world.CastRay(ray, hit) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kAnimals);
}
BENCHMARK(AlignSurfaceRaysAlone);

struct Looker {
    Animal animal;
    amv::behavior::Context context;
    KRHeadlookModifierTwo node;
    amv::behavior::GeneratorOutput out;

    Looker() {
        context.character = &animal;
        node.startBoneIndex = 5;
        node.endBoneIndex = 7;
        node.headBoneIndex = 7;
        node.lookAtVectorLS = {0.0f, 0.0f, 1.0f, 0.0f};
        node.targetPointWS = {5.5f, 1.5f, 0.5f, 0.0f};
        node.poseValid = true;
        node.Activate(context);
        out.Size(animal.pose.size(), 0, 0, 0);
    }
};

void HeadlookModify(benchmark::State& state) {
    Looker looker;
    for (auto _ : state) {
        looker.out.Pose() = looker.animal.pose;
        looker.node.Update(looker.context, kStep);
        looker.node.Modify(looker.context, looker.out);
        benchmark::DoNotOptimize(looker.out.Pose()[7]);
    }
}
BENCHMARK(HeadlookModify);

// The floor: the same pose copy and the tilt and pan twists of the chain, nothing measured.
void HeadlookTwistsAlone(benchmark::State& state) {
    Looker looker;
    for (auto _ : state) {
        looker.out.Pose() = looker.animal.pose;
        twistBoneChain(looker.context, looker.out, 5, 7, -10.0f, {1.0f, 0.0f, 0.0f}, 0);
        twistBoneChain(looker.context, looker.out, 5, 7, 40.0f, {0.0f, 1.0f, 0.0f}, -1);
        benchmark::DoNotOptimize(looker.out.Pose()[7]);
    }
}
BENCHMARK(HeadlookTwistsAlone);

} // namespace

BENCHMARK_MAIN();
