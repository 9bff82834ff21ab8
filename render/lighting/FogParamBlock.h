#pragma once

#include "render/system/ParamBlock.h"

#include <vector>

class IRALDevice;
class SceneParameters;

// "FogParams" for the effects that want fog.
class FogParamBlock final : public ParamBlock {
public:
    FogParamBlock(IRALDevice* device, ParamBlockIdAllocator* allocator,
                  SceneParameters* sceneParameters);
    // Leaves the scene parameters.
    ~FogParamBlock() override;

    // Names the parameter and joins the scene parameters.
    void Init();
    void Update(const ParamBlockContext& context) override;
    IRALDevice* GetDevice() const { return m_device; }

private:
    IRALDevice* m_device;
    SceneParameters* m_sceneParameters;
    std::vector<void*> m_reserved;
    bool m_registered = false;
};

// The one fog value: (1, 1, 1, 1) from program start; nothing changes it.
const float* GetFogValue();
