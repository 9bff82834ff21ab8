/*
 * Keeps a stack of light rigs and lets the top one drive the device lights, the ambient colour and
 * a block of shader parameters. A push or pop first disables the lights of the old top, then
 * applies the new top, which also works out its ambient overflow and refills the block. Update
 * later hands that block to shaders. The stack holds plain pointers, so a rig has to stay alive
 * while it is on it, and the manager has to outlive rigs that return their handles through it.
 */
#include "render/lighting/LightRigManager.h"

#include "core/math/Vector3.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALLighting.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kOverflowShare = 0.33f;

float Clamp01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

LightHandle::~LightHandle() {
    delete light;
}

// The overflow is summed unclamped by ApplyRig and limited only here, so the result is current
// only after the rig has been applied. Alpha is passed through untouched.
RALColor LightRigData::GetAmbient() const {
    return {Clamp01(currentAmbient.r + m_ambientOverflow.r),
            Clamp01(currentAmbient.g + m_ambientOverflow.g),
            Clamp01(currentAmbient.b + m_ambientOverflow.b), currentAmbient.a};
}

// Light direction plays no part. With ambient red 0.2, diffuse red 0.5 and intensity 2 the sum is
// 1.2, which is clamped to 1.
RALColor LightRigData::GetSkyLight() const {
    if (lights.empty()) {
        return {1.0f, 1.0f, 1.0f, 1.0f};
    }
    const LightKey& key = lights.front().current;
    const RALColor ambient = GetAmbient();
    return {Clamp01(ambient.r + key.diffuse.r * key.intensity),
            Clamp01(ambient.g + key.diffuse.g * key.intensity),
            Clamp01(ambient.b + key.diffuse.b * key.intensity), 1.0f};
}

RALColor LightRigData::GetTimeOfDayShadow() const {
    // The index is -1 until a time of day is selected, so it is tested before the cast to an
    // unsigned type.
    if (currentTimeOfDay < 0 || static_cast<size_t>(currentTimeOfDay) >= timesOfDay.size()) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    return timesOfDay[static_cast<size_t>(currentTimeOfDay)].shadow;
}

// Handles made by the manager are also listed in its light table, so they go back through
// ReleaseLight, which clears that entry. Only a rig without a manager deletes them directly.
LightRigLights::~LightRigLights() {
    for (LightHandle* handle : m_handles) {
        if (m_manager != nullptr) {
            m_manager->ReleaseLight(handle);
        } else {
            delete handle;
        }
    }
}

bool LightRigLights::AddLightHandle() {
    if (m_manager == nullptr) {
        return false;
    }
    LightHandle* handle = m_manager->CreateLight(Vector3(0.0f, -1.0f, 0.0f));
    if (handle == nullptr) {
        return false;
    }
    m_handles.push_back(handle);
    return true;
}

LightRigManager::LightRigManager(IRALDevice* device, ParamBlockIdAllocator* allocator,
                                 SceneParameters* sceneParameters)
    : m_block(allocator, *this), m_device(device), m_sceneParameters(sceneParameters) {}

LightRigManager::~LightRigManager() {
    if (m_registered && m_sceneParameters != nullptr) {
        m_sceneParameters->RemoveBlock(&m_block);
    }
}

// Can be called again: names are added only to an empty block, and registration is tried again
// only while it has not succeeded. The order of the names fixes the parameter indices 0 and 1 that
// Update writes.
void LightRigManager::Init() {
    if (m_block.GetParamNames().empty()) {
        m_block.AddParamName("LightRig");
        m_block.AddParamName("ShadowIntensity");
    }
    if (!m_registered && m_sceneParameters != nullptr) {
        m_registered = m_sceneParameters->AddBlock(&m_block);
    }
}

void LightRigManager::MarkLightsDirty() {
    m_lights.ForEach([](LightHandle* handle) { handle->dirty = true; });
}

void LightRigManager::PushLightRig(LightRig* rig) {
    if (rig == nullptr) {
        return;
    }
    if (LightRig* top = TopLightRig()) {
        DisableRigLights(top);
    } else if (m_device != nullptr) {
        // The device's own ambient is saved only when the stack is empty, so nested pushes do not
        // overwrite it with a rig's colour. The last pop restores it.
        m_device->GetAmbient(&m_savedAmbient);
    }
    ApplyRig(rig);
    m_stack.push_back(rig);
    if (m_device != nullptr) {
        // Has to follow ApplyRig, which computes the overflow that GetAmbient adds.
        m_device->SetAmbient(rig->GetAmbient());
    }
}

void LightRigManager::PopLightRig() {
    LightRig* top = TopLightRig();
    if (top == nullptr) {
        return;
    }
    DisableRigLights(top);
    // Popped before the next lookup, so that TopLightRig returns the rig underneath.
    m_stack.pop_back();
    if (LightRig* next = TopLightRig()) {
        ApplyRig(next);
        if (m_device != nullptr) {
            m_device->SetAmbient(next->GetAmbient());
        }
    } else if (m_device != nullptr) {
        m_device->SetAmbient(m_savedAmbient);
    }
}

