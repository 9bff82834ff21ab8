// Our physics layer against Bullet driven directly on the same scene: hulls dropped on a
// terrain of 20,000 triangles, the world stepped at 1/30 s; rays through the ray queries
// against Bullet's own rayTest; the contact reports of resting bodies against the bare step.
#include "bench/BenchTerrain.h"
#include "messages/KRMessageManager.h"
#include "physics/CollisionManager.h"
#include "physics/PhysicsWorld.h"
#include "physics/RayQuery.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using amv::physics::Vec3;

// Builds the same scene twice, once in our layer and once in Bullet, and times equal work on both.
// The terrain, the hull points and the drop points come from functions that both scenes call, so
// the two sides start from the same input. The step benchmarks build and destroy their scenes with
// the timer paused. The ray benchmarks share one pair of scenes, settled once on first use, so
// whatever one of them changes there is still in place for the next.
constexpr float kStep = 1.0f / 30.0f;
constexpr int kStepsPerRun = 60;

using Terrain = BenchTerrain;

const Terrain& SharedTerrain() {
    return BenchTerrain::Shared();
}

// Draws random points in a cube and pushes each out or in to length 0.5, giving 16 points on a
// sphere of that radius. The fixed seed makes repeated calls return the same points, which is what
// keeps the hulls of the two scenes identical.
std::vector<Vec3> HullPoints() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Vec3> points;
    while (points.size() < 16) {
        const Vec3 p{unit(random), unit(random), unit(random)};
        // Points within 0.2 of the centre are drawn again, since dividing by a length near zero
        // would blow up. (0.6, 0, 0.8) has length 1 and is kept as (0.3, 0, 0.4).
        if (p.Length() > 0.2f) {
            points.push_back(p * (0.5f / p.Length()));
        }
    }
    return points;
}

// Lays the bodies out on a square grid centred near the origin, at three alternating heights. For
// i = 31 of 200 the side is 15 and the spacing 2, so column 1 and row 2 give (-13, 3.7, -11).
Vec3 DropPoint(int i, int count) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    // The 80-unit limit takes over from the spacing of 2 once the side passes 40, that is above
    // 1,600 bodies; the counts used here stay below that.
    const float spacing = std::min(2.0f, 80.0f / static_cast<float>(side));
    return {(static_cast<float>(i % side) - side / 2.0f) * spacing, 3.0f + (i % 3) * 0.7f,
            (static_cast<float>(i / side) - side / 2.0f) * spacing};
}

// Our layer.
struct OurScene {
    explicit OurScene(int count) {
        const Terrain& t = SharedTerrain();
        terrainShape = amv::physics::Shape::MakeTriangleMesh(t.vertices.data(), t.vertices.size(),
                                                             t.indices.data(), t.indices.size());
        amv::physics::BodyDesc ground;
        ground.shape = terrainShape;
        ground.motion = amv::physics::MotionType::Fixed;
        ground.filterInfo = 15;
        // The ground takes index 0, so hull i sits at index i + 1, the same number it gets as
        // property 800.
        bodies.push_back(amv::physics::Body::Create(ground));
        const std::vector<Vec3> points = HullPoints();
        hull = amv::physics::Shape::MakeConvexHull(points.data(), points.size());
        for (int i = 0; i < count; ++i) {
            amv::physics::BodyDesc desc;
            desc.shape = hull;
            desc.transform = amv::physics::TranslationOf(DropPoint(i, count));
            desc.filterInfo = 4;
            bodies.push_back(amv::physics::Body::Create(desc));
            bodies.back()->SetPropertyInt(800, i + 1);
        }
        for (auto& body : bodies) {
            world.AddBody(*body);
        }
    }
    // Members are destroyed in reverse order: the bodies drop their references first, then the
    // shapes, and the world goes last.
    amv::physics::World world;
    amv::physics::PhysRef<amv::physics::Shape> terrainShape;
    amv::physics::PhysRef<amv::physics::Shape> hull;
    std::vector<amv::physics::PhysRef<amv::physics::Body>> bodies;
};

