/*
 * Turns the renderer's lights, fog, shadow map and screen blur into device calls. A light's Apply
 * builds a cleared device record with its colours, lets the light's own Fill add the fields of its
 * type, and sends the record to the device slot. Fog goes into the state cache as render states
 * instead. The shadow map and the blur each own a render target: Begin makes it current, the
 * caller draws, and End finishes it. Both report false from Begin when there is no target, so the
 * caller can leave the effect out.
 */
#include "render/ral/d3d/RALLightingD3D.h"

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/StateNumbers.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/ral/d3d/RALStateCache.h"

#include <cstring>
#include <limits>

namespace RS = amv::gpu::RenderState;

namespace {

// Alpha is scaled with the rest and nothing is clamped: a red of 0.5 at intensity 3 gives 1.5.
amv::gpu::ColorValue Scaled(const RALColor& color, float intensity) {
    return {color.r * intensity, color.g * intensity, color.b * intensity, color.a * intensity};
}

amv::gpu::Vec3 Vec(const float v[3]) {
    return {v[0], v[1], v[2]};
}

void Copy3(float out[3], const float in[3]) {
    std::memcpy(out, in, sizeof(float) * 3);
}

// Shared body of the three Apply methods. Each light passes itself twice, once as the source of
// colour and once as the filler for its type.
void ApplyRecord(const RALLight& light, const ID3DLightFiller& filler, uint32_t index,
                 IRALDevice* device) {
    // A device of another kind, or a null one, makes the cast give null, and the light is then
    // skipped without an error.
    auto* d3d = dynamic_cast<RALDeviceD3D*>(device);
    if (d3d == nullptr) {
        return;
    }
    amv::gpu::Light record;
    // Must come before Fill, because it clears the whole record; the other way round the type,
    // position and direction would be lost.
    FillLightColours(light, record);
    filler.Fill(record);
    d3d->SetLight(index, record);
}

// Render states are 32-bit integers, so a float travels as its bit pattern and not as a converted
// number: 1.0f becomes 0x3F800000, not 1. Copying the bytes avoids reading a float through an
// integer pointer.
uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

void FillLightColours(const RALLight& light, amv::gpu::Light& record) {
    record = amv::gpu::Light{};
    record.diffuse = Scaled(light.color, light.intensity);
    record.specular = Scaled(light.specular, light.intensity);
}

RALDirectionalLightD3D::RALDirectionalLightD3D(const float towards[3]) {
    Copy3(direction, towards);
}

void RALDirectionalLightD3D::Apply(uint32_t index, IRALDevice* device) {
    ApplyRecord(*this, *this, index, device);
}

// Only type and direction are set. Position, range and attenuation keep the values of the cleared
// record, as a directional light has no place or distance.
void RALDirectionalLightD3D::Fill(amv::gpu::Light& light) const {
    light.type = amv::gpu::LightType::Directional;
    light.direction = Vec(direction);
}

RALPointLightD3D::RALPointLightD3D(const float at[3], float attenuation0, float attenuation1,
                                   float attenuation2) {
    Copy3(position, at);
    attenuation[0] = attenuation0;
    attenuation[1] = attenuation1;
    attenuation[2] = attenuation2;
}

void RALPointLightD3D::Apply(uint32_t index, IRALDevice* device) {
    ApplyRecord(*this, *this, index, device);
}

void RALPointLightD3D::Fill(amv::gpu::Light& light) const {
    light.type = amv::gpu::LightType::Point;
    light.position = Vec(position);
    light.attenuation0 = attenuation[0];
    light.attenuation1 = attenuation[1];
    light.attenuation2 = attenuation[2];
    // The largest float means that range does not cut the light off; the three attenuation factors
    // alone decide how it fades.
    light.range = std::numeric_limits<float>::max();
}

RALSpotLightD3D::RALSpotLightD3D(const float at[3], const float towards[3], float attenuation0,
                                 float attenuation1, float attenuation2, float inner, float outer) {
    Copy3(position, at);
    Copy3(direction, towards);
    attenuation[0] = attenuation0;
    attenuation[1] = attenuation1;
    attenuation[2] = attenuation2;
    innerCone = inner;
    outerCone = outer;
}

void RALSpotLightD3D::Apply(uint32_t index, IRALDevice* device) {
    ApplyRecord(*this, *this, index, device);
}

void RALSpotLightD3D::Fill(amv::gpu::Light& light) const {
    light.type = amv::gpu::LightType::Spot;
    light.position = Vec(position);
    light.direction = Vec(direction);
    light.attenuation0 = attenuation[0];
    light.attenuation1 = attenuation[1];
    light.attenuation2 = attenuation[2];
    light.range = std::numeric_limits<float>::max();
    // An exponent of 1 gives an even fade from the inner cone (theta) to the outer one (phi). The
    // angles are passed on as they were given to the constructor, with no conversion.
    light.falloff = 1.0f;
    light.theta = innerCone;
    light.phi = outerCone;
}

// --- Fog

RALFogApplierD3D::RALFogApplierD3D(RALDeviceD3D* device)
    : m_device(device), m_cache(device->GetStateCache()) {}

void RALFogApplierD3D::Apply(bool enable, const RALFogDesc& fog) {
    // The cache is made when the device opens, which may be after this applier.
    m_cache = m_device->GetStateCache();
    // Without a cache there is nowhere to put the states, so this call has no effect and the
    // caller has to apply the fog again later.
    if (m_cache == nullptr) {
        return;
    }
    // An empty or reversed range turns fog off even when it was asked for: start 50 and end 50
    // count as off.
    const bool on = enable && fog.start < fog.end;
    // Writes both the default and the current value, so that going back to the defaults keeps the
    // fog chosen here.
    auto setDefault = [this](uint32_t state, uint32_t value) {
        m_cache->SetRenderStateDefault(state, value);
        m_cache->SetRenderState(state, value);
    };
    setDefault(RS::FogEnable, on ? 1u : 0u);
    setDefault(RS::RangeFogEnable, fog.rangeFog ? 1u : 0u);
    // With fog off, start is put one unit before end, so the pair stays in order whatever the
    // description held: end 100 gives start 99.
    const float start = on ? fog.start : fog.end - 1.0f;
    // Start and end are floats and go in as bits. Density is already an integer and is passed on
    // untouched, so the caller must supply it in the form the state expects.
    const uint32_t values[4][2] = {{RS::FogColor, ToD3DColor(fog.color)},
                                   {RS::FogDensity, fog.density},
                                   {RS::FogStart, FloatBits(start)},
                                   {RS::FogEnd, FloatBits(fog.end)}};
    for (const auto& value : values) {
        m_cache->SetRenderState(value[0], value[1]);
    }
    for (const auto& value : values) {
        m_cache->SetRenderStateDefault(value[0], value[1]);
    }
    setDefault(RS::FogTableMode, fog.tableMode);
}

// --- Shadow map

bool RALShadowMapD3D::CreateTarget(RALDeviceD3D* device) {
    // The old target is dropped before a new one is tried, so the two do not take up memory
    // together, and a failure leaves no stale target behind.
    m_target.reset();
    m_size = 0;
    if (device == nullptr) {
        return false;
    }
    // Size comes before precision: 4096 in 16 bits is tried ahead of 2048 in 32 bits.
    const struct {
        uint32_t size;
        RALFormat format;
    } tries[] = {{4096, RALFormat::R32F},
                 {4096, RALFormat::R16F},
                 {2048, RALFormat::R32F},
                 {2048, RALFormat::R16F}};
    auto target = std::make_unique<RALRenderTargetD3D>(device);
    for (const auto& attempt : tries) {
        RALTextureDesc desc;
        desc.width = attempt.size;
        desc.height = attempt.size;
        desc.levels = 0;
        desc.format = attempt.format;
        desc.dynamic = true;
        if (target->Create(device, desc)) {
            m_size = static_cast<int32_t>(attempt.size);
            // Kept only on success, so m_desc describes the target that was really made. After a
            // failure it still has its earlier values; m_size and the null target tell that there
            // is none.
            m_desc = desc;
            m_target = std::move(target);
            return true;
        }
    }
    return false;
}

bool RALShadowMapD3D::Begin() {
    if (m_target == nullptr) {
        return false;
    }
    bool wantsDepth = true;
    return m_target->BeginRenderTarget(m_desc, wantsDepth);
}

void RALShadowMapD3D::End() {
    if (m_target != nullptr) {
        m_target->EndRenderTarget();
    }
}

void RALShadowMapD3D::OnDeviceLostOrReset(IRALDevice* device, bool lost) {
    if (lost) {
        m_target.reset();
        m_size = 0;
        return;
    }
    // After a reset the target is made afresh and may come out smaller or not at all. The result
    // is not passed on, so read GetSize again.
    CreateTarget(dynamic_cast<RALDeviceD3D*>(device));
}

// --- Screen blur

RALScreenBlurD3D::RALScreenBlurD3D(RALDeviceD3D* device) : m_device(device), m_target(&m_desc) {
    const amv::gpu::SwapSettings& present = device->GetPresentParameters();
    m_desc.width = present.width;
    m_desc.height = present.height;
    m_desc.levels = 0;
    m_desc.format = RALFormat::A8R8G8B8;
    m_target.CreateNow(device);
}

bool RALScreenBlurD3D::Begin() {
    IRALTexture* target = m_target.GetRenderTarget();
    if (target == nullptr) {
        return false;
    }
    bool wantsDepth = m_wantsDepth;
    if (!target->BeginRenderTarget(m_desc, wantsDepth)) {
        // The frame's own target is still current: it is drawn normally, so it keeps its clear.
        return false;
    }
    // Cleared only once the target is current, to opaque black and depth 1; any earlier and the
    // clear would hit the frame's own target.
    m_device->Clear(true, true, false, RALColor{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    return true;
}

// Does not look at whether Begin succeeded, so call it only after a Begin that returned true.
bool RALScreenBlurD3D::End() {
    IRALTexture* target = m_target.GetRenderTarget();
    return target != nullptr && target->EndRenderTarget();
}
