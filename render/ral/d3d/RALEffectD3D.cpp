/*
 * Wraps a native effect: it compiles the source, picks a technique by quality, exposes parameters
 * by semantic and runs the passes. Create fills the quality table that SelectTechnique searches,
 * and BuildParameterInfos lays the value parameters out in one block. Which parameters count as
 * used depends on the chosen technique, so UpdateUsed belongs after SelectTechnique and before
 * values are applied. While an effect runs, its states flow through RALEffectStateManagerD3D to
 * the device or its state cache; while it compiles, its includes come from the resource database
 * through RALEffectIncMgrD3D. Handles stored in the infos and tables belong to one native effect
 * and mean nothing to the next.
 */
#include "render/ral/d3d/RALEffectD3D.h"

#include "core/strings/KRStaticString.h"
#include "core/strings/KRUnicodeString.h"
#include "platform/gpu/effects/Effect.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/ral/d3d/RALStateCache.h"
#include "render/ral/d3d/RALTextureD3D.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/RALEffectIncludeD3D.h"
#include "resources/database/ResourceDatabase.h"

#include <algorithm>
#include <string>

using amv::gpu::Effect;
using amv::gpu::EffectHandle;
using amv::gpu::kNoHandle;
using amv::gpu::ParameterDesc;
using amv::gpu::ParameterType;
using amv::gpu::Result;

// Upper-cases a copy before making the token, so "DiffuseMap" and "DIFFUSEMAP" give the same one.
// FindParam and FindTexture compare tokens as they are, so names to look up should be built here
// too.
StringToken MakeParamName(const char* name) {
    KRStaticString<128> upper(name);
    upper.ToUpper();
    return StringToken(static_cast<const KRString&>(upper));
}

StringToken MakeParamNameFromString(const KRString& name) {
    return MakeParamName(name.CStr());
}

// --- State manager

