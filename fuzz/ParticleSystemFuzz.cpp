// Reads the input as a particle-system file: every layer with its emitters, modifiers and
// renderer, then builds the template (handles numbered afresh) and clones a placed instance
// from it, whose handles must be the template's.
#include "core/xml/KRUXMLDocument.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleModifier.h"
#include "render/particles/ParticleSystem.h"
#include "render/particles/ParticleSystemDef.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ParticleManager manager(nullptr);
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
    }
    placed.Reset();
    definition->Release();
    return 0;
}
