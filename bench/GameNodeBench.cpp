// The game's own graph nodes beside their floors: the scale node's modify over 20 animals of 60
// bones against the same multiplications written straight over the pose arrays; and reading a
// graph of 200 nodes of the game's own classes against one of 200 nodes of the runtime's.
#include "animation/nodes/GameNodeClasses.h"
#include "animation/nodes/KRScaleModifier.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/graph/BehaviorGraph.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using amv::anim::QsTransform;
using amv::asset::Record;

// g++ 12 warns that a node name's "n" + std::to_string(i), once inlined, copies more than the
// largest object can hold, overlapping itself: it loses the length's bound on the way (a false
// stringop-overflow, and with it silenced a false restrict; the names are a few bytes).
// Silenced at those lines only.
#if defined(__GNUC__) && !defined(__clang__)
#define AMV_NAME_CONCAT_BEGIN                                                                      \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wstringop-overflow\"")       \
        _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define AMV_NAME_CONCAT_END _Pragma("GCC diagnostic pop")
#else
#define AMV_NAME_CONCAT_BEGIN
#define AMV_NAME_CONCAT_END
#endif

constexpr int kAnimals = 20;
constexpr size_t kBones = 60;
constexpr uint32_t kGraphNodes = 200;

// The regions of a young animal: the head from bone 40 to 50, the ears after it.
struct Regions {
    int16_t headStart = 40, headEnd = 50;
    int16_t leftStart = 51, leftEnd = 55;
    int16_t rightStart = 56, rightEnd = 59;
};

// Two sets of factors, each undoing the other, so that the poses stay where they began.
constexpr float kGrow[3] = {1.25f, 1.5f, 0.75f};
constexpr float kShrink[3] = {0.8f, 1.0f / 1.5f, 1.0f / 0.75f};

std::vector<amv::behavior::GeneratorOutput> AnimalPoses() {
    std::vector<amv::behavior::GeneratorOutput> outputs(kAnimals);
    for (auto& out : outputs) {
        out.Size(kBones, 0, 0, 0);
        for (size_t i = 0; i < kBones; ++i) {
            out.Pose()[i].translation = {0.01f * static_cast<float>(i), 0.2f, -0.1f};
        }
    }
    return outputs;
}

void ScaleNodeModify(benchmark::State& state) {
    std::vector<amv::behavior::GeneratorOutput> outputs = AnimalPoses();
    KRScaleModifier nodes[2];
    const Regions r;
    for (int k = 0; k < 2; ++k) {
        const float* f = k == 0 ? kGrow : kShrink;
        nodes[k].scale = f[0];
        nodes[k].headScale = f[1];
        nodes[k].earScale = f[2];
        nodes[k].headBoneStartIndex = r.headStart;
        nodes[k].headBoneEndIndex = r.headEnd;
        nodes[k].leftEarBoneStartIndex = r.leftStart;
        nodes[k].leftEarBoneEndIndex = r.leftEnd;
        nodes[k].rightEarBoneStartIndex = r.rightStart;
        nodes[k].rightEarBoneEndIndex = r.rightEnd;
    }
    amv::behavior::Context context;
    int flip = 0;
    for (auto _ : state) {
        for (auto& out : outputs) {
            nodes[flip].Modify(context, out);
        }
        flip ^= 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAnimals);
}
BENCHMARK(ScaleNodeModify);

// The floor: the same products written straight over the arrays, the regions' bounds read at
// run time as the node reads them.
void ScaleFloorDirect(benchmark::State& state) {
    std::vector<amv::behavior::GeneratorOutput> outputs = AnimalPoses();
    Regions r;
    benchmark::DoNotOptimize(r);
    int flip = 0;
    auto times = [](amv::anim::Vec3& v, float s) {
        v.x *= s;
        v.y *= s;
        v.z *= s;
    };
    for (auto _ : state) {
        const float* f = flip == 0 ? kGrow : kShrink;
        for (auto& out : outputs) {
            QsTransform* pose = out.Pose().data();
            times(pose[0].scale, f[0]);
            times(pose[r.headStart].scale, f[1]);
            times(pose[r.leftStart].scale, f[2]);
            times(pose[r.rightStart].scale, f[2]);
            for (size_t i = 0; i < kBones; ++i) {
                const auto b = static_cast<int16_t>(i);
                float factor = f[0];
                factor *= b > r.headStart && b <= r.headEnd ? f[1] : 1.0f;
                factor *= b > r.leftStart && b <= r.leftEnd ? f[2] : 1.0f;
                factor *= b > r.rightStart && b <= r.rightEnd ? f[2] : 1.0f;
                times(pose[i].translation, factor);
            }
        }
        flip ^= 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAnimals);
}
BENCHMARK(ScaleFloorDirect);

