// Building an entity model asset from a model of about 5 MB (two ground meshes whose triangles
// become fixed bodies, 400 box bodies whose scene nodes carry gameplay attributes), and again
// for a further entity of the model, against reading the same file into a container alone (the
// floor); and one terrain-feeler probe of 40 samples against casting the same 41 rays directly
// (the floor).
#include "animation/model/EntityModelAsset.h"
#include "animation/model/SteeringProbes.h"
#include "bench/BenchTerrain.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "physics/PhysicsBodies.h"
#include "physics/PhysicsComponentServices.h"
#include "physics/PhysicsWorld.h"
#include "physics/RayQuery.h"
#include "platform/asset/AssetKinds.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "resources/database/KitAssetLoaders.h"
#include "tests/support/ByteVectorStream.h"
#include "tools/assetc/AssetCompiler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Used for the rows too, giving 62,500 heights per ground. The XML in GroundXml spells out 250 for
// columns, rows and size, so those literals must change along with this constant.
constexpr int kGroundColumns = 250;
constexpr int kBoxBodies = 400;

std::string GroundXml(const char* id) {
    std::string heights;
    for (int i = 0; i < kGroundColumns * kGroundColumns; ++i) {
        char number[32];
        // Heights are written row by row: the remainder gives the column and the quotient the row,
        // so `i` = 251 is column 1 of row 1. The trailing space separates the numbers.
        std::snprintf(number, sizeof(number), "%.2f ",
                      BenchTerrain::Height(static_cast<float>(i % kGroundColumns),
                                           static_cast<float>(i / kGroundColumns)));
        heights += number;
    }
    return std::string("<heightfield id=\"") + id + "\" name=\"" + id +
           "\" material=\"m\" columns=\"250\" rows=\"250\" size=\"250 250\" tile=\"8\" heights=\"" +
           heights + "\"/>";
}

const std::vector<uint8_t>& LargeModel() {
    // The static initialiser runs once, so the XML is built and compiled a single time for all
    // benchmarks. They call this before their loops, which keeps the cost out of the timing.
    static const std::vector<uint8_t> bytes = [] {
        std::string xml = "<asset version=\"1\"><material id=\"m\" name=\"m\"/>" +
                          GroundXml("groundA") + GroundXml("groundB");
        std::string bodies = "<body name=\"groundA\" shape=\"4\" mesh=\"groundA\" motion=\"2\" "
                             "filterInfo=\"15\"/><body name=\"groundB\" shape=\"4\" "
                             "mesh=\"groundB\" motion=\"2\" filterInfo=\"15\"/>";
        std::string nodes;
        for (int i = 0; i < kBoxBodies; ++i) {
            const std::string name = "box" + std::to_string(i);
            // Lays the boxes out as a 20 x 20 grid one unit apart at height 1: box 0 stands at "0
            // 1 0", box 21 at "1 1 1" and box 399 at "19 1 19".
            bodies += "<body name=\"" + name + "\" shape=\"1\" size=\"0.5 0.5 0.5\" position=\"" +
                      std::to_string(i % 20) + " 1 " + std::to_string(i / 20) +
                      "\" mass=\"1\" filterInfo=\"4\"/>";
            // The node repeats its body's name, and its query id is the box's index, so every box
            // has attributes of its own.
            nodes += "<node name=\"" + name +
                     "\"><attributes><group group=\"user\"><values>"
                     "<value name=\"hkSurfaceType\" type=\"1\" numbers=\"3\"/>"
                     "<value name=\"hkQueryId\" type=\"1\" numbers=\"" +
                     std::to_string(i) + "\"/></values></group></attributes></node>";
        }
        xml += "<physicsSystem id=\"sys\" name=\"sys\"><bodies>" + bodies +
               "</bodies></physicsSystem><physicsData name=\"data\" systems=\"sys\"/>"
               "<scene name=\"s\"><nodes><node name=\"groundA\" object=\"groundA\"/>" +
               nodes + "</nodes></scene></asset>";
        std::string error;
        std::vector<uint8_t> compiled =
            CompileAssetXml(amv::asset::KindRegistry::Shared(), xml, error);
        // A failed compile is reported here once, and the empty vector is then kept as the result
        // for the rest of the run.
        if (compiled.empty()) {
            std::fprintf(stderr, "the model does not compile: %s\n", error.c_str());
        }
        return compiled;
    }();
    return bytes;
}

// Makes a new container on each call, so one read reuses nothing of the one before. The stream is
// needed only during Load and ends with this function.
KRIntrusivePointer<HkxContainerResource> ReadContainer(const std::vector<uint8_t>& bytes) {
    ByteVectorStream stream(bytes);
    KRIntrusivePointer<HkxContainerResource> container(
        new HkxContainerResource(UnicodeStringToken(u"bench")));
    container->Load(stream);
    return container;
}

// The timing includes reading the container, so the cost of building alone is this result less
// that of BM_ReadModelContainerFloor.
void BM_BuildEntityModelAsset(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = LargeModel();
    for (auto _ : state) {
        KRIntrusivePointer<HkxContainerResource> container = ReadContainer(bytes);
        // No cache is passed, so each iteration builds the model's bodies afresh.
        KRIntrusivePointer<EntityModelAsset> asset = BuildEntityModelAsset(*container);
        benchmark::DoNotOptimize(asset.Get());
    }
    // Reports the size of the compiled model beside the time, to check it against the size the
    // results are quoted for.
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_BuildEntityModelAsset)->Unit(benchmark::kMillisecond);

