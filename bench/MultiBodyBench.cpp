// Multi-body objects against Bullet driven directly: 30 toys of five balls chained by ball
// joints, each toy synchronised with its entity and the world stepped at 1/30 s, against the
// same bodies and joints stepped in a plain Bullet world. Both keep every body awake and swept
// (the toys never deactivate and collide continuously).
#include "tests/physics/world/MultiBodyTestSupport.h"

#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Both benchmarks report this many items per iteration, so their item rates compare directly as
// toys stepped per second.
constexpr int kToys = 30;
constexpr int kBallsPerToy = 5;
constexpr float kBallRadius = 0.2f;
// Neighbouring centres sit 0.45 apart while two radii make 0.4, so the balls of a chain start with
// a gap of 0.05 and no overlap.
constexpr float kSpacing = 0.45f;

// Lays the toys out six to a row with a spacing of 3, five rows deep, at heights 1, 2 and 3 in
// turn. Toy 8 lands at x = 2 * 3 - 7.5 = -1.5, y = 1 + 2 = 3 and z = 1 * 3 - 6 = -3. A chain is 4
// * 0.45 + 0.4 = 2.2 long, so toys in a row start clear of each other.
Vec3 ToyOrigin(int toy) {
    return Vec3{static_cast<float>(toy % 6) * 3.0f - 7.5f, 1.0f + static_cast<float>(toy % 3),
                static_cast<float>(toy / 6) * 3.0f - 6.0f};
}

struct ToyPark {
    ToyPark() {
        floor =
            MakeBody(Shape::MakeBox(Vec3{20, 0.5f, 20}), Vec3{0, -0.5f, 0}, MotionType::Fixed, 1);
        scene.world().AddBody(*floor);
        model = KRIntrusivePointer<ToyModel>(new ToyModel());
        Body* previous = nullptr;
        for (int i = 0; i < kBallsPerToy; ++i) {
            Body* ball = model->Add(Shape::MakeSphere(kBallRadius),
                                    Vec3{static_cast<float>(i) * kSpacing, 0, 0});
            if (previous != nullptr) {
                model->Join(previous, ball, Vec3{0.5f * kSpacing, 0, 0},
                            Vec3{-0.5f * kSpacing, 0, 0});
            }
            previous = ball;
        }
        for (int toy = 0; toy < kToys; ++toy) {
            toys.push_back(
                scene.Make(*model, scene.Spawn(static_cast<uint32_t>(100 + toy), ToyOrigin(toy))));
            toys.back()->AddToWorld(0);
        }
    }
    // The scene is declared first and so destroyed last, after the toys, the model and the floor
    // have dropped their references.
    ToyScene scene;
    PhysRef<Body> floor;
    KRIntrusivePointer<ToyModel> model;
    std::vector<KRIntrusivePointer<ToyComponent>> toys;
};

// The park is built once, outside the timing, and is not reset between iterations: each step
// carries on from where the last one left the toys.
void BM_ToysSynchronisedAndStepped(benchmark::State& state) {
    ToyPark park;
    for (auto _ : state) {
        for (const auto& toy : park.toys) {
            toy->SyncEntityFromPhysics();
        }
        park.scene.Step();
    }
    state.SetItemsProcessed(state.iterations() * kToys);
}
BENCHMARK(BM_ToysSynchronisedAndStepped)->Unit(benchmark::kMicrosecond);

// The balls of one toy never meet each other, as one system group keeps ours apart.
struct ToyPairFilter final : public btOverlapFilterCallback {
    // The floor has index -1 and each ball its toy's number: 3 against 3 is refused, while 3
    // against 4 passes, as does the floor in either position. An installed callback takes the
    // place of Bullet's own group and mask test.
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        const auto* first = static_cast<btCollisionObject*>(a->m_clientObject);
        const auto* second = static_cast<btCollisionObject*>(b->m_clientObject);
        return first->getUserIndex() < 0 || first->getUserIndex() != second->getUserIndex();
    }
};

struct BulletPark {
    BulletPark()
        : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config),
          floorShape(btVector3(20, 0.5f, 20)), ball(kBallRadius) {
        // Set before any body is added, so that no pair within a toy gets in ahead of the filter.
        world.getPairCache()->setOverlapFilterCallback(&filter);
        world.setGravity(btVector3(0, -9.8f, 0));
        world.getSolverInfo().m_numIterations = 4;
        btVector3 inertia(0, 0, 0);
        // For a solid sphere this gives 0.4 * 1 * 0.2 * 0.2 = 0.016 per axis; the bodies below get
        // ten times that, 0.16.
        ball.calculateLocalInertia(1.0f, inertia);
        // Zero mass makes the floor static. The box takes half extents, so centred at -0.5 its top
        // face lies at y = 0.
        Add(0.0f, &floorShape, btVector3(0, -0.5f, 0), btVector3(0, 0, 0), -1);
        for (int toy = 0; toy < kToys; ++toy) {
            const Vec3 origin = ToyOrigin(toy);
            btRigidBody* previous = nullptr;
            for (int i = 0; i < kBallsPerToy; ++i) {
                btRigidBody* body =
                    Add(1.0f, &ball,
                        btVector3(origin.x + static_cast<float>(i) * kSpacing, origin.y, origin.z),
                        inertia * 10.0f, toy);
                body->setActivationState(DISABLE_DEACTIVATION);
                // Bullet sweeps a body only when it moves more than this in a step: 0.1 here, or
                // about 3 units per second at 1/30 s.
                body->setCcdMotionThreshold(0.5f * kBallRadius);
                body->setCcdSweptSphereRadius(0.4f * kBallRadius);
                if (previous != nullptr) {
                    // Each pivot is in its own ball's frame: 0.225 ahead of one and 0.225 behind
                    // the next meet halfway, so the joint starts unstrained.
                    joints.push_back(std::make_unique<btPoint2PointConstraint>(
                        *previous, *body, btVector3(0.5f * kSpacing, 0, 0),
                        btVector3(-0.5f * kSpacing, 0, 0)));
                    world.addConstraint(joints.back().get(), true);
                }
                previous = body;
            }
        }
    }
    // The vectors are destroyed before the world, which must not be left holding pointers to freed
    // joints and bodies. Joints go first because they refer to the bodies.
    ~BulletPark() {
        for (auto& joint : joints) {
            world.removeConstraint(joint.get());
        }
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
    }
    btRigidBody* Add(float mass, btCollisionShape* shape, const btVector3& at,
                     const btVector3& inertia, int toy) {
        btTransform place;
        place.setIdentity();
        place.setOrigin(at);
        states.push_back(std::make_unique<btDefaultMotionState>(place));
        bodies.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(mass, states.back().get(), shape, inertia)));
        // The index is set before the body joins the world, since the filter may be asked about it
        // from then on.
        bodies.back()->setUserIndex(toy);
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    ToyPairFilter filter;
    btDiscreteDynamicsWorld world;
    btBoxShape floorShape;
    btSphereShape ball;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btPoint2PointConstraint>> joints;
};

void BM_BulletToysStepped(benchmark::State& state) {
    BulletPark park;
    for (auto _ : state) {
        // With zero substeps Bullet takes a single step of exactly the time passed, with no
        // accumulator splitting it.
        park.world.stepSimulation(kToyStep, 0);
    }
    state.SetItemsProcessed(state.iterations() * kToys);
}
BENCHMARK(BM_BulletToysStepped)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
