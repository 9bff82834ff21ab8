// Our character mover against Bullet's kinematic character controller on the same terrain of
// 20,000 triangles (the peer), and the full animal proxy step against the movers' integration
// alone (the floor). One iteration is one frame of 1/30 s for every character.
#include "bench/BenchTerrain.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/WeakRef.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeModuleList.h"
#include "physics/AnimalProxyBody.h"
#include "physics/PhysicsWorld.h"
#include "platform/physics/Body.h"
#include "platform/physics/CharacterMover.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using amv::physics::Vec3;

constexpr float kFrame = 1.0f / 30.0f;
// The capsule's centre is kRadius + kHalfHeight = 0.75 above its lowest point, and its full height
// is 1.5. Both scenes and the animal proxies build their capsules from these two values.
constexpr float kRadius = 0.4f;
constexpr float kHalfHeight = 0.35f;

float Height(float x, float z) {
    return BenchTerrain::Height(x, z);
}

const BenchTerrain& SharedTerrain() {
    return BenchTerrain::Shared();
}

// The terrain as one fixed mesh body of the world.
amv::physics::PhysRef<amv::physics::Body> AddTerrain(amv::physics::World& world) {
    const BenchTerrain& terrain = SharedTerrain();
    amv::physics::BodyDesc ground;
    ground.shape =
        amv::physics::Shape::MakeTriangleMesh(terrain.vertices.data(), terrain.vertices.size(),
                                              terrain.indices.data(), terrain.indices.size());
    ground.motion = amv::physics::MotionType::Fixed;
    ground.filterInfo = 15;
    auto body = amv::physics::Body::Create(ground);
    world.AddBody(*body);
    // Both callers hold on to this reference for as long as they step the world.
    return body;
}

// Where character i starts, and the way it walks: spread over the middle of the terrain.
Vec3 StartOf(int i) {
    // Rows of ten, 3 apart: x runs from -15 to 12, and z starts at -10. Character 23 starts at x
    // -6, z -4.
    const float x = static_cast<float>(i % 10) * 3.0f - 15.0f;
    const float z = static_cast<float>(i / 10) * 3.0f - 10.0f;
    // This is the capsule's centre, with a gap of 0.05 between its lowest point and the ground
    // beneath, so that it does not start inside the terrain.
    return Vec3{x, Height(x, z) + kRadius + kHalfHeight + 0.05f, z};
}
// Walking round a circle of about a metre, so that every character stays on the terrain
// however many frames a run takes.
Vec3 WalkOf(int i, int64_t frame) {
    // At 0.05 radians a frame the direction turns 1.5 radians a second, and a speed of 1.5 then
    // gives a circle of radius 1. The remainder keeps the angle small enough for float precision
    // in long runs; 1257 frames are 62.85 radians, almost exactly ten turns, so the wrap causes no
    // visible jump. The 0.7 per character puts them out of step with each other.
    const float angle = static_cast<float>(i) * 0.7f + static_cast<float>(frame % 1257) * 0.05f;
    return Vec3{std::cos(angle) * 1.5f, 0.0f, std::sin(angle) * 1.5f};
}

// A run that lost its characters through the ground would time nothing.
bool AllAbove(const std::vector<Vec3>& places) {
    for (const Vec3& p : places) {
        // Written as a negated comparison so that a height that is not a number fails as well. A
        // centre normally rides about 0.75 above the ground, so being 0.5 below it means the
        // character has gone through.
        if (!(p.y > Height(p.x, p.z) - 0.5f) || std::fabs(p.x) > 40.0f || std::fabs(p.z) > 40.0f) {
            return false;
        }
    }
    return true;
}

