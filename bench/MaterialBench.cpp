// Binding three scene blocks into 5,000 materials and committing them to their effect, beside
// copying the same bytes (the floor: every value has to be moved once).
#include "../tests/render/materials/FakeEffect.h"

#include "render/scene/EffectInstance.h"
#include "render/scene/RenderMaterial.h"
#include "render/system/ParamBlock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times the two steps a material goes through before drawing, taking values from shared parameter
// blocks and committing them to its effect, each against a plain memory copy. One scene, built on
// first use, serves all the cases: a fake effect, the materials that share it, and blocks whose
// parameter names match the effect's. The floors use the scene's two byte arrays, where each item
// owns a stretch as long as the effect's defaults. Because the scene is shared, what one case
// binds is still there when a later one runs.
constexpr size_t kItems = 5000;
constexpr size_t kBlocks = 3;
constexpr size_t kParamsPerBlock = 3;
// Four floats. It has to agree with the size of the array the block writes, as the effect's
// parameters are registered with this size.
constexpr uint32_t kValueBytes = 16;

class ConstantBlock final : public ParamBlock {
public:
    ConstantBlock(ParamBlockIdAllocator* ids, size_t index) : ParamBlock(ids) {
        for (size_t i = 0; i < kParamsPerBlock; ++i) {
            // Has to produce the names the scene registers on the effect, such as "Block1Value2".
            // Names are added in the order of i, and Update writes by the same index.
            AddParamName(("Block" + std::to_string(index) + "Value" + std::to_string(i)).c_str());
        }
        for (size_t i = 0; i < 4; ++i) {
            // Gives each block different values: block 0 holds 0, 1, 2, 3 and block 2 holds 2, 3,
            // 4, 5.
            m_value[i] = static_cast<float>(index + i);
        }
    }
    void Update(const ParamBlockContext& context) override {
        for (size_t i = 0; i < kParamsPerBlock; ++i) {
            WriteParam(context, i, m_value, sizeof(m_value));
        }
    }

private:
    float m_value[4];
};

struct Scene {
    Scene() {
        auto* fake = new FakeEffect();
        for (size_t b = 0; b < kBlocks; ++b) {
            for (size_t i = 0; i < kParamsPerBlock; ++i) {
                const std::string name = "Block" + std::to_string(b) + "Value" + std::to_string(i);
                fake->AddParam(name.c_str(), kValueBytes);
            }
        }
        // These two values and the textures below belong to no block, so binding has parameters in
        // the effect that it does not fill.
        fake->AddParam("World", 64);
        fake->AddParam("Tint", 16);
        fake->AddTexture("DiffuseMap");
        fake->AddTexture("DetailMap");
        effect = KRIntrusivePointer<EffectInstance>(
            new EffectInstance(UnicodeStringToken(u"effects/bench.fx"), nullptr));
        effect->AdoptEffect(fake);
        const char source[] = "bench";
        // The size passed includes the terminating zero, so it is 6 for "bench".
        effect->Load(nullptr, source, sizeof source, 2, nullptr);
        for (size_t i = 0; i < kItems; ++i) {
            KRIntrusivePointer<RenderMaterial> material(
                new RenderMaterial(UnicodeStringToken(u"m"), nullptr, nullptr));
            // All 5,000 materials are separate objects that share this one effect.
            material->SetEffect(effect.Get());
            materials.push_back(material);
        }
        for (size_t b = 0; b < kBlocks; ++b) {
            blocks.push_back(std::make_unique<ConstantBlock>(&ids, b));
            // The set is given a plain pointer; the unique_ptr in blocks remains the owner.
            set.Add(blocks.back().get());
        }
        // Read after the load and used as the stride of the floor arrays. The values registered
        // above add up to 144 + 64 + 16 = 224 bytes, of which the binding floor writes the first
        // 144.
        blockBytes = effect->GetDefaults().size();
        floorSource.assign(kItems * blockBytes, 1);
        floorTarget.assign(kItems * blockBytes, 0);
    }

    // Members are destroyed in reverse order, so the set goes before the blocks it points to, and
    // the blocks before the allocator they were built with.
    ParamBlockIdAllocator ids;
    KRIntrusivePointer<EffectInstance> effect;
    std::vector<KRIntrusivePointer<RenderMaterial>> materials;
    std::vector<std::unique_ptr<ConstantBlock>> blocks;
    ParamBlockSet set;
    size_t blockBytes = 0;
    std::vector<uint8_t> floorSource;
    std::vector<uint8_t> floorTarget;
};

// Each case calls this ahead of its loop, so building the scene is not timed.
Scene& GetScene() {
    static Scene scene;
    return scene;
}

void BM_BindBlocks(benchmark::State& state) {
    Scene& scene = GetScene();
    for (auto _ : state) {
        for (auto& material : scene.materials) {
            benchmark::DoNotOptimize(material->BindBlocks(scene.set, nullptr));
        }
    }
    // An item is one material, so the rate covers binding all nine values.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_BindBlocks);

// The floor of binding: the nine 16-byte values of each item copied into its block.
void BM_BindBlocksCopyFloor(benchmark::State& state) {
    Scene& scene = GetScene();
    const float value[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        for (size_t item = 0; item < kItems; ++item) {
            uint8_t* target = scene.floorTarget.data() + item * scene.blockBytes;
            for (size_t v = 0; v < kBlocks * kParamsPerBlock; ++v) {
                // Values lie back to back: the first fills bytes 0 to 15 and the ninth bytes 128
                // to 143.
                std::memcpy(target + v * kValueBytes, value, kValueBytes);
            }
            benchmark::DoNotOptimize(target);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_BindBlocksCopyFloor);

// Cases run in the order they are registered, so in a full run the materials have been bound by
// now. Run alone through a filter, this case commits materials that nothing has bound.
void BM_ApplyMaterial(benchmark::State& state) {
    Scene& scene = GetScene();
    for (auto _ : state) {
        for (auto& material : scene.materials) {
            material->Commit();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_ApplyMaterial);

// The floor of committing: each item's whole block copied once.
void BM_ApplyMaterialCopyFloor(benchmark::State& state) {
    Scene& scene = GetScene();
    for (auto _ : state) {
        for (size_t item = 0; item < kItems; ++item) {
            // Source and target are separate arrays with the same stride, so the ranges do not
            // overlap, as memcpy requires.
            std::memcpy(scene.floorTarget.data() + item * scene.blockBytes,
                        scene.floorSource.data() + item * scene.blockBytes, scene.blockBytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_ApplyMaterialCopyFloor);

} // namespace

BENCHMARK_MAIN();
