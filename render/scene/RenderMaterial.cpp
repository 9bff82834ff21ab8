/*
 * Holds an effect with one material's own parameter values and textures, and hands them over for
 * drawing. SetEffect copies the effect's defaults into the value block, builds the parameters that
 * read and write that block, and derives the sorting flags; scrolling is set up after that,
 * because it looks its parameters up by name. Between draws an updater advances the scroll
 * offsets, and Commit writes them and passes block and textures to the effect. An alpha block
 * copies one material's values and textures into another, and a multi-material forwards nearly
 * everything to its first submaterial.
 */
#include "render/scene/RenderMaterial.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "render/ral/IRALEffect.h"
#include "render/scene/EffectInstance.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/IUpdatableList.h"
#include "render/scene/ParamTranslation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

constexpr float kScrollThreshold = 0.0055f;

// A missing parameter reads as 0, so callers can pass a lookup's result straight in.
float ReadFloat(const MaterialParam* param) {
    float value = 0.0f;
    if (param != nullptr) {
        ParamValueRef ref{&value, 4};
        param->Read(ref);
    }
    return value;
}

uint32_t ReadDword(const MaterialParam* param) {
    uint32_t value = 0;
    if (param != nullptr) {
        ParamValueRef ref{&value, 4};
        param->Read(ref);
    }
    return value;
}

// Stem "ScrollSpeedU" and stage 1 give "ScrollSpeedU1", built with the same MakeParamName that
// IndexOf applies to its keys.
StringToken StageName(const char* stem, uint32_t stage) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%u", stem, stage);
    return MakeParamName(text);
}

} // namespace

// --- Texture scrolling

float TextureScroller::Wrap(float value) {
    // An infinite or NaN offset would stay so in each later sum, so scrolling starts over from 0.
    if (!std::isfinite(value)) {
        return 0.0f;
    }
    // Keeps the offset in 0..1 with both ends allowed: 2.3 loses ceil(1.3) = 2 and becomes 0.3,
    // -0.3 gains 1 and becomes 0.7, and exactly 1 stays 1.
    if (value > 1.0f) {
        value -= std::ceil(value - 1.0f);
    } else if (value < 0.0f) {
        value += std::ceil(-value);
    }
    return value;
}

// Returns null when neither stage moves, so that a still material costs no update.
std::unique_ptr<TextureScroller> TextureScroller::Create(RenderMaterial& material,
                                                         FrameClock* clock) {
    std::unique_ptr<TextureScroller> scroller;
    for (uint32_t i = 0; i < 2; ++i) {
        Stage stage;
        stage.number = i;
        stage.speedU = ReadFloat(material.FindParam(StageName("ScrollSpeedU", i)));
        stage.speedV = ReadFloat(material.FindParam(StageName("ScrollSpeedV", i)));
        // Either direction may scroll alone, and negative speeds count by their size. The negated
        // comparison also treats a NaN speed as no speed.
        if (!(std::fabs(stage.speedU) > kScrollThreshold) &&
            !(std::fabs(stage.speedV) > kScrollThreshold)) {
            continue;
        }
        // Borrowed from the material's parameter list, so the parameters have to exist before the
        // scroller is made. It may be null; Apply then skips the stage.
        stage.transform = material.FindParam(StageName("TextureTransform", i));
        if (scroller == nullptr) {
            scroller.reset(new TextureScroller());
            scroller->m_clock = clock;
        }
        scroller->m_stages.push_back(stage);
    }
    return scroller;
}

void TextureScroller::Update() {
    // A clock scale of 0 means time stands still, and the offsets keep their place.
    if (m_clock == nullptr || m_clock->GetScale() == 0.0f) {
        return;
    }
    const float dt = m_clock->GetDeltaTime();
    for (Stage& stage : m_stages) {
        // Speed 0.5 over 0.1 seconds moves an offset of 0.98 to 1.03, which wraps to 0.03.
        stage.offsetU = Wrap(stage.speedU * dt + stage.offsetU);
        stage.offsetV = Wrap(stage.speedV * dt + stage.offsetV);
    }
}