LightRig* LightRigManager::TopLightRig() const {
    return m_stack.empty() ? nullptr : m_stack.back();
}

LightHandle* LightRigManager::CreateLight(const Vector3& direction) {
    if (m_device == nullptr) {
        return nullptr;
    }
    IRALLight* made = m_device->CreateDirectionalLight(direction);
    // The cast gives null both for a missing light and for one of another type; in the second case
    // the object is deleted here so it does not leak.
    auto* light = dynamic_cast<RALDirectionalLight*>(made);
    if (light == nullptr) {
        delete made;
        return nullptr;
    }
    auto* handle = new LightHandle();
    handle->light = light;
    handle->index = m_lights.Add(handle);
    return handle;
}

void LightRigManager::ReleaseLight(LightHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    // The index alone is not enough: the entry must be this very handle, otherwise another light's
    // entry would be removed. A handle the table does not hold is deleted directly.
    if (m_lights.Get(handle->index) == handle) {
        m_lights.Remove(handle->index);
    } else {
        delete handle;
    }
}

void LightRigManager::DisableRigLights(LightRig* rig) {
    for (LightHandle* handle : rig->m_handles) {
        // Only handles marked by ApplyRig are switched off, and clearing the mark makes a second
        // call do nothing.
        if (handle->applied) {
            if (m_device != nullptr) {
                m_device->LightEnable(static_cast<uint32_t>(handle->index), false);
            }
            handle->applied = false;
        }
    }
}

void LightRigManager::ApplyRig(LightRig* rig) {
    const std::vector<LightHandle*>& handles = rig->m_handles;
    const size_t shown = std::min<size_t>(handles.size(), m_maxDeviceLights);
    for (size_t i = 0; i < shown; ++i) {
        LightHandle* handle = handles[i];
        const auto index = static_cast<uint32_t>(handle->index);
        if (handle->dirty && m_device != nullptr && handle->light != nullptr) {
            handle->light->Apply(index, m_device);
            // Cleared only after an upload, so without a device the handle stays dirty.
            handle->dirty = false;
        }
        handle->applied = true;
        if (m_device != nullptr) {
            m_device->LightEnable(index, handle->enabled);
        }
    }
    // The device has no room for the rest: they only brighten the ambient.
    rig->m_ambientOverflow = RALColor{0.0f, 0.0f, 0.0f, 0.0f};
    for (size_t i = shown; i < handles.size(); ++i) {
        const RALDirectionalLight* light = handles[i]->light;
        if (light == nullptr) {
            continue;
        }
        // A light with intensity 2 and red 0.5 has a share of 0.66 and adds 0.33 to the ambient
        // red. The sum restarts from zero on each call, so applying a rig repeatedly does not
        // brighten it.
        const float share = kOverflowShare * light->intensity;
        rig->m_ambientOverflow.r += share * light->color.r;
        rig->m_ambientOverflow.g += share * light->color.g;
        rig->m_ambientOverflow.b += share * light->color.b;
    }
    uint32_t slot = 0;
    for (LightHandle* handle : handles) {
        if (handle->applied && handle->light != nullptr && m_device != nullptr) {
            handle->light->Apply(slot++, m_device);
        }
    }
    // Comes last because the block includes the ambient with the overflow just computed.
    FillBlock(rig);
}

void LightRigManager::FillBlock(const LightRig* rig) {
    float* v = m_block.values;
    // Clears values left by the previous rig: v[3] is not written below and stays 0, and a rig
    // without lights leaves v[0] to v[11] at 0.
    std::memset(v, 0, sizeof(m_block.values));
    if (!rig->lights.empty()) {
        const LightKey& key = rig->lights.front().current;
        v[0] = key.direction[0];
        v[1] = key.direction[1];
        v[2] = key.direction[2];
        v[4] = key.diffuse.r * key.intensity;
        v[5] = key.diffuse.g * key.intensity;
        v[6] = key.diffuse.b * key.intensity;
        v[7] = key.intensity;
        v[8] = key.specular.r * key.intensity;
        v[9] = key.specular.g * key.intensity;
        v[10] = key.specular.b * key.intensity;
        v[11] = key.intensity;
    }
    const RALColor ambient = rig->GetAmbient();
    v[12] = ambient.r;
    v[13] = ambient.g;
    v[14] = ambient.b;
    v[15] = 1.0f;
}

void LightRigManager::Block::Update(const ParamBlockContext& context) {
    WriteParam(context, 0, values, sizeof(values));
    LightRig* top = m_owner.TopLightRig();
    // The shadow colour is read from the top rig at each update, whereas the values above date
    // from the last FillBlock.
    const RALColor shadow =
        top != nullptr ? top->GetTimeOfDayShadow() : RALColor{0.0f, 0.0f, 0.0f, 1.0f};
    const float shadowValues[4] = {shadow.r, shadow.g, shadow.b, shadow.a};
    WriteParam(context, 1, shadowValues, sizeof(shadowValues));
}