// Another entity of a model already built: its asset shares the model's bodies.
void BM_BuildEntityModelAssetOfAModelInUse(benchmark::State& state) {
    KRIntrusivePointer<HkxContainerResource> container = ReadContainer(LargeModel());
    ModelPhysicsCache cache;
    // Built before the loop, so that it, and not the first timed pass, pays for filling the cache.
    // It is held until the end so that the model stays in use while the further assets are built.
    KRIntrusivePointer<EntityModelAsset> first = BuildEntityModelAsset(*container, nullptr, &cache);
    for (auto _ : state) {
        KRIntrusivePointer<EntityModelAsset> asset =
            BuildEntityModelAsset(*container, nullptr, &cache);
        benchmark::DoNotOptimize(asset.Get());
    }
}
BENCHMARK(BM_BuildEntityModelAssetOfAModelInUse)->Unit(benchmark::kMillisecond);

void BM_ReadModelContainerFloor(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = LargeModel();
    for (auto _ : state) {
        KRIntrusivePointer<HkxContainerResource> container = ReadContainer(bytes);
        benchmark::DoNotOptimize(container.Get());
    }
}
BENCHMARK(BM_ReadModelContainerFloor)->Unit(benchmark::kMillisecond);

// Hands out a pointer it does not own, so the world must outlive it.
class BenchWorldAccess final : public IPhysicsWorldAccess {
public:
    explicit BenchWorldAccess(PhysicsWorld* world) : m_world(world) {}
    PhysicsWorld* GetWorld() override { return m_world; }

private:
    PhysicsWorld* m_world;
};

// The bench terrain as fixed ground on the terrain layer, with a surface type so that hits
// count.
struct ProbeGround {
    ProbeGround() {
        const BenchTerrain& terrain = BenchTerrain::Shared();
        amv::physics::BodyDesc desc;
        desc.shape =
            amv::physics::Shape::MakeTriangleMesh(terrain.vertices.data(), terrain.vertices.size(),
                                                  terrain.indices.data(), terrain.indices.size());
        desc.motion = amv::physics::MotionType::Fixed;
        // The same layer the floor's rays are cast with; on another one they could miss the
        // ground.
        desc.filterInfo = kLayerTerrain;
        body = amv::physics::Body::Create(desc);
        body->SetPropertyInt(BodyKey::kSurfaceType, 1);
        physics.AddEntity(body.Get());
    }
    // Runs before any member is destroyed, so the body leaves the world while both still exist.
    ~ProbeGround() { physics.RemoveEntity(body.Get()); }

    KRMessageManager messages;
    // Takes the address of `messages`, and `access` that of `physics`, so these three must keep
    // their order.
    PhysicsWorld physics{nullptr, &messages};
    BenchWorldAccess access{&physics};
    amv::physics::PhysRef<amv::physics::Body> body;
};

// With the probe length below this gives 20 / 0.5 = 40 samples, the count written out in the
// floor's loop.
constexpr float kSpacing = 0.5f;
constexpr float kProbeLength = 20.0f;

void BM_TerrainFeelerProbe(benchmark::State& state) {
    ProbeGround ground;
    // The 0.5 and 1.5 appear again in the floor's start point, as its offset ahead and its height
    // above the ground; change both places together or the two benchmarks no longer compare.
    TerrainFeeler feeler(ground.access, nullptr, 0.5f, 1.5f, kSpacing, kProbeLength, 0.35f, 0.8f);
    const Vector3 origin(-10.0f, BenchTerrain::Height(-10.0f, 0.0f), 0.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(feeler.Probe(origin, Vector3(1.0f, 0.0f, 0.0f)));
    }
}
BENCHMARK(BM_TerrainFeelerProbe)->Unit(benchmark::kMicrosecond);

void BM_TerrainRaysFloor(benchmark::State& state) {
    ProbeGround ground;
    BodyInfoStore infos;
    RayQuery rays(ground.physics.GetHavokWorld(), nullptr, &infos);
    std::vector<RayHitRecord> hits;
    // Gives x = -9.5. The height is still taken at x = -10, the origin of the feeler's probe, and
    // not under the start itself.
    const Vector3 start(-10.0f + 0.5f, BenchTerrain::Height(-10.0f, 0.0f) + 1.5f, 0.0f);
    const Vector3 ahead(1.0f, 0.0f, 0.0f);
    const Vector3 down(0.0f, -kProbeLength, 0.0f);
    for (auto _ : state) {
        // Emptied in each iteration so that body infos from earlier casts do not pile up and
        // change the cost.
        infos.Clear();
        hits.clear();
        // The first of the 41 rays, level and 20 units long, from x = -9.5 to x = 10.5.
        rays.CastAll(kLayerTerrain, start, start + ahead * kProbeLength, hits);
        for (int i = 0; i < 40; ++i) {
            // Samples start at the start point itself: `i` = 0 is x = -9.5, and `i` = 39 is x =
            // 10, 19.5 units on. From each a ray drops straight down by the probe length.
            const Vector3 sample = start + ahead * (kSpacing * static_cast<float>(i));
            // Keeps the vector to one ray's hits while its storage is reused for the next.
            hits.clear();
            rays.CastAll(kLayerTerrain, sample, sample + down, hits);
        }
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_TerrainRaysFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
