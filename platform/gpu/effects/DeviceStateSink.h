/*
 * Declares the adapter between an effect and a device: effects talk to the IEffectStateSink
 * interface alone, and this implementation answers it by forwarding to one device fixed at
 * construction.
 */
#pragma once

#include "platform/gpu/effects/EffectTypes.h"

namespace amv::gpu {

class Device;

// The sink an effect uses when nobody installed one: every state straight onto the device.
class DeviceStateSink final : public IEffectStateSink {
public:
    // The pointer is kept without a check and used by the forwarding setters, so it must not be
    // null; Effect builds a sink only when it has a device.
    explicit DeviceStateSink(Device* device) : m_device(device) {}
    ~DeviceStateSink() = default;

    Result SetTransform(uint32_t state, const Matrix& matrix) override;
    Result SetMaterial(const Material& material) override;
    Result SetLight(uint32_t index, const Light& light) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result SetRenderState(uint32_t state, uint32_t value) override;
    Result SetTexture(uint32_t sampler, Resource* texture) override;
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    Result SetNPatchMode(float segments) override;
    Result SetFVF(uint32_t fvf) override;
    Result SetVertexShader(ShaderProgram* program) override;
    Result SetPixelShader(ShaderProgram* program) override;
    Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count4) override;
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* values,
                                    uint32_t count4) override;
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count4) override;
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* values, uint32_t count4) override;
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) override;

private:
    // Borrowed: no reference is taken here or dropped in the destructor, so the device has to
    // outlive every call made through the sink.
    Device* m_device;
};

} // namespace amv::gpu
