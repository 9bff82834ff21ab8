/*
 * Passes the states an effect applies on to the device, one call for one call, and hands the
 * device's result back unchanged. Effect::Sink picks it when no other sink is installed, so both
 * the states of a pass and those put back at End come through here. It neither stores nor reorders
 * anything: the order the device sees is the order the effect used.
 */
#include "platform/gpu/effects/DeviceStateSink.h"

#include "platform/gpu/Device.h"

namespace amv::gpu {

Result DeviceStateSink::SetTransform(uint32_t state, const Matrix& matrix) {
    return m_device->SetTransform(state, matrix);
}
Result DeviceStateSink::SetMaterial(const Material& material) {
    return m_device->SetMaterial(material);
}
Result DeviceStateSink::SetLight(uint32_t index, const Light& light) {
    return m_device->SetLight(index, light);
}
Result DeviceStateSink::LightEnable(uint32_t index, bool enable) {
    return m_device->LightEnable(index, enable);
}
Result DeviceStateSink::SetRenderState(uint32_t state, uint32_t value) {
    return m_device->SetRenderState(state, value);
}
// The sink takes no reference of its own. Null reaches the device too: an effect sends it for a
// texture state that names no parameter.
Result DeviceStateSink::SetTexture(uint32_t sampler, Resource* texture) {
    return m_device->SetTexture(sampler, texture);
}
Result DeviceStateSink::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    return m_device->SetTextureStageState(stage, type, value);
}
Result DeviceStateSink::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    return m_device->SetSamplerState(sampler, type, value);
}
// The device has neither patches nor flexible vertex formats; effects that set them draw as if
// they had not.
Result DeviceStateSink::SetNPatchMode(float) {
    return Result::Ok;
}
Result DeviceStateSink::SetFVF(uint32_t) {
    return Result::Ok;
}
// An effect sends null here when its state yields no program.
Result DeviceStateSink::SetVertexShader(ShaderProgram* program) {
    return m_device->SetVertexShader(program);
}
Result DeviceStateSink::SetPixelShader(ShaderProgram* program) {
    return m_device->SetPixelShader(program);
}
// The count is in registers of four, so values must hold count4 * 4 numbers; two registers need
// eight.
Result DeviceStateSink::SetVertexShaderConstantF(uint32_t start, const float* values,
                                                 uint32_t count4) {
    return m_device->SetVertexShaderConstantF(start, values, count4);
}
Result DeviceStateSink::SetVertexShaderConstantI(uint32_t start, const int32_t* values,
                                                 uint32_t count4) {
    return m_device->SetVertexShaderConstantI(start, values, count4);
}
// Unlike the float and integer setters, this one counts single values, one for each boolean
// register.
Result DeviceStateSink::SetVertexShaderConstantB(uint32_t start, const int32_t* values,
                                                 uint32_t count) {
    return m_device->SetVertexShaderConstantB(start, values, count);
}
Result DeviceStateSink::SetPixelShaderConstantF(uint32_t start, const float* values,
                                                uint32_t count4) {
    return m_device->SetPixelShaderConstantF(start, values, count4);
}
Result DeviceStateSink::SetPixelShaderConstantI(uint32_t start, const int32_t* values,
                                                uint32_t count4) {
    return m_device->SetPixelShaderConstantI(start, values, count4);
}
Result DeviceStateSink::SetPixelShaderConstantB(uint32_t start, const int32_t* values,
                                                uint32_t count) {
    return m_device->SetPixelShaderConstantB(start, values, count);
}

} // namespace amv::gpu