// Our movers on the terrain, each with its own phantom capsule. movers and fall are parallel
// lists, one entry per character. The world is declared first and so is destroyed last, after the
// movers and the terrain reference.
struct OurScene {
    explicit OurScene(int count) {
        terrainBody = AddTerrain(world);
        for (int i = 0; i < count; ++i) {
            amv::physics::BodyDesc phantom;
            // Centred on the origin, so that a mover's position is the capsule's centre, as
            // StartOf gives it.
            phantom.shape = amv::physics::Shape::MakeCapsule({0, -kHalfHeight, 0},
                                                             {0, kHalfHeight, 0}, kRadius);
            phantom.phantom = true;
            auto body = amv::physics::Body::Create(phantom);
            world.AddBody(*body);
            amv::physics::CharacterMoverDesc desc;
            desc.position = StartOf(i);
            // The same limit as in BulletScene; a change here belongs there too, or the two no
            // longer do the same work.
            desc.maxSlope = 0.87266463f;
            desc.characterMass = 1.0f;
            desc.characterStrength = 5000.0f;
            movers.push_back(amv::physics::CharacterMover::Create(body, desc));
            fall.push_back(0.0f);
        }
    }

    // Advances every mover and then steps the world once. Without support queries fall keeps its
    // initial 0, so the movers are only asked to walk level, and the cost of the query drops out
    // of the timing.
    void Frame(bool withSupport) {
        const Vec3 gravity = world.GetGravity();
        for (size_t i = 0; i < movers.size(); ++i) {
            amv::physics::CharacterMover& mover = *movers[i];
            if (withSupport) {
                amv::physics::SupportInfo support;
                const bool standing = mover.CheckSupport({0, -1, 0}, support) ==
                                      amv::physics::SupportState::Supported;
                // Any state other than Supported counts as falling. The speed builds up over
                // frames: with gravity at -9.8, three unsupported frames give -0.98, and the first
                // supported one sets it back to 0.
                fall[i] = standing ? 0.0f : fall[i] + gravity.y * kFrame;
            }
            Vec3 velocity = WalkOf(static_cast<int>(i), frame);
            velocity.y = fall[i];
            mover.SetLinearVelocity(velocity);
            mover.Integrate(kFrame, gravity);
        }
        world.Step(kFrame);
        ++frame;
    }
    std::vector<Vec3> Places() const {
        std::vector<Vec3> out;
        for (const auto& mover : movers) {
            out.push_back(mover->GetPosition());
        }
        return out;
    }

    amv::physics::World world;
    amv::physics::PhysRef<amv::physics::Body> terrainBody;
    std::vector<std::unique_ptr<amv::physics::CharacterMover>> movers;
    std::vector<float> fall;
    int64_t frame = 0;
};