const amv::asset::KindRegistry& Kinds() {
    return amv::asset::KindRegistry::Shared();
}

Record MemberRow(const amv::asset::Object& o) {
    for (const auto& field : o.kind->fields) {
        if (field.name == "members") {
            return amv::asset::MakeRecord(field.fields);
        }
    }
    return {};
}

// A node of a class with one number member and one member naming the next node.
uint32_t AddNode(amv::asset::AssetFile& file, const std::string& cls, const std::string& name,
                 const std::string& number, float value, const std::string& link, uint32_t next) {
    amv::asset::Object o = amv::asset::MakeObject(Kinds(), amv::asset::kGraphNodeKind);
    o.payload.Set("class", cls);
    o.payload.Set("name", name);
    std::vector<Record> rows;
    Record n = MemberRow(o);
    n.Set("name", number);
    n.Set("numbers", std::vector<float>{value});
    rows.push_back(n);
    if (next != amv::asset::kNoRef) {
        Record l = MemberRow(o);
        l.Set("name", link);
        l.Set("objects", std::vector<uint32_t>{next});
        rows.push_back(l);
    }
    o.payload.Set("members", std::move(rows));
    file.objects.push_back(std::move(o));
    return static_cast<uint32_t>(file.objects.size() - 1);
}

uint32_t AddGraph(amv::asset::AssetFile& file, uint32_t root) {
    amv::asset::Object o = amv::asset::MakeObject(Kinds(), amv::asset::kGraphKind);
    o.payload.Set("name", std::string("Chain"));
    o.payload.Set("root", root);
    file.objects.push_back(std::move(o));
    return static_cast<uint32_t>(file.objects.size() - 1);
}

// 200 of the game's generators, each playing the next, over the five classes in turn.
uint32_t OwnChain(amv::asset::AssetFile& file) {
    const struct {
        const char* cls;
        const char* number;
        const char* link;
    } kinds[] = {{"KRPickBestGenerator", "maxErrDist", "generators"},
                 {"KRAlignGenerator", "acceptableErr", "generator"},
                 {"KRSampleGenerator", "acceptableErr", "generator"},
                 {"KRSampleGenerator2", "numSamples", "generator"},
                 {"KRSamplePositionGenerator", "outOfRangeEpsilon", "generator"}};
    uint32_t next = amv::asset::kNoRef;
    for (uint32_t i = 0; i < kGraphNodes; ++i) {
        const auto& k = kinds[i % 5];
        AMV_NAME_CONCAT_BEGIN
        next = AddNode(file, k.cls, "n" + std::to_string(i), k.number, 8.0f, k.link, next);
        AMV_NAME_CONCAT_END
    }
    return AddGraph(file, next);
}

// 200 of the runtime's: blenders and their children in turn, each child playing the next
// blender.
uint32_t RuntimeChain(amv::asset::AssetFile& file) {
    uint32_t next = amv::asset::kNoRef;
    for (uint32_t i = 0; i < kGraphNodes / 2; ++i) {
        AMV_NAME_CONCAT_BEGIN
        const uint32_t child = AddNode(file, "BlenderChild", "c" + std::to_string(i), "weight",
                                       0.5f, "generator", next);
        next = AddNode(file, "Blender", "b" + std::to_string(i), "blendParameter", 0.5f, "children",
                       child);
        AMV_NAME_CONCAT_END
    }
    return AddGraph(file, next);
}

void ReadChain(benchmark::State& state, uint32_t (*build)(amv::asset::AssetFile&)) {
    RegisterGameNodeClasses(amv::behavior::ClassRegistry::Shared());
    amv::asset::AssetFile file;
    const uint32_t graph = build(file);
    std::string error;
    for (auto _ : state) {
        auto read = amv::behavior::ReadGraph(file, file.objects[graph], error);
        if (!read) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(read.Get());
    }
    state.SetItemsProcessed(state.iterations() * kGraphNodes);
}

void ReadGraphOwnClasses(benchmark::State& state) {
    ReadChain(state, OwnChain);
}
BENCHMARK(ReadGraphOwnClasses);

void ReadGraphRuntimeFloor(benchmark::State& state) {
    ReadChain(state, RuntimeChain);
}
BENCHMARK(ReadGraphRuntimeFloor);

} // namespace

BENCHMARK_MAIN();
