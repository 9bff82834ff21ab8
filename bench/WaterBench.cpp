// The water volume's post-step over 200 floating bodies and 20 proxy probes, against a post-step
// listener that only walks the same overlaps and probe boxes; bounding volume sets' frustum test
// over 1,000 sets of two spheres and two boxes, against the same volumes placed and tested with
// the render utilities alone.
#include "core/math/Matrix44.h"
#include "physics/scene/BoundingVolumeSet.h"
#include "physics/water/WaterVolume.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "render/util/BoundingVolume.h"
#include "render/util/Frustum.h"
#include "render/util/FrustumQueries.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using amv::physics::Body;
using amv::physics::PhysRef;
using amv::physics::Shape;
using amv::physics::Vec3;

constexpr float kStep = 1.0f / 30.0f;
constexpr int kBodies = 200;
constexpr int kProbes = 20;
constexpr int kSets = 1000;

class BenchProbe final : public IWaterProbe {
public:
    // The box reaches 0.3 to each side and 0.9 up and down. A probe placed at height 0 spans -0.9
    // to 0.9, half of it below the top of the pond's water box.
    explicit BenchProbe(const Vec3& at)
        : m_lower(at - Vec3{0.3f, 0.9f, 0.3f}), m_upper(at + Vec3{0.3f, 0.9f, 0.3f}) {
        // These three keys exist from the start, so HasProperty is true even for the one that
        // holds 0. Other keys appear once a setter has written them.
        m_values[3357] = 0.0f;
        m_values[3361] = 1.0f;
        m_values[3359] = 0.6f;
    }
    void GetWorldBox(Vec3& lower, Vec3& upper) const override {
        lower = m_lower;
        upper = m_upper;
    }
    bool HasProperty(int32_t key) const override { return m_values.count(key) != 0; }
    // Whole numbers and floats share one float map. The cast drops the fraction, so key 3359 with
    // its 0.6 reads as 0 here.
    int32_t GetPropertyInt(int32_t key) const override {
        return static_cast<int32_t>(GetPropertyFloat(key));
    }
    // A key that was never set reads as 0; only HasProperty tells it apart from a stored 0.
    float GetPropertyFloat(int32_t key) const override {
        auto found = m_values.find(key);
        return found != m_values.end() ? found->second : 0.0f;
    }
    void SetPropertyInt(int32_t key, int32_t value) override {
        m_values[key] = static_cast<float>(value);
    }
    void SetPropertyFloat(int32_t key, float value) override { m_values[key] = value; }

private:
    Vec3 m_lower;
    Vec3 m_upper;
    std::map<int32_t, float> m_values;
};

// A pool of 40 x 40 m holding the floating crates and the wading proxies.
struct Pond {
    // The fixed seed gives both benchmarks the same pond. The order matters: bodies enter the
    // world first, then the volume is added to it, then it receives the probes, and only then does
    // the untimed post-step run.
    Pond() {
        std::mt19937 random(7);
        // With positions up to 18 from the centre and crates reaching 0.4 further, everything
        // stays inside the walls at 20.
        std::uniform_real_distribution<float> spread(-18.0f, 18.0f);
        // Crate centres lie between -1 and 0.5. At 0.5 the underside is at 0.1, above the water
        // box's top at 0, so not every crate has to overlap it.
        std::uniform_real_distribution<float> height(-1.0f, 0.5f);
        for (int i = 0; i < kBodies; ++i) {
            amv::physics::BodyDesc desc;
            desc.shape = Shape::MakeBox({0.4f, 0.4f, 0.4f});
            desc.mass = 20.0f;
            desc.transform =
                amv::physics::TranslationOf({spread(random), height(random), spread(random)});
            PhysRef<Body> body = Body::Create(desc);
            // 0.512 is 0.8 x 0.8 x 0.8, the volume of a box with half extents of 0.4. Change it
            // together with the shape above.
            body->SetPropertyFloat(3356, 0.512f);
            // Numbers the crates from 1 to 200, so each has its own value and none has 0.
            body->SetPropertyInt(800, i + 1);
            body->SetLinearVelocity({0.5f, 0.0f, 0.2f});
            body->SetAngularVelocity({0.0f, 0.3f, 0.0f});
            world.AddBody(*body);
            bodies.push_back(body);
        }
        for (int i = 0; i < kProbes; ++i) {
            probes.push_back(
                std::make_unique<BenchProbe>(Vec3{spread(random), 0.0f, spread(random)}));
        }
        volume = std::make_unique<WaterVolume>(1.0f, 300.0f, Vec3{-20, -3, -20}, Vec3{20, 0, 20},
                                               &world, 21, nullptr);
        volume->AddToWorld();
        for (auto& probe : probes) {
            volume->AddProbe(probe.get());
        }
        // The probes' first entry happens once, outside the timing.
        volume->OnPostStep(world, kStep);
    }

    // The volume is given raw pointers to this world and to the probes. It is declared last and so
    // destroyed first, while both still exist.
    amv::physics::World world;
    std::vector<PhysRef<Body>> bodies;
    std::vector<std::unique_ptr<BenchProbe>> probes;
    std::unique_ptr<WaterVolume> volume;
};