Result RALEffectStateManagerD3D::SetTransform(uint32_t state, const amv::gpu::Matrix& matrix) {
    // The device call returns nothing, so a transform that is skipped while the device is lost
    // still reports Ok to the effect.
    m_device->SetTransform(state, matrix);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetMaterial(const amv::gpu::Material& material) {
    m_device->SetMaterial(&material);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetLight(uint32_t index, const amv::gpu::Light& light) {
    m_device->SetLight(index, light);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::LightEnable(uint32_t index, bool enable) {
    m_device->LightEnable(index, enable);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetRenderState(uint32_t state, uint32_t value) {
    // Goes to the state cache and not to the device. With no cache the state is dropped and the
    // effect is still told Ok; the stage and sampler setters below behave the same.
    if (RALStateCache* cache = m_device->GetStateCache()) {
        cache->SetRenderState(state, value);
    }
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetTexture(uint32_t sampler, amv::gpu::Resource* texture) {
    m_device->SetNativeTexture(sampler, texture);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetTextureStageState(uint32_t stage, uint32_t type,
                                                      uint32_t value) {
    if (RALStateCache* cache = m_device->GetStateCache()) {
        cache->SetTextureStageState(stage, type, value);
    }
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    if (RALStateCache* cache = m_device->GetStateCache()) {
        cache->SetSamplerState(sampler, type, value);
    }
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetVertexShader(amv::gpu::ShaderProgram* program) {
    // Shader programs and their constants bypass the state cache and go straight to the device.
    m_device->SetVertexShader(program);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetPixelShader(amv::gpu::ShaderProgram* program) {
    m_device->SetPixelShader(program);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetVertexShaderConstantF(uint32_t start, const float* values,
                                                          uint32_t count4) {
    m_device->SetVertexShaderConstantF(start, values, count4);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetVertexShaderConstantI(uint32_t start, const int32_t* values,
                                                          uint32_t count4) {
    m_device->SetVertexShaderConstantI(start, values, count4);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetVertexShaderConstantB(uint32_t start, const int32_t* values,
                                                          uint32_t count) {
    m_device->SetVertexShaderConstantB(start, values, count);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetPixelShaderConstantF(uint32_t start, const float* values,
                                                         uint32_t count4) {
    m_device->SetPixelShaderConstantF(start, values, count4);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetPixelShaderConstantI(uint32_t start, const int32_t* values,
                                                         uint32_t count4) {
    m_device->SetPixelShaderConstantI(start, values, count4);
    return Result::Ok;
}

Result RALEffectStateManagerD3D::SetPixelShaderConstantB(uint32_t start, const int32_t* values,
                                                         uint32_t count) {
    m_device->SetPixelShaderConstantB(start, values, count);
    return Result::Ok;
}

// --- Includes

RALEffectIncMgrD3D::RALEffectIncMgrD3D(ResourceDatabase* database) : m_database(database) {
    // Without a database the object still works as a handler, but Open answers NotFound. The
    // loader has to be registered before the first Open, which looks files up by this resource
    // type.
    if (m_database != nullptr) {
        m_database->RegisterLoader(RALEffectIncludeD3D::kResourceType,
                                   new RALEffectIncludeLoaderD3D,
                                   new KRUTemplatedResourceFactory<RALEffectIncludeD3D>);
    }
}

// Handles still in m_open, from opens that were not closed, are dropped with the member.
RALEffectIncMgrD3D::~RALEffectIncMgrD3D() = default;

// The include kind and the parent's data are ignored, so names resolve from effects/ and not from
// the including file: "common.fx" named inside "lib/a.fx" means "effects/common.fx".
Result RALEffectIncMgrD3D::Open(amv::gpu::IncludeKind /*kind*/, const char* fileName,
                                const void* /*parentData*/, const void** data, uint32_t* bytes) {
    // The null name must be caught here, since adding a null pointer to a std::string below is
    // undefined.
    if (m_database == nullptr || fileName == nullptr) {
        return Result::NotFound;
    }
    KRUnicodeString path;
    path.AssignNarrow((std::string("effects/") + fileName).c_str());
    ResourceHandle handle;
    m_database->Lookup(handle, UnicodeStringToken(path), true, RALEffectIncludeD3D::kResourceType,
                       nullptr);
    // An empty handle and a resource of another type both end as null, so both are reported as
    // NotFound.
    auto* include = handle ? dynamic_cast<RALEffectIncludeD3D*>(handle.AsResource()) : nullptr;
    if (include == nullptr) {
        return Result::NotFound;
    }
    *data = include->GetData();
    *bytes = include->GetSize();
    // The handle is stored beside the data pointer to hold the resource until Close. If it died at
    // the end of this function, the bytes just given to the compiler could be freed while still
    // being read.
    m_open.emplace_back(*data, std::move(handle));
    return Result::Ok;
}

Result RALEffectIncMgrD3D::Close(const void* data) {
    // The latest open of these bytes: nested opens of one file close innermost first.
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        if (it->first == data) {
            // A reverse iterator's base() is one past its element, so the next one's base() is the
            // element itself: with entries A and B and it at B, it.base() is the end and
            // std::next(it).base() is B. The erase invalidates it, hence the break.
            m_open.erase(std::next(it).base());
            break;
        }
    }
    // A pointer that was not opened here changes nothing and still gives Ok.
    return Result::Ok;
}

// --- Parameter infos

namespace {

// The cast is unchecked, so the effect passed in must really be a RALEffectD3D. A null effect
// gives a null result.
Effect* NativeOf(IRALEffect* effect) {
    auto* d3d = static_cast<RALEffectD3D*>(effect);
    return d3d != nullptr ? d3d->GetNative() : nullptr;
}

} // namespace

void RALEffectParamInfoD3D::Apply(IRALEffect* effect, const void* data) {
    Effect* native = NativeOf(effect);
    // Parameters the current technique does not use are skipped. Otherwise data must hold at least
    // size bytes, since no length is passed in.
    if (used && native != nullptr) {
        native->SetValue(handle, data, size);
    }
}

// Expects the start of the whole block, not the address of this value; offset is added here.
void RALEffectParamInfoD3D::ApplyFromBlock(IRALEffect* effect, const uint8_t* block) {
    Effect* native = NativeOf(effect);
    if (used && native != nullptr) {
        native->SetValue(handle, block + offset, size);
    }
}

// Unlike the two writers above, this ignores used, so the block also receives values the current
// technique does not need.
void RALEffectParamInfoD3D::ReadToBlock(IRALEffect* effect, uint8_t* block) {
    if (Effect* native = NativeOf(effect)) {
        native->GetValue(handle, block + offset, size);
    }
}

// The answer holds for the technique selected now, so it has to be asked again after
// SelectTechnique changes it.
void RALEffectParamInfoD3D::UpdateUsed(IRALEffect* effect) {
    auto* d3d = static_cast<RALEffectD3D*>(effect);
    used = d3d != nullptr && d3d->GetNative() != nullptr &&
           d3d->GetNative()->IsParameterUsed(handle, d3d->GetCurrentTechnique());
}

void RALEffectTextureInfoD3D::UpdateUsed(IRALEffect* effect) {
    auto* d3d = static_cast<RALEffectD3D*>(effect);
    used = d3d != nullptr && d3d->GetNative() != nullptr &&
           d3d->GetNative()->IsParameterUsed(handle, d3d->GetCurrentTechnique());
}

// Works on the owner given at construction and does not look at used. A null texture, or one that
// is not an IRALTextureD3D, sets a null resource, which counts as success if the effect accepts
// it.
bool RALEffectTextureInfoD3D::SetTexture(IRALTexture* texture) {
    Effect* native = m_owner->GetNative();
    if (native == nullptr) {
        return false;
    }
    amv::gpu::Resource* resource = nullptr;
    if (texture != nullptr) {
        auto* d3d = dynamic_cast<IRALTextureD3D*>(texture);
        resource = d3d != nullptr ? d3d->GetNative() : nullptr;
    }
    return native->SetTexture(handle, resource) == Result::Ok;
}

// --- Effect

RALEffectD3D::RALEffectD3D(RALDeviceD3D* device)
    : m_device(device), m_translationFile(u"Effects/ParamTrans.trn") {}

RALEffectD3D::~RALEffectD3D() {
    // Owners release first; an effect they forgot still goes with its wrapper.
    Release();
    // Release leaves the texture infos in place, so they are dropped here, while the owner they
    // point back to still exists.
    m_textures.clear();
}

// Drops what was derived from the native effect's handles. The texture infos are kept as objects
// for BuildParameterInfos to refill; until then their handles are those of the old effect.
void RALEffectD3D::Forget() {
    m_technique = kNoHandle;
    m_qualities.clear();
    m_validations.clear();
    m_params.clear();
}

// Only the native effect is told. The technique, tables and infos here stay as they are through a
// loss and a reset.
void RALEffectD3D::OnLostDevice() {
    if (m_effect != nullptr) {
        m_effect->OnLostDevice();
    }
}

void RALEffectD3D::OnResetDevice() {
    if (m_effect != nullptr) {
        m_effect->OnResetDevice();
    }
}

// The old effect goes first, so a failed call leaves the wrapper empty instead of holding the
// previous effect. Missing input returns false with no error text; a failed compile keeps the
// compiler's text in m_compileErrors.
bool RALEffectD3D::Create(const RALEffectSource& source) {
    Release();
    m_compileErrors.clear();
    if (m_device == nullptr || m_device->GetNativeDevice() == nullptr || source.bytes == nullptr) {
        return false;
    }
    // The null pair ends the list, which carries no count. The options store a pointer to this
    // array, so it must live until Effect::Create returns.
    const amv::gpu::EffectMacro macros[] = {{"KRR", "1"}, {nullptr, nullptr}};
    amv::gpu::EffectCreateOptions options;
    options.macros = macros;
    options.include = m_device->GetEffectIncludeHandler();
    options.registry = &amv::gpu::ShadingProgramRegistry::Get();
    Effect* effect = nullptr;
    std::string errors;
    if (Effect::Create(m_device->GetNativeDevice(), source.bytes, source.size, options, &effect,
                       &errors) != Result::Ok ||
        effect == nullptr) {
        // An effect can be handed back even with a failing result, and it would leak without this
        // release.
        if (effect != nullptr) {
            effect->Release();
        }
        m_compileErrors = std::move(errors);
        return false;
    }
    m_effect = effect;
    // Has to be in place before validation or a pass sets states, so that those reach the device
    // and its cache by way of the manager.
    m_effect->SetStateSink(m_device->GetEffectStateManager());

    amv::gpu::EffectDesc desc;
    m_effect->GetDesc(desc);
    // Builds a table of quality and technique, sorted by rising quality. A technique without a
    // readable Quality counts as 0, and a later one replaces an earlier one of equal quality.
    // Techniques t0 to t3 with qualities 2, none, 1 and 2 give (0, t1), (1, t2), (2, t3).
    for (uint32_t i = 0; i < desc.techniques; ++i) {
        const EffectHandle technique = m_effect->GetTechnique(i);
        float quality = 0.0f;
        const EffectHandle annotation = m_effect->GetAnnotationByName(technique, "Quality");
        if (annotation == kNoHandle || m_effect->GetFloat(annotation, quality) != Result::Ok) {
            quality = 0.0f;
        }
        auto same = std::find_if(m_qualities.begin(), m_qualities.end(),
                                 [quality](const auto& entry) { return entry.first == quality; });
        if (same != m_qualities.end()) {
            same->second = technique;
        } else {
            m_qualities.emplace_back(quality, technique);
            // SelectTechnique walks this table from the back and takes the first valid entry, so
            // the order is what makes it find the best one.
            std::stable_sort(m_qualities.begin(), m_qualities.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
    }

    const EffectHandle translator =
        m_effect->GetParameterBySemantic(kNoHandle, "TranslatorIdentifier");
    // The effect can name its own translation file through this annotation. A missing or empty
    // name leaves m_translationFile as it was.
    if (translator != kNoHandle) {
        const EffectHandle fileName = m_effect->GetAnnotationByName(translator, "filename");
        const char* text = nullptr;
        if (fileName != kNoHandle && m_effect->GetString(fileName, &text) == Result::Ok &&
            text != nullptr && *text != 0) {
            KRUnicodeString wide;
            wide.AssignNarrow(text);
            m_translationFile = UnicodeStringToken(wide);
        }
    }
    return true;
}

// Can be called repeatedly: the pointer is nulled, so a second call just clears tables that are
// already empty. Create and the destructor rely on this.
void RALEffectD3D::Release() {
    if (m_effect != nullptr) {
        m_effect->Release();
        m_effect = nullptr;
    }
    Forget();
}

// Uses m_effect untested. IsQualityValid gets here only with an entry from m_qualities, which
// Create fills for a live effect and Release empties.
bool RALEffectD3D::ValidateTechnique(EffectHandle technique) {
    return m_effect->ValidateTechnique(technique) == Result::Ok;
}

// Remembers each answer per quality, so a technique is validated once for the life of the effect.
// The state cache is reset on every call, even when the answer is already known.
bool RALEffectD3D::IsQualityValid(float quality) {
    // Validation may set states; whatever it leaves must not reach the next draw.
    if (RALStateCache* cache = m_device->GetStateCache()) {
        cache->Reset();
    }
    // The lower bound serves twice: as the lookup, and on a miss as the place where the new answer
    // is inserted, which keeps m_validations sorted for the next search.
    auto cached = std::lower_bound(m_validations.begin(), m_validations.end(), quality,
                                   [](const auto& entry, float q) { return entry.first < q; });
    if (cached != m_validations.end() && cached->first == quality) {
        return cached->second;
    }
    auto entry = std::find_if(m_qualities.begin(), m_qualities.end(),
                              [quality](const auto& e) { return e.first == quality; });
    // A quality with no technique is simply invalid, and that answer is not stored.
    if (entry == m_qualities.end()) {
        return false;
    }
    const bool valid = ValidateTechnique(entry->second);
    m_validations.insert(cached, {quality, valid});
    return valid;
}

// Picks the highest valid quality below qualityLevel + 1, so fractions belong to the level beneath
// them. With level 1 and qualities 0, 1, 1.5 and 2, the ceiling is 2: 2 is passed over, 1.5 is
// tried first, then 1, then 0. If none is valid, the earlier technique stays set and the result is
// false.
bool RALEffectD3D::SelectTechnique(int32_t qualityLevel, bool* noRender) {
    bool dummy = false;
    bool& skip = noRender != nullptr ? *noRender : dummy;
    // Set before the first early return, so a caller that looks only at noRender does not draw
    // after a failure.
    skip = true;
    if (m_effect == nullptr) {
        return false;
    }
    const float ceiling = static_cast<float>(qualityLevel) + 1.0f;
    EffectHandle chosen = kNoHandle;
    for (auto it = m_qualities.rbegin(); it != m_qualities.rend(); ++it) {
        if (it->first >= ceiling) {
            continue;
        }
        if (IsQualityValid(it->first)) {
            chosen = it->second;
            break;
        }
    }
    if (chosen == kNoHandle) {
        return false;
    }
    // Forget resets m_technique to kNoHandle, so the first choice after Create does reach the
    // native effect; repeats of the same choice do not.
    if (chosen != m_technique) {
        m_effect->SetTechnique(chosen);
        m_technique = chosen;
    }
    bool flag = false;
    // A technique marked NoRender still counts as selected: the result is true and noRender tells
    // the caller to skip the draw. Without a readable annotation the technique draws.
    const EffectHandle annotation = m_effect->GetAnnotationByName(chosen, "NoRender");
    if (annotation == kNoHandle || m_effect->GetBool(annotation, flag) != Result::Ok) {
        flag = false;
    }
    skip = flag;
    return true;
}

// Makes one pass to count textures and a second to fill the infos. Value infos are rebuilt, so
// pointers from FindParam or GetParam go stale here, while texture infos that still fit the new
// count are reused in place.
void RALEffectD3D::BuildParameterInfos() {
    m_params.clear();
    if (m_effect == nullptr) {
        m_textures.clear();
        return;
    }
    enum class Kind { None, Texture, Value };
    // A parameter without a semantic is invisible to the engine, since the semantic becomes its
    // name. Samplers and shaders are left out as well, and whatever remains is treated as plain
    // value bytes.
    auto kindOf = [](const ParameterDesc& desc) {
        if (desc.semantic == nullptr || *desc.semantic == 0) {
            return Kind::None;
        }
        switch (desc.type) {
        case ParameterType::Texture:
        case ParameterType::Texture1D:
        case ParameterType::Texture2D:
        case ParameterType::Texture3D:
        case ParameterType::TextureCube:
            return Kind::Texture;
        case ParameterType::Sampler:
        case ParameterType::Sampler1D:
        case ParameterType::Sampler2D:
        case ParameterType::Sampler3D:
        case ParameterType::SamplerCube:
        case ParameterType::PixelShader:
        case ParameterType::VertexShader:
            return Kind::None;
        default:
            return Kind::Value;
        }
    };
    amv::gpu::EffectDesc effectDesc;
    m_effect->GetDesc(effectDesc);
    uint32_t textureCount = 0;
    for (uint32_t i = 0; i < effectDesc.parameters; ++i) {
        ParameterDesc desc;
        if (m_effect->GetParameterDesc(m_effect->GetParameter(kNoHandle, i), desc) == Result::Ok &&
            kindOf(desc) == Kind::Texture) {
            ++textureCount;
        }
    }
    // Shrinking destroys the surplus infos, and growing adds null entries that the next loop
    // fills.
    m_textures.resize(textureCount);
    for (auto& info : m_textures) {
        if (info == nullptr) {
            info = std::make_unique<RALEffectTextureInfoD3D>(this);
        }
    }
    uint32_t offset = 0;
    uint32_t textureIndex = 0;
    for (uint32_t i = 0; i < effectDesc.parameters; ++i) {
        const EffectHandle handle = m_effect->GetParameter(kNoHandle, i);
        ParameterDesc desc;
        if (m_effect->GetParameterDesc(handle, desc) != Result::Ok) {
            continue;
        }
        switch (kindOf(desc)) {
        case Kind::Texture: {
            // The index stays in range because both passes apply the same description check and
            // the same kindOf.
            RALEffectTextureInfoD3D& info = *m_textures[textureIndex];
            info.name = MakeParamName(desc.semantic);
            const EffectHandle annotation = m_effect->GetAnnotationByName(handle, "DefaultTexture");
            const char* text = nullptr;
            KRUnicodeString wide;
            if (annotation != kNoHandle && m_effect->GetString(annotation, &text) == Result::Ok &&
                text != nullptr) {
                wide.AssignNarrow(text);
            }
            info.defaultTexture = UnicodeStringToken(wide);
            info.index = static_cast<int32_t>(textureIndex);
            // Textures start as used and values as unused, so until UpdateUsed runs, Apply and
            // ApplyFromBlock do nothing for a value.
            info.used = true;
            info.handle = handle;
            ++textureIndex;
            break;
        }
        case Kind::Value: {
            auto info = std::make_unique<RALEffectParamInfoD3D>();
            info->name = MakeParamName(desc.semantic);
            info->offset = offset;
            info->size = desc.bytes;
            info->used = false;
            info->handle = handle;
            // Offsets advance in steps of 4 bytes while size keeps the true length. A 64-byte
            // value followed by a 5-byte one sit at 0 and 64, and the next starts at 72.
            offset += (desc.bytes + 3u) & ~3u;
            m_params.push_back(std::move(info));
            break;
        }
        case Kind::None:
            break;
        }
    }
}

// The default covers a missing effect or parameter. A parameter that exists but cannot be read as
// a bool gives false, even when the default is true.
bool RALEffectD3D::GetGlobalBool(const char* name, bool defaultValue) {
    if (m_effect == nullptr) {
        return defaultValue;
    }
    const EffectHandle handle = m_effect->GetParameterByName(kNoHandle, name);
    if (handle == kNoHandle) {
        return defaultValue;
    }
    bool value = false;
    return m_effect->GetBool(handle, value) == Result::Ok && value;
}

// As in D3DX effects, needed when parameters change between BeginPass and EndPass, so that the
// next draw sees them.
bool RALEffectD3D::CommitChanges() {
    return m_effect != nullptr && m_effect->CommitChanges() == Result::Ok;
}

// The block must follow the offsets set by BuildParameterInfos and reach to the end of the last
// used value. Unused parameters are passed over.
void RALEffectD3D::ApplyParameterBlock(const uint8_t* block) {
    for (auto& info : m_params) {
        info->ApplyFromBlock(this, block);
    }
}

// A linear search that returns the first match, so of two parameters with the same semantic the
// earlier one wins. The index is written only on a hit.
RALEffectParamInfo* RALEffectD3D::FindParam(const StringToken& name, uint32_t* index) {
    for (uint32_t i = 0; i < m_params.size(); ++i) {
        if (m_params[i]->name == name) {
            if (index != nullptr) {
                *index = i;
            }
            return m_params[i].get();
        }
    }
    return nullptr;
}

RALEffectParamInfo* RALEffectD3D::GetParam(uint32_t index) {
    return index < m_params.size() ? m_params[index].get() : nullptr;
}

// The index reported here equals the info's own index field, since BuildParameterInfos numbers the
// textures in the same order.
RALEffectTextureInfo* RALEffectD3D::FindTexture(const StringToken& name, uint32_t* index) {
    for (uint32_t i = 0; i < m_textures.size(); ++i) {
        if (m_textures[i]->name == name) {
            if (index != nullptr) {
                *index = i;
            }
            return m_textures[i].get();
        }
    }
    return nullptr;
}

RALEffectTextureInfo* RALEffectD3D::GetTexture(uint32_t index) {
    return index < m_textures.size() ? m_textures[index].get() : nullptr;
}

// Failure reads as 0 passes, so a loop over the passes does not run. The effect is told not to
// save state, so what its passes set is still in force after End.
uint32_t RALEffectD3D::Begin() {
    uint32_t passes = 0;
    if (m_effect == nullptr ||
        m_effect->Begin(&passes, amv::gpu::EffectBegin::DoNotSaveState) != Result::Ok) {
        return 0;
    }
    return passes;
}

// Expected between Begin and End, with pass below the count Begin returned, and closed by EndPass
// before the next pass starts.
bool RALEffectD3D::BeginPass(uint32_t pass) {
    return m_effect != nullptr && m_effect->BeginPass(pass) == Result::Ok;
}

bool RALEffectD3D::EndPass() {
    return m_effect != nullptr && m_effect->EndPass() == Result::Ok;
}

bool RALEffectD3D::End() {
    return m_effect != nullptr && m_effect->End() == Result::Ok;
}