// The same characters and terrain in Bullet. The world and the shapes hold plain pointers to other
// members, so the declaration order matters: what is pointed to stands before its user, to be
// built earlier and destroyed later.
struct BulletScene {
    explicit BulletScene(int count)
        : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {
        world.setGravity(btVector3(0, -9.8f, 0));
        // Without this callback Bullet does not fill the ghosts' own pair caches, and the
        // controllers would find no ground to stand on. It is installed before any ghost is added.
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
        const BenchTerrain& terrain = SharedTerrain();
        // Bullet reads the shared terrain in place instead of copying it, so those arrays must
        // outlive the scene. The casts are there because the constructor takes non-const pointers.
        // The vertex stride is a whole Vec3, starting at x.
        mesh = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(terrain.indices.size() / 3),
            reinterpret_cast<int*>(const_cast<uint32_t*>(terrain.indices.data())),
            3 * static_cast<int>(sizeof(uint32_t)), static_cast<int>(terrain.vertices.size()),
            const_cast<float*>(&terrain.vertices[0].x), static_cast<int>(sizeof(Vec3)));
        meshShape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
        ground = std::make_unique<btCollisionObject>();
        ground->setCollisionShape(meshShape.get());
        // Static objects are left out of the mask, since two of them never need testing against
        // each other.
        world.addCollisionObject(ground.get(), btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter & ~btBroadphaseProxy::StaticFilter);
        // Bullet's height is the distance between the centres of the two end spheres, here 0.7,
        // which makes the capsule the same 1.5 tall as ours. All controllers share this one shape.
        capsule = std::make_unique<btCapsuleShape>(kRadius, 2.0f * kHalfHeight);
        for (int i = 0; i < count; ++i) {
            auto ghost = std::make_unique<btPairCachingGhostObject>();
            btTransform start;
            start.setIdentity();
            const Vec3 at = StartOf(i);
            start.setOrigin(btVector3(at.x, at.y, at.z));
            ghost->setWorldTransform(start);
            ghost->setCollisionShape(capsule.get());
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            auto controller = std::make_unique<btKinematicCharacterController>(
                ghost.get(), capsule.get(), 0.35f, btVector3(0, 1, 0));
            // In radians, about 50 degrees.
            controller->setMaxSlope(0.87266463f);
            world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter |
                                         btBroadphaseProxy::DefaultFilter |
                                         btBroadphaseProxy::CharacterFilter);
            // As an action, the controller is updated by the world inside stepSimulation, so Frame
            // does not call it itself.
            world.addAction(controller.get());
            ghosts.push_back(std::move(ghost));
            controllers.push_back(std::move(controller));
        }
    }
    // The members after world are destroyed before it, and its destructor still visits the objects
    // it holds. Everything is therefore taken out first, while it is alive.
    ~BulletScene() {
        for (auto& controller : controllers) {
            world.removeAction(controller.get());
        }
        for (auto& ghost : ghosts) {
            world.removeCollisionObject(ghost.get());
        }
        world.removeCollisionObject(ground.get());
    }

    void Frame() {
        for (size_t i = 0; i < controllers.size(); ++i) {
            const Vec3 walk = WalkOf(static_cast<int>(i), frame);
            // Bullet takes a displacement per step here, not a velocity: 1.5 a second becomes 0.05
            // a frame.
            controllers[i]->setWalkDirection(btVector3(walk.x, 0, walk.z) * kFrame);
        }
        // Zero substeps selects a variable time step, so each call simulates exactly one step of
        // kFrame with no time carried over to the next.
        world.stepSimulation(kFrame, 0, kFrame);
        ++frame;
    }
    std::vector<Vec3> Places() const {
        std::vector<Vec3> out;
        for (const auto& ghost : ghosts) {
            const btVector3& p = ghost->getWorldTransform().getOrigin();
            out.push_back(Vec3{p.x(), p.y(), p.z()});
        }
        return out;
    }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btGhostPairCallback ghostCallback;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> meshShape;
    std::unique_ptr<btCollisionObject> ground;
    std::unique_ptr<btCapsuleShape> capsule;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
    int64_t frame = 0;
};

// The scene is built before the loop and checked after it, so neither is timed. Items are
// characters times frames, which lets the runs with 20 and 50 be compared per character.
void BM_MoversOnTerrain(benchmark::State& state) {
    OurScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.Frame(true);
    }
    if (!AllAbove(scene.Places())) {
        state.SkipWithError("a mover left the terrain");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MoversOnTerrain)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_BulletKinematicControllersOnTerrain(benchmark::State& state) {
    BulletScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.Frame();
    }
    if (!AllAbove(scene.Places())) {
        state.SkipWithError("a controller left the terrain");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BulletKinematicControllersOnTerrain)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

// Entities by GUID for the animals' handles.
class BenchRegistry final : public IEntityResolver {
public:
    // The registry keeps the counted reference, so the returned pointer is good only while the
    // registry lives and the GUID is not spawned again.
    Entity* Spawn(uint32_t guid, const Vec3& at) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
        Matrix44 place;
        place.At(3, 0) = at.x;
        // StartOf gives the capsule's centre, but the entity's origin is at its feet, 0.75 lower.
        // Row 3 of the matrix holds the position.
        place.At(3, 1) = at.y - kRadius - kHalfHeight;
        place.At(3, 2) = at.z;
        entity->SetWorldMatrix(place, false);
        m_entities[guid] = entity;
        return entity.Get();
    }
    // Gives null for a GUID that was never spawned.
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        auto found = m_entities.find(static_cast<uint32_t>(handle.GetId()));
        return found != m_entities.end() ? found->second.Get() : nullptr;
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

private:
    std::map<uint32_t, KRIntrusivePointer<Entity>> m_entities;
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

class StillClock final : public FrameClock {
public:
    // The source is a function's static because the base class is constructed before any member of
    // this class would exist. Its time stands still; the simulation advances by the kFrame passed
    // to each step.
    StillClock() : FrameClock(&Source(), 0) {}

private:
    class Still final : public IFrameTimeSource {
    public:
        uint32_t GetMilliseconds() override { return 0; }
    };
    static Still& Source() {
        static Still still;
        return still;
    }
};