// Bullet alone, set up as our layer sets it up.
struct BulletScene {
    explicit BulletScene(int count)
        : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {
        world.setGravity(btVector3(0, -9.8f, 0));
        // Fewer solver iterations than Bullet's default of 10; the count weighs directly on the
        // step time, so it has to match our layer for the comparison to hold.
        world.getSolverInfo().m_numIterations = 4;
        world.getSolverInfo().m_tau = 0.6f;
        world.getSolverInfo().m_damping = 1.0f;
        const Terrain& t = SharedTerrain();
        // Bullet keeps pointers into the shared terrain instead of copying it, so the terrain must
        // outlive this scene. Both strides are 12 bytes: three 32-bit indices per triangle and
        // three packed floats per vertex. The const_casts are there because the constructor takes
        // non-const pointers.
        mesh = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(t.indices.size() / 3),
            reinterpret_cast<int*>(const_cast<uint32_t*>(t.indices.data())), 12,
            static_cast<int>(t.vertices.size()), const_cast<float*>(&t.vertices[0].x), 12);
        terrainShape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
        // Mass 0 makes the body static in Bullet.
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, terrainShape.get());
        world.addRigidBody(ground.get());
        const std::vector<Vec3> points = HullPoints();
        hull = std::make_unique<btConvexHullShape>(&points[0].x, static_cast<int>(points.size()),
                                                   static_cast<int>(sizeof(Vec3)));
        btVector3 inertia;
        // One inertia serves all the hulls, as they share the shape and the mass of 1.
        hull->calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < count; ++i) {
            const Vec3 at = DropPoint(i, count);
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, hull.get(), inertia);
            // Without a motion state, Bullet takes the body's starting pose from this field.
            info.m_startWorldTransform.setOrigin(btVector3(at.x, at.y, at.z));
            info.m_friction = 0.5f;
            info.m_restitution = 0.4f;
            info.m_angularDamping = 0.05f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get());
        }
    }
    // Takes the bodies out while they still exist. The members are destroyed bodies first, and the
    // world's own destructor walks the objects it still holds, so it would otherwise read freed
    // bodies.
    ~BulletScene() {
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
        world.removeRigidBody(ground.get());
    }
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Holds pointers to the four objects above, so it must be declared after them.
    btDiscreteDynamicsWorld world;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> terrainShape;
    std::unique_ptr<btRigidBody> ground;
    std::unique_ptr<btConvexHullShape> hull;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// Needs at least one value; it gets one per repetition, and the minimum is the run least disturbed
// by other load on the machine.
double MinOf(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Each run builds a fresh scene (not timed) and times its first two seconds of steps.
void BM_OurStep(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<OurScene>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        for (int i = 0; i < kStepsPerRun; ++i) {
            scene->world.Step(kStep);
        }
        state.PauseTiming();
        // Destroyed here by hand, because leaving it to the end of the scope would put the
        // teardown after ResumeTiming and into the measurement.
        scene.reset();
        state.ResumeTiming();
    }
}

void BM_BulletStep(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<BulletScene>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        for (int i = 0; i < kStepsPerRun; ++i) {
            // Zero substeps makes Bullet advance by exactly one step of the given length, with no
            // accumulator or splitting, to match one Step of our world.
            scene->world.stepSimulation(kStep, 0, kStep);
        }
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}

// 200 bodies resting on the terrain, each step with the collision manager's reports against
// the bare step.
template <bool kReports>
void BM_RestingStep(benchmark::State& state) {
    OurScene scene(200);
    KRMessageManager messages;
    std::unique_ptr<KRHavokCollisionManager> manager;
    if (kReports) {
        // Created before the settling steps, so its work on the first contacts falls outside the
        // timed loop.
        manager = std::make_unique<KRHavokCollisionManager>(&messages, nullptr, nullptr,
                                                            &scene.world, nullptr);
    }
    // Resting, and kept awake so that every step sees every contact.
    for (int i = 0; i < 90; ++i) {
        scene.world.Step(kStep);
    }
    for (auto _ : state) {
        // This loop is timed in both variants, so it cancels out when they are compared.
        for (auto& body : scene.bodies) {
            body->Activate();
        }
        scene.world.Step(kStep);
    }
}

constexpr int kRays = 10000;