void BM_WaterPostStep(benchmark::State& state) {
    Pond pond;
    for (auto _ : state) {
        // Called directly, without stepping the world, so no simulation time enters the result.
        pond.volume->OnPostStep(pond.world, kStep);
    }
    state.SetItemsProcessed(state.iterations() * (kBodies + kProbes));
}
BENCHMARK(BM_WaterPostStep);

// The floor: the same overlap query and probe boxes, each object only read.
void BM_OverlapWalkFloor(benchmark::State& state) {
    Pond pond;
    // Half extents of 20, 1.5 and 20 around a centre at height -1.5 span -20 to 20 across and -3
    // to 0 in height. That is the box given to the WaterVolume, with the same 21; keep the two in
    // step.
    amv::physics::Phantom phantom(Shape::MakeBox({20, 1.5f, 20}),
                                  amv::physics::TranslationOf({0, -1.5f, 0}), 21);
    std::vector<Body*> overlaps;
    for (auto _ : state) {
        // Clearing keeps the capacity, so the list stops allocating once it has held a full
        // result.
        overlaps.clear();
        phantom.GetOverlaps(pond.world, overlaps);
        // The values read are added up and the sum is handed to DoNotOptimize, or the compiler
        // could remove the reads.
        float sum = 0.0f;
        for (Body* body : overlaps) {
            sum += body->GetPosition().y + body->GetLinearVelocity().x;
        }
        for (const auto& probe : pond.probes) {
            Vec3 lower;
            Vec3 upper;
            probe->GetWorldBox(lower, upper);
            sum += probe->GetPropertyFloat(3359) + lower.y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kBodies + kProbes));
}
BENCHMARK(BM_OverlapWalkFloor);

struct Sets {
    // The seed is fixed, so both set benchmarks test the same volumes. Each set and its matrix are
    // pushed in the same pass, and index i in one vector belongs to index i in the other.
    Sets() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(-3.0f, 3.0f);
        std::uniform_real_distribution<float> size(0.05f, 0.4f);
        for (int i = 0; i < kSets; ++i) {
            auto set = std::make_unique<BoundingVolumeSet>();
            for (int k = 0; k < 2; ++k) {
                set->AddSphere(
                    Sphere(Vector3(place(random), place(random), place(random)), size(random)));
                AABox box;
                box.SetCentre(Vector3(place(random), place(random), place(random)));
                box.SetHalfExtents(Vector3(size(random), size(random), size(random)));
                set->AddBox(box);
            }
            sets.push_back(std::move(set));
            Matrix44 world;
            // The rotation is set first, then two entries of row 3 are written over its result.
            world.RotationYawPitchRoll(place(random), 0.0f, 0.0f);
            world.At(3, 0) = place(random);
            // Maps a draw from -3 to 3 onto -0.1 to 1.1, just past both ends of the clip volume's
            // depth of 0 to 1.
            world.At(3, 2) = place(random) * 0.2f + 0.5f;
            worlds.push_back(world);
        }
    }
    // The identity's clip volume: x and y in [-1, 1], z in [0, 1].
    Frustum frustum{Matrix44()};
    std::vector<std::unique_ptr<BoundingVolumeSet>> sets;
    std::vector<Matrix44> worlds;
};

void BM_VolumeSetIsOutside(benchmark::State& state) {
    Sets data;
    for (auto _ : state) {
        int outside = 0;
        for (size_t i = 0; i < data.sets.size(); ++i) {
            outside += data.sets[i]->IsOutside(data.frustum, data.worlds[i]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(outside);
    }
    state.SetItemsProcessed(state.iterations() * kSets);
}
BENCHMARK(BM_VolumeSetIsOutside);

// The floor: each volume copied, placed with its own Transform and tested with the frustum
// queries, stopping at the first volume in view as the set does.
void BM_RenderUtilOutsideFloor(benchmark::State& state) {
    Sets data;
    for (auto _ : state) {
        int outside = 0;
        for (size_t i = 0; i < data.sets.size(); ++i) {
            const BoundingVolumeSet& set = *data.sets[i];
            // Stays true as long as every volume tested so far is outside. One volume in view
            // settles the set as not outside.
            bool all = true;
            for (const Sphere& sphere : set.GetSpheres()) {
                // Sphere's Transform changes the object it is called on, so it works on a copy;
                // otherwise the sphere would move further with each iteration.
                Sphere placed = sphere;
                placed.Transform(data.worlds[i]);
                if (!FrustumQueries::SphereOutside(data.frustum, placed.GetCentre(),
                                                   placed.GetRadius())) {
                    all = false;
                    break;
                }
            }
            // Testing all in the condition skips the boxes if a sphere was in view, and ends the
            // loop after the first box in view.
            for (size_t b = 0; all && b < set.GetBoxes().size(); ++b) {
                AABox placed;
                set.GetBoxes()[b].Transform(data.worlds[i], placed);
                all = FrustumQueries::BoxOutside(data.frustum, placed);
            }
            outside += all ? 1 : 0;
        }
        benchmark::DoNotOptimize(outside);
    }
    state.SetItemsProcessed(state.iterations() * kSets);
}
BENCHMARK(BM_RenderUtilOutsideFloor);

} // namespace

BENCHMARK_MAIN();
