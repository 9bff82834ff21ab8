// Reads the input as a particle-system file: every layer with its emitters, modifiers and
// renderer, then builds the template (handles numbered afresh) and clones a placed instance
// from it, whose handles must be the template's. The placed instance is then stepped by the
// manager for a few frames of a clock that never steps more than the game's longest frame;
// no layer may hold more particles than a layer can.
#include "core/util/FrameClock.h"
#include "core/xml/KRUXMLDocument.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleModifier.h"
#include "render/particles/ParticleServices.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 4;

// Steps by the game's longest frame.
class LongestFrameClock final : public FrameClock {
public:
    LongestFrameClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return kMaxDeltaSeconds; }
};

void Quiet(const char* /*text*/) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LongestFrameClock clock;
    static ParticleManager manager(&clock);
    SetParticleLimitReporter(&Quiet);
    const std::string text(reinterpret_cast<const char*>(data), size);
    KRUXMLDocument document;
    document.Parse(text.c_str());
    auto* definition = new ParticleSystemDef(u"fuzz.psys");
    definition->AddRef();
    definition->ReadDocument(document, nullptr);
    if (definition->GetLayers().size() > ParticleSystemInstance::kMaxLayers) {
        std::abort();
    }
    ParticleSystemInstance* source = definition->GetTemplate();
    KRIntrusivePointer<ParticleSystemInstance> placed = definition->CreateInstance();
    if (source != nullptr && placed) {
        if (placed->GetLayers().size() != source->GetLayers().size() ||
            placed->GetNextHandleValue() != source->GetNextHandleValue()) {
            std::abort();
        }
        for (size_t i = 0; i < source->GetLayers().size(); ++i) {
            if (placed->GetLayers()[i]->GetHandle() != source->GetLayers()[i]->GetHandle()) {
                std::abort();
            }
        }
        // The manual emitters emit once each, as a trigger from the game would make them.
        std::vector<ParticleEmitter*> emitters;
        placed->CollectEmitters(emitters);
        for (ParticleEmitter* emitter : emitters) {
            if (emitter->IsA(ManualEmitter::kTypeId)) {
                emitter->Trigger(nullptr);
            }
        }
        manager.AddInstance(placed.Get());
        for (int frame = 0; frame < kFrames && manager.GetInstanceCount() > 0; ++frame) {
            manager.Update();
            for (ParticleLayer* layer : placed->GetLayers()) {
                if (layer->GetParticleCount() > kMaxLayerParticles) {
                    std::abort();
                }
            }
        }
        manager.RemoveInstance(placed.Get());
    }
    placed.Reset();
    definition->Release();
    return 0;
}
