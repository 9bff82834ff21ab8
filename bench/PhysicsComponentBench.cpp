// The physics component's per-frame work against the kit calls it cannot do without: the sync
// of 500 rigid-body objects (half of their entities moved) against reading every body's
// transform and writing half of them; a ray against a ten-body component against the ten raw
// shape casts of the same ray, already in each body's frame.
#include "core/math/Ray.h"
#include "core/refs/WeakRef.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessageManager.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBodyObject.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "properties/KRPropertyMap.h"
#include "tests/physics/world/PhysicsTestWorld.h"
#include "world/Entity.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using amv::physics::BodyDesc;
using amv::physics::PhysRef;
using amv::physics::Shape;
using amv::physics::Transform;
using amv::physics::Vec3;

// Times two jobs of the physics component, syncing bodies from entities and casting a ray, each
// beside a floor that makes just the underlying body or shape calls. Both sync benchmarks build a
// SyncScene, whose objects and bare body list refer to the same bodies; one goes through the
// objects after moving entities, the other goes straight to the bodies. Both ray benchmarks build
// a TenBodyModel and use the same world matrix and ray. The time source stands still at zero, so
// the scene's clock gets no passing time from it.
class StillSource final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return 0; }
};

// A matrix with a fixed yaw of 0.3 and its translation in row 3. The translation is written after
// the rotation call so that the call can't overwrite it.
Matrix44 At(float x, float y, float z) {
    Matrix44 m;
    m.RotationYawPitchRoll(0.3f, 0.0f, 0.0f);
    m.At(3, 0) = x;
    m.At(3, 1) = y;
    m.At(3, 2) = z;
    return m;
}

constexpr int kObjects = 500;

struct SyncScene {
    // Places the entities on a grid of 25 columns and 20 rows, 2 apart: i = 27 is column 2, row 1,
    // at (4, 1, 2). The clock and the world receive pointers to other members, so those must be
    // declared before them.
    SyncScene() : clock(&source, 0), world(&clock, &messages) {
        const PhysRef<Shape> ball = Shape::MakeSphere(0.5f);
        for (int i = 0; i < kObjects; ++i) {
            Entity* entity = registry.Spawn(static_cast<uint32_t>(i + 1));
            entity->SetWorldMatrix(
                At(static_cast<float>(i % 25) * 2.0f, 1.0f, static_cast<float>(i / 25) * 2.0f),
                false);
            entities.push_back(entity);
            BodyDesc desc;
            desc.shape = ball;
            PhysRef<PhysicsBody> body = PhysicsBody::Create(desc);
            // This second reference lets the floor benchmark reach the body without going through
            // its object.
            bodies.push_back(body);
            auto object = std::make_unique<RigidBodyObject>(EntityHandle(entity, &registry),
                                                            body.Get(), &world);
            object->CreateBody(PhysicsBodyRecord{ball, Transform{{}, Vec3{0, 0.5f, 0}}}, false);
            // The first sync from the starting matrix happens here, so the timed loop doesn't pay
            // for it.
            object->SyncPhysicsFromEntity();
            objects.push_back(std::move(object));
        }
    }
    // Every other entity steps back and forth.
    void MoveHalf(int frame) {
        // Alternating the sign keeps the entities near their start however many iterations run.
        // Callers must raise frame by one each time; with a constant parity the entities would
        // drift by 0.01 a call.
        const float step = (frame % 2 == 0) ? 0.01f : -0.01f;
        // Even indices only, 250 of the 500; the floor writes the same half.
        for (size_t i = 0; i < entities.size(); i += 2) {
            Matrix44 m = entities[i]->GetWorldMatrix();
            m.At(3, 0) += step;
            entities[i]->SetWorldMatrix(m, false);
        }
    }

    KRMessageManager messages;
    StillSource source;
    FrameClock clock;
    PhysicsWorld world;
    TestRegistry registry;
    std::vector<Entity*> entities;
    std::vector<PhysRef<PhysicsBody>> bodies;
    std::vector<std::unique_ptr<RigidBodyObject>> objects;
};

void BM_SyncObjects(benchmark::State& state) {
    SyncScene scene;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Moving the entities is the scene's work, not the sync's, so it is done with the timer
        // paused.
        scene.MoveHalf(frame++);
        state.ResumeTiming();
        for (auto& object : scene.objects) {
            object->SyncPhysicsFromEntity();
        }
    }
    // Counts the unmoved objects too, as they are also visited; the floor counts the same way, so
    // the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SyncObjects);

