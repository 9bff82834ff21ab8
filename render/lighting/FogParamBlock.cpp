/*
 * Supplies a constant fog value to effects as a parameter block. Init has to run before Update,
 * which writes to index 0, the name Init adds.
 */
#include "render/lighting/FogParamBlock.h"

namespace {

const float kFogValue[4] = {1.0f, 1.0f, 1.0f, 1.0f};

} // namespace

const float* GetFogValue() {
    return kFogValue;
}

FogParamBlock::FogParamBlock(IRALDevice* device, ParamBlockIdAllocator* allocator,
                             SceneParameters* sceneParameters)
    : ParamBlock(allocator), m_device(device), m_sceneParameters(sceneParameters) {}

FogParamBlock::~FogParamBlock() {
    if (m_registered && m_sceneParameters != nullptr) {
        m_sceneParameters->RemoveBlock(this);
    }
}

void FogParamBlock::Init() {
    if (GetParamNames().empty()) {
        AddParamName("FogParams");
    }
    // Both tests let Init run again without a second name or registration; a failed registration
    // is retried.
    if (!m_registered && m_sceneParameters != nullptr) {
        m_registered = m_sceneParameters->AddBlock(this);
    }
}

void FogParamBlock::Update(const ParamBlockContext& context) {
    WriteParam(context, 0, kFogValue, sizeof(kFogValue));
}