// Update only moves the offsets; they reach the transform parameters here, once the material
// commits.
void TextureScroller::Apply() const {
    for (const Stage& stage : m_stages) {
        if (stage.transform == nullptr) {
            continue;
        }
        Matrix44 matrix;
        // The last row is the translation for row vectors. The write below passes all sixteen
        // floats, 64 bytes.
        matrix.At(3, 0) = stage.offsetU;
        matrix.At(3, 1) = stage.offsetV;
        matrix.At(3, 2) = 0.0f;
        stage.transform->Write({matrix.m, 64});
    }
}

// --- RenderMaterial

RenderMaterial::RenderMaterial(const UnicodeStringToken& name, FrameClock* clock,
                               IUpdatableList* updaters)
    : IRenderMaterial(name, kResourceType), m_clock(clock), m_updaters(updaters) {}

// The update list was given a bare pointer to the scroller, so it must be taken out before the
// member is destroyed.
RenderMaterial::~RenderMaterial() {
    if (m_scroller != nullptr && m_updaters != nullptr) {
        m_updaters->Remove(m_scroller.get());
    }
}

// Rebuilds the parameter list from the effect and its translation table. Pointers and indices
// obtained earlier no longer hold afterwards, which is why SetEffect and Clone look the sort
// parameters up again.
void RenderMaterial::MakeParams() {
    // Parameters go before the table reference, since they hold translators that came from the
    // table.
    m_params.clear();
    m_translations.Reset();
    if (m_effect == nullptr) {
        return;
    }
    ParamTranslationTable* table = m_effect->GetTranslations();
    m_translations = KRIntrusivePointer<ParamTranslationTable>(table);
    std::vector<StringToken> names;
    std::set<StringToken> seen;
    for (uint32_t i = 0; i < m_effect->GetParamCount(); ++i) {
        if (const RALEffectParamInfo* info = m_effect->GetParamInfo(i)) {
            // The first occurrence of a name decides its place, so an index here can differ from
            // the effect's own when a name repeats or an entry has no info.
            if (seen.insert(info->name).second) {
                names.push_back(info->name);
            }
        }
    }
    if (table != nullptr) {
        std::set<StringToken> tableNames;
        table->CollectNames(tableNames);
        // Names known only to the table become parameters too, after the effect's. Effect names A,
        // B and table names B, C give the list A, B, C.
        for (const StringToken& name : tableNames) {
            if (seen.insert(name).second) {
                names.push_back(name);
            }
        }
    }
    for (const StringToken& name : names) {
        ParamTranslator* translator = table != nullptr ? table->Get(name) : nullptr;
        // Each parameter keeps the address of this material's block, so a parameter list cannot be
        // shared with or copied to another material.
        m_params.push_back(std::make_unique<MaterialParam>(&m_block, translator, name));
    }
}

// Kept as pointers so that later checks need no search by name; either is null when the effect has
// no such parameter.
void RenderMaterial::FindSortParams() {
    m_alphaBlendParam = FindParam("AlphaBlendEnable");
    m_sortPriorityParam = FindParam("SortPriority");
}

// The order matters: the defaults fill the block before the alpha parameter is read from it for
// the flags. Values and textures set earlier are dropped, and each texture slot starts empty.
void RenderMaterial::SetEffect(EffectInstance* effect) {
    m_effect = KRIntrusivePointer<EffectInstance>(effect);
    m_textureCount = effect != nullptr ? effect->GetTextureCount() : 0;
    m_textures.assign(m_textureCount, nullptr);
    m_block.clear();
    if (effect != nullptr) {
        effect->CopyDefaults(m_block);
    }
    MakeParams();
    FindSortParams();
    const bool effectAlpha = effect != nullptr && effect->GetAlphaSort();
    // A nonzero blend parameter or the effect's own alpha sorting is enough to count as blended.
    const bool alpha =
        (m_alphaBlendParam != nullptr && ReadDword(m_alphaBlendParam) != 0) || effectAlpha;
    m_flags = static_cast<uint8_t>(
        (alpha ? kAlphaBlended : 0) |
        (effect != nullptr && effect->GetPolygonAlphaSort() ? kPolygonAlphaSort : 0));
}

void RenderMaterial::SetAlphaBlendFromValue(bool value) {
    // The effect's alpha sorting wins over a false value. Only the blended bit changes; the
    // polygon sorting bit and the parameter's stored value stay.
    const bool alpha = value || (m_effect != nullptr && m_effect->GetAlphaSort());
    m_flags = static_cast<uint8_t>((m_flags & ~kAlphaBlended) | (alpha ? kAlphaBlended : 0));
}