// The floor: every body's transform read, half of them written.
void BM_SyncFloorBareBodies(benchmark::State& state) {
    SyncScene scene;
    int frame = 0;
    for (auto _ : state) {
        const float step = (frame++ % 2 == 0) ? 0.01f : -0.01f;
        for (size_t i = 0; i < scene.bodies.size(); ++i) {
            Transform t = scene.bodies[i]->GetTransform();
            // Forces the read to happen for odd bodies as well, whose transform is otherwise
            // unused and could be optimised away.
            benchmark::DoNotOptimize(t);
            if (i % 2 == 0) {
                t.position.x += step;
                scene.bodies[i]->SetTransform(t);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SyncFloorBareBodies);

class TenBodyModel final : public IPhysicsData, public IPhysicsBodyContainer {
public:
    // Alternates spheres and boxes along a rising line, each turned 0.2 radians further about y.
    // Body 3 is a box at (-1, 0.6, 0) with a half angle of 0.3, so it is turned by 0.6.
    TenBodyModel() {
        for (int i = 0; i < 10; ++i) {
            BodyDesc desc;
            desc.shape =
                i % 2 == 0 ? Shape::MakeSphere(0.4f) : Shape::MakeBox(Vec3{0.3f, 0.4f, 0.5f});
            desc.transform.position = Vec3{static_cast<float>(i) * 0.5f - 2.5f, 0.2f * i, 0.0f};
            const float half = 0.1f * static_cast<float>(i);
            desc.transform.rotation = amv::physics::Quat{0, std::sin(half), 0, std::cos(half)};
            bodies.push_back(PhysicsBody::Create(desc));
        }
    }
    // The model is its own container; the cast is needed because the interface asks for a mutable
    // pointer from a const method.
    IPhysicsBodyContainer* GetBodyContainer() const override {
        return const_cast<TenBodyModel*>(this);
    }
    const void* GetDataArea() const override { return nullptr; }
    uint32_t GetDataValue() const override { return 0; }
    int32_t GetBodyCount() const override { return static_cast<int32_t>(bodies.size()); }
    // The index must lie in 0 to 9, as it isn't checked. The model keeps its reference, so the
    // pointer is good while the model lives.
    PhysicsBody* GetBody(int32_t index) const override {
        return bodies[static_cast<size_t>(index)].Get();
    }
    int32_t GetTagCount() const override { return 0; }
    PhysicsModelTag GetTag(int32_t) const override { return {}; }
    float GetTotalVolume() const override { return 0.0f; }
    bool GetNodeTransform(const StringToken&, Matrix44&) const override { return false; }
    void SetPoseSource(IPhysicsPoseSource*) override {}

    std::vector<PhysRef<PhysicsBody>> bodies;
};

// Undoes the body's translation, then its rotation, using the conjugate as the inverse, which
// holds only for a unit quaternion. With the body at (1, 0, 0) turned 90 degrees about y, the
// point (2, 0, 0) becomes (0, 0, 1).
Vec3 IntoFrame(const Transform& t, const Vec3& p) {
    const amv::physics::Quat q{-t.rotation.x, -t.rotation.y, -t.rotation.z, t.rotation.w};
    const Vec3 v = p - t.position;
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 w = u.Cross(v) * 2.0f;
    return v + w * q.w + u.Cross(w);
}

void BM_ComponentRayCast(benchmark::State& state) {
    KRIntrusivePointer<TenBodyModel> model(new TenBodyModel());
    KRIntrusivePointer<PhysicsComponent> component(new PhysicsComponent());
    component->CreateObjects(nullptr, model.Get(), EntityHandle(), 0, nullptr, nullptr, nullptr);
    const Matrix44 world = At(10.0f, 0.0f, -3.0f);
    Ray ray;
    // Runs along x at height 1 through (10, 1, -3), which is where the world matrix puts the
    // centre of body 5.
    ray.Set(Vector3(0.0f, 1.0f, -3.0f), Vector3(1.0f, 0.0f, 0.0f));
    Vector3 hit;
    Vector3 normal;
    for (auto _ : state) {
        benchmark::DoNotOptimize(component->RayCast(world, ray, 20.0f, hit, normal, false));
    }
}
BENCHMARK(BM_ComponentRayCast);

// The floor: the same ten casts with the ray already in each body's frame.
void BM_RayCastFloorRawShapes(benchmark::State& state) {
    TenBodyModel model;
    Matrix44 toLocal = At(10.0f, 0.0f, -3.0f);
    // Inverting the component's matrix takes world points into the model's frame, where the
    // bodies' transforms are given.
    toLocal.Invert();
    Vector3 from;
    Vector3 to;
    toLocal.TransformPoint(from, Vector3(0.0f, 1.0f, -3.0f));
    // The ray's far end: the origin plus 20 along x, the length passed to the component's cast.
    toLocal.TransformPoint(to, Vector3(20.0f, 1.0f, -3.0f));
    std::vector<std::pair<Vec3, Vec3>> rays;
    for (const auto& body : model.bodies) {
        const Transform t = body->GetTransform();
        // Worked out before the loop, so the floor leaves out the cost of changing frames. Entry i
        // belongs to body i.
        rays.emplace_back(IntoFrame(t, Vec3{from.x, from.y, from.z}),
                          IntoFrame(t, Vec3{to.x, to.y, to.z}));
    }
    for (auto _ : state) {
        // Starts beyond 1, the fraction at the ray's far end, so a result of 2 means nothing was
        // hit. Fractions from different bodies can be compared because moving the ray into a frame
        // doesn't change its length.
        float best = 2.0f;
        for (size_t i = 0; i < rays.size(); ++i) {
            float fraction = 1.0f;
            Vec3 normal;
            if (model.bodies[i]->GetShape().CastRay(rays[i].first, rays[i].second, fraction,
                                                    normal)) {
                best = std::min(best, fraction);
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_RayCastFloorRawShapes);

} // namespace

BENCHMARK_MAIN();