// Steep downward rays from y = 10 to y = -10, leaning by 1 in x and z: a start at (5, 10, 2) ends
// at (6, -10, 1). The fixed seed gives the ray benchmarks the same list.
std::vector<std::pair<Vec3, Vec3>> Rays() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-45.0f, 45.0f);
    std::vector<std::pair<Vec3, Vec3>> rays;
    for (int i = 0; i < kRays; ++i) {
        const float x = across(random);
        const float z = across(random);
        rays.push_back({{x, 10.0f, z}, {x + 1.0f, -10.0f, z - 1.0f}});
    }
    return rays;
}

struct RayScene {
    RayScene() : scene(200), bullet(200) {
        for (int i = 0; i < 60; ++i) {
            scene.world.Step(kStep);
            bullet.world.stepSimulation(kStep, 0, kStep);
        }
    }
    OurScene scene;
    BulletScene bullet;
};

// Built on the first call, outside the timed loops, and kept until the process ends.
RayScene& SharedRays() {
    static RayScene rays;
    return rays;
}

void BM_RaysCastClosest(benchmark::State& state) {
    RayScene& s = SharedRays();
    const auto rays = Rays();
    RayQuery query(&s.scene.world, nullptr, nullptr);
    for (auto _ : state) {
        int hits = 0;
        for (const auto& [from, to] : rays) {
            float fraction = 0.0f;
            Vector3 normal;
            hits += query.CastClosest(31, ToVector3(from), ToVector3(to), fraction, normal);
        }
        benchmark::DoNotOptimize(hits);
    }
}

void BM_RaysCastAll(benchmark::State& state) {
    RayScene& s = SharedRays();
    const auto rays = Rays();
    // Every body yields a record: give them all a surface.
    for (auto& body : s.scene.bodies) {
        // The scene is shared, so this property stays set for whatever runs after this benchmark.
        body->SetPropertyInt(669, 1);
    }
    RayQuery query(&s.scene.world, nullptr, nullptr);
    std::vector<RayHitRecord> records;
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& [from, to] : rays) {
            // Clearing keeps the capacity, so the vector soon stops allocating.
            records.clear();
            query.CastAll(31, ToVector3(from), ToVector3(to), records);
            total += records.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

// Bullet's default convex ray test, and the exact one our layer asks for (the default one
// stops within the margin of a convex surface).
template <bool kExact>
void BM_RaysBulletRayTest(benchmark::State& state) {
    RayScene& s = SharedRays();
    const auto rays = Rays();
    for (auto _ : state) {
        int hits = 0;
        for (const auto& [from, to] : rays) {
            const btVector3 a(from.x, from.y, from.z);
            const btVector3 b(to.x, to.y, to.z);
            // A new callback for each ray, since it stores the closest hit so far and would cut
            // later rays short at that fraction.
            btCollisionWorld::ClosestRayResultCallback callback(a, b);
            if (kExact) {
                callback.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
            }
            s.bullet.world.rayTest(a, b, callback);
            hits += callback.hasHit();
        }
        benchmark::DoNotOptimize(hits);
    }
}

} // namespace

// Must follow an arrow, as it expands to a chain of calls on the registered benchmark.
#define AMV_PHYSICS_STATS                                                                          \
    Repetitions(5)->ComputeStatistics("min", MinOf)->Unit(benchmark::kMillisecond)

// Two fixed iterations bound the untimed scene building, which the library would otherwise repeat
// until enough timed work had piled up.
BENCHMARK(BM_OurStep)->Arg(50)->Arg(200)->Arg(800)->Iterations(2)->AMV_PHYSICS_STATS;
BENCHMARK(BM_BulletStep)->Arg(50)->Arg(200)->Arg(800)->Iterations(2)->AMV_PHYSICS_STATS;
BENCHMARK(BM_RestingStep<false>)->AMV_PHYSICS_STATS;
BENCHMARK(BM_RestingStep<true>)->AMV_PHYSICS_STATS;
BENCHMARK(BM_RaysCastClosest)->AMV_PHYSICS_STATS;
BENCHMARK(BM_RaysCastAll)->AMV_PHYSICS_STATS;
BENCHMARK(BM_RaysBulletRayTest<false>)->AMV_PHYSICS_STATS;
BENCHMARK(BM_RaysBulletRayTest<true>)->AMV_PHYSICS_STATS;

BENCHMARK_MAIN();
