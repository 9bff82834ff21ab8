#pragma once

#include "render/lighting/LightRig.h"
#include "render/ral/RALTypes.h"
#include "render/system/IndexedObjectTable.h"
#include "render/system/ParamBlock.h"

#include <cstdint>
#include <vector>

class IRALDevice;
class SceneParameters;
struct Vector3;

// The stack of active light rigs. The top rig owns up to three device lights and fills the
// "LightRig" and "ShadowIntensity" parameters that shaders read.
class LightRigManager {
public:
    static constexpr uint32_t kMaxDeviceLights = 3;
    static constexpr size_t kBlockFloats = 16;

    LightRigManager(IRALDevice* device, ParamBlockIdAllocator* allocator,
                    SceneParameters* sceneParameters);
    virtual ~LightRigManager();
    LightRigManager(const LightRigManager&) = delete;
    LightRigManager& operator=(const LightRigManager&) = delete;

    // Names the block's parameters and registers it with the scene parameters.
    virtual void Init();
    virtual void OnDeviceLost() {}
    // After a reset every light is uploaded again.
    virtual void MarkLightsDirty();
    virtual void PushLightRig(LightRig* rig);
    virtual void PopLightRig();
    virtual LightRig* TopLightRig() const;
    // A new handle in the light table, or null when the device gives no light.
    virtual LightHandle* CreateLight(const Vector3& direction);
    virtual void ReleaseLight(LightHandle* handle);

    const float* GetLightRigBlock() const { return m_block.values; }
    ParamBlock* GetParamBlock() { return &m_block; }
    const IndexedObjectTable<LightHandle>& GetLightTable() const { return m_lights; }
    size_t GetStackDepth() const { return m_stack.size(); }

private:
    class Block final : public ParamBlock {
    public:
        Block(ParamBlockIdAllocator* allocator, LightRigManager& owner)
            : ParamBlock(allocator), m_owner(owner) {}
        void Update(const ParamBlockContext& context) override;

        float values[kBlockFloats] = {};

    private:
        LightRigManager& m_owner;
    };

    void DisableRigLights(LightRig* rig);
    void ApplyRig(LightRig* rig);
    void FillBlock(const LightRig* rig);

    Block m_block;
    std::vector<LightRig*> m_stack;
    IndexedObjectTable<LightHandle> m_lights{true};
    uint32_t m_maxDeviceLights = kMaxDeviceLights;
    RALColor m_savedAmbient;
    IRALDevice* m_device;
    SceneParameters* m_sceneParameters;
    bool m_registered = false;
};