void RenderMaterial::CreateScroller() {
    // A second call keeps the existing scroller, so its offsets do not jump and it is not added to
    // the list twice.
    if (m_scroller != nullptr) {
        return;
    }
    m_scroller = TextureScroller::Create(*this, m_clock);
    if (m_scroller != nullptr && m_updaters != nullptr) {
        m_updaters->Add(m_scroller.get());
    }
}

int32_t RenderMaterial::IndexOf(const StringToken& name) const {
    // Stored names went through the same conversion, so the caller's token has to as well before
    // the two can be compared.
    const StringToken key = MakeParamName(name.CStr());
    for (size_t i = 0; i < m_params.size(); ++i) {
        if (m_params[i]->GetName() == key) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

MaterialParam* RenderMaterial::FindParam(const StringToken& name) const {
    // An unknown name gives index -1, which GetParameterAt turns into null.
    return GetParameterAt(IndexOf(name));
}

// Tells a missing parameter from one whose value is 0, which ReadDword alone cannot; on false the
// output is left untouched.
bool RenderMaterial::ReadParameterWord(const StringToken& name, uint32_t& out) const {
    const MaterialParam* param = FindParam(name);
    if (param == nullptr) {
        return false;
    }
    out = ReadDword(param);
    return true;
}

int32_t RenderMaterial::FindParameter(const StringToken& name) {
    return IndexOf(name);
}

MaterialParam* RenderMaterial::GetParameterAt(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_params.size()
               ? m_params[static_cast<size_t>(index)].get()
               : nullptr;
}

uint32_t RenderMaterial::GetParameterCount() const {
    return static_cast<uint32_t>(m_params.size());
}

bool RenderMaterial::SetParameterValue(int32_t index, const void* data, uint32_t size) {
    MaterialParam* param = GetParameterAt(index);
    if (param == nullptr) {
        return false;
    }
    // The cast is needed because ParamValueRef has one non-const pointer for both reading and
    // writing.
    param->Write({const_cast<void*>(data), size});
    return true;
}

void RenderMaterial::GiveTexture(IRenderMaterial& receiver, int32_t receiverSlot, int32_t ownSlot) {
    // Goes through the receiver's interface, so it need not be a RenderMaterial. An empty or
    // invalid own slot hands over null.
    receiver.SetTexture(receiverSlot, GetTexture(ownSlot));
}

void RenderMaterial::SetTexture(int32_t slot, ITextureResource* texture) {
    // Slots the effect does not have are ignored, so the list keeps the size SetEffect gave it.
    if (slot >= 0 && static_cast<size_t>(slot) < m_textures.size()) {
        m_textures[static_cast<size_t>(slot)] = KRIntrusivePointer<ITextureResource>(texture);
    }
}

bool RenderMaterial::IsTextureSet(uint32_t index) const {
    return index < m_textures.size() && m_textures[index] != nullptr;
}

uint32_t RenderMaterial::GetEffectTextureCount() const {
    return m_effect != nullptr ? m_effect->GetTextureCount() : 0;
}

RALEffectTextureInfo* RenderMaterial::GetEffectTextureInfo(uint32_t index) const {
    return m_effect != nullptr ? m_effect->GetTextureInfo(index) : nullptr;
}

int32_t RenderMaterial::FindTextureSlot(const StringToken& name) const {
    return m_effect != nullptr ? m_effect->FindTextureIndex(name) : -1;
}

ITextureResource* RenderMaterial::GetTexture(int32_t slot) const {
    // Negative slots are accepted and give null, so the -1 that FindTextureSlot returns without an
    // effect can be passed on unchecked.
    if (slot < 0 || static_cast<uint32_t>(slot) >= m_textureCount ||
        static_cast<size_t>(slot) >= m_textures.size()) {
        return nullptr;
    }
    return m_textures[static_cast<size_t>(slot)].Get();
}

IRenderMaterial* RenderMaterial::GetModeMaterial(int32_t modeId) const {
    return modeId >= 0 && static_cast<size_t>(modeId) < m_modes.size()
               ? m_modes[static_cast<size_t>(modeId)].Get()
               : nullptr;
}

void RenderMaterial::SetModeMaterial(int32_t modeId, IRenderMaterial* material) {
    if (modeId < 0) {
        return;
    }
    // Grows the list as needed and leaves gaps null: setting mode 3 in an empty list makes four
    // entries, of which 0 to 2 are null.
    if (static_cast<size_t>(modeId) >= m_modes.size()) {
        m_modes.resize(static_cast<size_t>(modeId) + 1);
    }
    m_modes[static_cast<size_t>(modeId)] = KRIntrusivePointer<IRenderMaterial>(material);
}

ParamBlock* RenderMaterial::GetParamBlock(ParamBlockIdAllocator* allocator) {
    // Decided once, on the first call, and a null answer is remembered too. Parameter changes
    // after that neither create nor remove the block, and the allocator of later calls is not
    // used.
    if (!m_alphaBlockAnswered) {
        m_alphaBlockAnswered = true;
        if (UsesAlpha()) {
            m_alphaBlock = std::make_unique<AlphaParamBlock>(allocator, *this);
        }
    }
    return m_alphaBlock.get();
}

bool RenderMaterial::BindBlocks(const ParamBlockSet& blocks, const Matrix44* world) {
    return m_effect != nullptr && m_effect->BindBlocks(*this, blocks, world);
}

void RenderMaterial::SetParameterValue(const ParamBlockBinding& binding, const void* data) {
    // The range check in GetParameterAt drops a binding whose index has no parameter here; one too
    // large for a signed index turns negative and is dropped as well.
    if (MaterialParam* param = GetParameterAt(static_cast<int32_t>(binding.parameterIndex))) {
        param->Write({const_cast<void*>(data), binding.size});
    }
}

// --- AlphaParamBlock

AlphaParamBlock::AlphaParamBlock(ParamBlockIdAllocator* allocator, RenderMaterial& source)
    : ParamBlock(allocator), m_source(source) {
    // Names and pointers are added in step, so that position i in the update context means
    // m_params[i].
    for (uint32_t i = 0; i < source.GetParameterCount(); ++i) {
        MaterialParam* param = source.GetParameterAt(static_cast<int32_t>(i));
        AddParamName(param->GetName().CStr());
        m_params.push_back(param);
    }
    for (uint32_t i = 0; i < source.GetEffectTextureCount(); ++i) {
        const RALEffectTextureInfo* info = source.GetEffectTextureInfo(i);
        // Unused textures get no name, so the slots are remembered separately: with slots 0 and 2
        // in use, position 1 of the block stands for slot 2.
        if (info != nullptr && info->used) {
            AddTextureName(info->name);
            m_textureSlots.push_back(static_cast<int32_t>(i));
        }
    }
}

// Copies the source's current values into the places the receiving effect bound. Entries it did
// not bind are skipped, and the loops stop at the shorter of the two lists.
void AlphaParamBlock::Update(const ParamBlockContext& context) {
    std::vector<uint8_t> large;
    alignas(16) uint8_t buffer[kValueBytes];
    for (size_t i = 0; i < m_params.size() && i < context.paramCount; ++i) {
        if (!context.params[i].bound) {
            continue;
        }
        // Values longer than the usual buffer get room of their own rather than being cut.
        const uint32_t size = m_params[i]->GetMetaSize();
        uint8_t* bytes = buffer;
        if (size > kValueBytes) {
            // The vector is reused across parameters, and assign clears it each time so that no
            // bytes of the previous value remain.
            large.assign(size, 0);
            bytes = large.data();
        }
        // Read is offered at least the usual buffer size, even for a smaller parameter; the write
        // below is cut back to the parameter's own size.
        ParamValueRef value{bytes, std::max(size, kValueBytes)};
        std::memset(bytes, 0, std::min(size, kValueBytes));
        m_params[i]->Read(value);
        WriteParam(context, i, bytes, std::min(value.size, size));
    }
    auto* target = dynamic_cast<IRenderMaterial*>(context.material);
    // Parameters are written by now; only the textures need a receiver with the material
    // interface.
    if (target == nullptr) {
        return;
    }
    for (size_t i = 0; i < m_textureSlots.size() && i < context.textureCount; ++i) {
        if (context.textures[i].bound) {
            m_source.GiveTexture(*target, static_cast<int32_t>(context.textures[i].parameterIndex),
                                 m_textureSlots[i]);
        }
    }
}

// The result is a bare new object that the caller has to take over. Values are copied, while
// effect, textures and mode materials are shared.
RenderMaterial* RenderMaterial::Clone() const {
    auto* copy = new RenderMaterial(GetName(), m_clock, m_updaters);
    copy->m_effect = m_effect;
    copy->m_materialName = m_materialName;
    copy->m_block = m_block;
    // Needs the effect set above, and ties the new parameters to the copy's own block instead of
    // this one's.
    copy->MakeParams();
    copy->m_textureCount = m_textureCount;
    copy->m_textures = m_textures;
    copy->FindSortParams();
    // Copied rather than derived again, so that a choice made through SetAlphaBlendFromValue
    // survives.
    copy->m_flags = m_flags;
    copy->m_sortPriority = m_sortPriority;
    copy->m_modes = m_modes;
    if (m_scroller != nullptr) {
        // The copy gets a scroller of its own, with speeds read from its copied block and its own
        // entry in the update list; the current offsets are not carried over.
        copy->CreateScroller();
    }
    return copy;
}

// Also true for an effect that is present but marked as not rendering, so callers can take it as
// nothing to draw.
bool RenderMaterial::IsEffectMissing() const {
    return m_effect == nullptr || m_effect->GetEffect() == nullptr || m_effect->IsNoRender();
}

// Looks at the current parameter values, not at the flags, and counts alpha testing as well as
// blending. The effect's alpha sorting plays no part here.
bool RenderMaterial::UsesAlpha() const {
    if (m_alphaBlendParam != nullptr && ReadDword(m_alphaBlendParam) != 0) {
        return true;
    }
    const MaterialParam* alphaTest = FindParam("AlphaTestEnable");
    return alphaTest != nullptr && ReadDword(alphaTest) != 0;
}

void RenderMaterial::Commit() {
    // The scroll offsets must be in their parameters before the block is handed to the effect, or
    // the draw would use those of the previous commit.
    if (m_scroller != nullptr) {
        m_scroller->Apply();
    }
    if (m_effect != nullptr) {
        m_effect->ApplyMaterial(m_block, m_textures);
    }
}

bool RenderMaterial::SetParameterFromRecord(const PreparedParamRecord& record, const void* data) {
    MaterialParam* param = GetParameterAt(record.index);
    // The record carries an index found earlier, so no name is searched here; an invalid record or
    // an index outside the list changes nothing.
    if (!record.valid || param == nullptr) {
        return false;
    }
    param->Write({const_cast<void*>(data), record.size});
    return true;
}

// --- MultiMaterial

MultiMaterial::MultiMaterial(const UnicodeStringToken& name)
    : RenderMaterial(name, nullptr, nullptr) {}

void MultiMaterial::Add(uint32_t key, RenderMaterial* material) {
    // Null materials are kept out so that loops over the entries need no check. Keys are not
    // compared, so the same key may occur more than once.
    if (material != nullptr) {
        m_entries.emplace_back(key, KRIntrusivePointer<RenderMaterial>(material));
    }
}

void MultiMaterial::SetEffect(EffectInstance* effect) {
    if (RenderMaterial* first = First()) {
        first->SetEffect(effect);
    }
}

void MultiMaterial::CreateScroller() {
    // Unlike the forwarded calls this reaches each submaterial, since each scrolls by its own
    // parameters.
    for (auto& entry : m_entries) {
        entry.second->CreateScroller();
    }
}

// Expands to the whole return statement, with the fallback used while there are no submaterials.
#define AMV_FORWARD(call, fallback) return First() != nullptr ? First()->call : fallback

MaterialParam* MultiMaterial::FindParam(const StringToken& name) const {
    AMV_FORWARD(FindParam(name), nullptr);
}
MaterialParam* MultiMaterial::GetParameterAt(int32_t index) const {
    AMV_FORWARD(GetParameterAt(index), nullptr);
}
uint32_t MultiMaterial::GetParameterCount() const {
    AMV_FORWARD(GetParameterCount(), 0u);
}
uint32_t MultiMaterial::GetEffectTextureCount() const {
    AMV_FORWARD(GetEffectTextureCount(), 0u);
}
RALEffectTextureInfo* MultiMaterial::GetEffectTextureInfo(uint32_t index) const {
    AMV_FORWARD(GetEffectTextureInfo(index), nullptr);
}
bool MultiMaterial::IsPolygonAlphaSorted() const {
    AMV_FORWARD(IsPolygonAlphaSorted(), false);
}
bool MultiMaterial::SetParameterFromRecord(const PreparedParamRecord& record, const void* data) {
    AMV_FORWARD(SetParameterFromRecord(record, data), false);
}
EffectInstance* MultiMaterial::GetEffect() const {
    AMV_FORWARD(GetEffect(), nullptr);
}
bool MultiMaterial::IsEffectMissing() const {
    // With no submaterial there is nothing to draw, hence true here where the other yes-or-no
    // forwards fall back to false.
    AMV_FORWARD(IsEffectMissing(), true);
}
bool MultiMaterial::IsAlphaSorted() const {
    AMV_FORWARD(IsAlphaSorted(), false);
}
float MultiMaterial::GetSortPriority() const {
    AMV_FORWARD(GetSortPriority(), 0.0f);
}
bool MultiMaterial::UsesAlpha() const {
    AMV_FORWARD(UsesAlpha(), false);
}
int32_t MultiMaterial::FindTextureSlot(const StringToken& name) const {
    AMV_FORWARD(FindTextureSlot(name), -1);
}
ITextureResource* MultiMaterial::GetTexture(int32_t slot) const {
    AMV_FORWARD(GetTexture(slot), nullptr);
}
IRenderMaterial* MultiMaterial::GetModeMaterial(int32_t modeId) const {
    AMV_FORWARD(GetModeMaterial(modeId), nullptr);
}
ParamBlock* MultiMaterial::GetParamBlock(ParamBlockIdAllocator* allocator) {
    AMV_FORWARD(GetParamBlock(allocator), nullptr);
}
RenderMaterial* MultiMaterial::Clone() const {
    // Copies the first submaterial alone; the keys and the other submaterials are not part of the
    // result.
    AMV_FORWARD(Clone(), nullptr);
}
bool MultiMaterial::BindBlocks(const ParamBlockSet& blocks, const Matrix44* world) {
    AMV_FORWARD(BindBlocks(blocks, world), false);
}
int32_t MultiMaterial::FindParameter(const StringToken& name) {
    AMV_FORWARD(FindParameter(name), -1);
}
bool MultiMaterial::SetParameterValue(int32_t index, const void* data, uint32_t size) {
    AMV_FORWARD(SetParameterValue(index, data, size), false);
}

#undef AMV_FORWARD

// Written out, like the other calls without a result, because the macro has to return a value.
void MultiMaterial::SetParameterValue(const ParamBlockBinding& binding, const void* data) {
    if (RenderMaterial* first = First()) {
        first->SetParameterValue(binding, data);
    }
}

void MultiMaterial::GiveTexture(IRenderMaterial& receiver, int32_t receiverSlot, int32_t ownSlot) {
    if (RenderMaterial* first = First()) {
        first->GiveTexture(receiver, receiverSlot, ownSlot);
    }
}

void MultiMaterial::SetTexture(int32_t slot, ITextureResource* texture) {
    if (RenderMaterial* first = First()) {
        first->SetTexture(slot, texture);
    }
}

void MultiMaterial::SetModeMaterial(int32_t modeId, IRenderMaterial* material) {
    if (RenderMaterial* first = First()) {
        first->SetModeMaterial(modeId, material);
    }
}

void MultiMaterial::Commit() {
    if (RenderMaterial* first = First()) {
        first->Commit();
    }
}

RenderMaterial* MultiMaterial::GetSubmaterial(uint32_t index) {
    return index < m_entries.size() ? m_entries[index].second.Get() : nullptr;
}

// Past the end the key is 0, which a real entry may also have; GetSubmaterial's null tells the two
// apart.
uint32_t MultiMaterial::GetSubmaterialKey(uint32_t index) const {
    return index < m_entries.size() ? m_entries[index].first : 0;
}

void RenderMaterialFactory::Create(ResourceHandle& out, const UnicodeStringToken& name,
                                   int32_t /*extra*/) {
    // The new material has no parameters or texture slots until SetEffect is called on it.
    out = ResourceHandle(new RenderMaterial(name, m_clock, m_updaters));
}