// The program's message names, so that the bodies hear and send their own ids.
class MessageNames {
public:
    MessageNames() {
        m_modules.Build(nullptr, nullptr, nullptr);
        m_modules.RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    }
    // Takes the shared registries down again, so each run of the benchmark registers afresh. The
    // object must outlive everything that uses message types, which is why the benchmark declares
    // it first.
    ~MessageNames() {
        KRMessageTypeRegistry::DestroyInstance();
        KRMessageFactory::DestroyInstance();
    }

private:
    MessageTypeModuleList m_modules;
};

// Runs the full cycle for 20 animals: step the world, bring each entity up to date from its body,
// ask the body for a move, then write the result back to both.
void BM_AnimalProxySteps(benchmark::State& state) {
    MessageNames names;
    KRMessageManager messages;
    StillClock clock;
    PhysicsWorld physics(&clock, &messages);
    BenchRegistry registry;
    NullProxyWaterFinder water;
    auto terrainBody = AddTerrain(*physics.GetHavokWorld());
    std::vector<Entity*> entities;
    std::vector<std::unique_ptr<AnimalProxyBody>> bodies;
    for (int i = 0; i < 20; ++i) {
        Entity* entity = registry.Spawn(static_cast<uint32_t>(i + 1), StartOf(i));
        CharacterProxySetup setup;
        setup.messages = &messages;
        setup.entity = EntityHandle(entity, &registry);
        setup.registry = &registry;
        setup.world = &physics;
        // Raised so that the lowest point is at the origin: the segment runs from 0.4 to 1.1 and
        // the capsule from 0 to 1.5. This matches an entity placed by its feet.
        setup.proxyNode.shape = amv::physics::Shape::MakeCapsule(
            {0, kRadius, 0}, {0, kRadius + 2.0f * kHalfHeight, 0}, kRadius);
        setup.water = &water;
        bodies.push_back(std::make_unique<AnimalProxyBody>(setup));
        // Puts the body where the entity was spawned, before the first world step can run.
        bodies.back()->SyncPhysicsFromEntity();
        entities.push_back(entity);
    }
    int64_t frame = 0;
    for (auto _ : state) {
        physics.GetHavokWorld()->Step(kFrame);
        for (size_t i = 0; i < bodies.size(); ++i) {
            AnimalProxyBody& body = *bodies[i];
            Entity& entity = *entities[i];
            body.SyncEntityFromPhysics();
            const Vec3 walk = WalkOf(static_cast<int>(i), frame);
            Vector3 velocity(walk.x, 0.0f, walk.z);
            const Matrix44& at = entity.GetWorldMatrix();
            // The request is level, keeping the present height; the height to use comes back in
            // reached.
            const Vector3 requested(at.At(3, 0) + walk.x * kFrame, at.At(3, 1),
                                    at.At(3, 2) + walk.z * kFrame);
            const Vector3 reached = body.Step(requested, velocity, kFrame);
            // Starts from a copy of the whole matrix, so that only the position changes and the
            // rotation is kept.
            Matrix44 moved(at);
            moved.At(3, 0) = reached.x;
            moved.At(3, 1) = reached.y;
            moved.At(3, 2) = reached.z;
            entity.SetWorldMatrix(moved, false);
            body.SyncPhysicsFromEntity();
        }
        ++frame;
    }
    std::vector<Vec3> places;
    for (const auto& body : bodies) {
        places.push_back(body->GetProxy()->GetPosition());
    }
    if (!AllAbove(places)) {
        state.SkipWithError("an animal left the terrain");
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_AnimalProxySteps)->Unit(benchmark::kMicrosecond);

// Uses 20 movers to match the number of animals in BM_AnimalProxySteps, so that the two times can
// be set side by side.
void BM_MoverIntegrationAlone(benchmark::State& state) {
    OurScene scene(20);
    for (auto _ : state) {
        scene.Frame(false);
    }
    if (!AllAbove(scene.Places())) {
        state.SkipWithError("a mover left the terrain");
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_MoverIntegrationAlone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
