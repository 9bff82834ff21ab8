/*
 * Named material values are converted to the bytes an effect expects and copied into a parameter
 * block, at the offset and size the effect reports. A MaterialParam passes its value and block to
 * a translator, and the table owns the translators by name. Translators must be bound to an effect
 * before they have a place to write; until then reads and writes do nothing. The loader builds an
 * unbound table from XML, one translator for each element it can use, and binding comes later
 * through the table.
 */
#include "render/scene/ParamTranslation.h"

#include "core/math/Matrix44.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "render/ral/IRALEffect.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/LoadableResourceTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Translators keep the returned pointer, so they have to be bound again when the effect changes. A
// null effect gives null, which unbinds them.
RALEffectParamInfo* FindInfo(IRALEffect* effect, const StringToken& name) {
    return effect != nullptr ? effect->FindParam(MakeParamName(name.CStr()), nullptr) : nullptr;
}

// Being found is not enough to count as bound. The write methods test only for a found param, so
// they still fill one that the effect does not use.
bool Used(const RALEffectParamInfo* info) {
    return info != nullptr && info->used;
}

// The copy is limited by both the source and the param: 16 bytes for a 12-byte param write the
// first 12. The caller must have checked info for null.
template <size_t N>
void WriteBytes(const RALEffectParamInfo* info, uint8_t* block, const void* bytes) {
    std::memcpy(block + info->offset, bytes, std::min<size_t>(N, info->size));
}

// The names are built once, on the first call. The index must be below kMatrices.
const StringToken& TexGenName(uint32_t index) {
    static const StringToken kNames[BlurUVTranslator::kMatrices] = {
        MakeParamName("GXTexGenMtx[0]"), MakeParamName("GXTexGenMtx[1]"),
        MakeParamName("GXTexGenMtx[2]"), MakeParamName("GXTexGenMtx[3]"),
        MakeParamName("GXTexGenMtx[4]"), MakeParamName("GXTexGenMtx[5]"),
        MakeParamName("GXTexGenMtx[6]"), MakeParamName("GXTexGenMtx[7]")};
    return kNames[index];
}

} // namespace

// --- PassThrough

void PassThroughTranslator::Write(const StringToken& /*name*/, const ParamValueRef& value,
                                  uint8_t* block) {
    if (m_info != nullptr && value.data != nullptr) {
        // The smaller size wins, so a long value cannot run past its param and a short one leaves
        // the param's remaining bytes as they were.
        std::memcpy(block + m_info->offset, value.data, std::min(value.size, m_info->size));
    }
}

void PassThroughTranslator::Read(const StringToken& /*name*/, ParamValueRef& value,
                                 const uint8_t* block) {
    if (m_info != nullptr && value.data != nullptr) {
        // The size comes in as the room in the caller's buffer and goes back as the number of
        // bytes copied.
        value.size = std::min(value.size, m_info->size);
        std::memcpy(value.data, block + m_info->offset, value.size);
    }
}

void PassThroughTranslator::Bind(IRALEffect* effect) {
    m_info = FindInfo(effect, m_platform);
}

bool PassThroughTranslator::IsBound() const {
    return Used(m_info);
}

uint32_t PassThroughTranslator::GetMetaSize() const {
    return m_info != nullptr ? m_info->size : 0;
}

// --- Color

void ColorTranslator::Write(const StringToken& /*name*/, const ParamValueRef& value,
                            uint8_t* block) {
    // The value must hold four floats, 16 bytes, which are packed into a single 4-byte colour.
    if (m_info == nullptr || value.data == nullptr || value.size < 16) {
        return;
    }
    float rgba[4];
    std::memcpy(rgba, value.data, 16);
    const uint32_t packed = PackParamColor(rgba);
    WriteBytes<4>(m_info, block, &packed);
}

void ColorTranslator::Read(const StringToken& /*name*/, ParamValueRef& value,
                           const uint8_t* block) {
    // Reading also needs a param of at least 4 bytes, because part of a packed colour cannot be
    // unpacked.
    if (m_info == nullptr || value.data == nullptr || value.size < 16 || m_info->size < 4) {
        return;
    }
    uint32_t packed = 0;
    std::memcpy(&packed, block + m_info->offset, 4);
    float rgba[4];
    UnpackParamColor(packed, rgba);
    std::memcpy(value.data, rgba, 16);
    value.size = 16;
}

void ColorTranslator::Bind(IRALEffect* effect) {
    m_info = FindInfo(effect, m_platform);
}

bool ColorTranslator::IsBound() const {
    return Used(m_info);
}

// --- LightRig

uint32_t LightRigTranslator::OffsetFor(const char* metaSemantic) {
    // The result is a byte offset to one of the 16-byte colours in the rig value. A missing or
    // unknown name selects the colour at the start.
    if (metaSemantic == nullptr) {
        return 0;
    }
    if (std::strcmp(metaSemantic, "Diffuse") == 0) {
        return 16;
    }
    if (std::strcmp(metaSemantic, "Specular") == 0) {
        return 32;
    }
    if (std::strcmp(metaSemantic, "Ambient") == 0) {
        return 48;
    }
    return 0;
}

void LightRigTranslator::Write(const StringToken& /*name*/, const ParamValueRef& value,
                               uint8_t* block) {
    // The whole colour must lie inside the value: "Specular" has offset 32, so at least 48 bytes
    // are needed.
    if (m_info == nullptr || value.data == nullptr || value.size < m_offset + 16) {
        return;
    }
    const uint8_t* colour = static_cast<const uint8_t*>(value.data) + m_offset;
    // The effect's param takes either one packed 4-byte colour or the four floats unchanged,
    // depending on how the translator was set up.
    if (m_pack) {
        float rgba[4];
        std::memcpy(rgba, colour, 16);
        const uint32_t packed = PackParamColor(rgba);
        WriteBytes<4>(m_info, block, &packed);
    } else {
        WriteBytes<16>(m_info, block, colour);
    }
}

void LightRigTranslator::Read(const StringToken& /*name*/, ParamValueRef& value,
                              const uint8_t* block) {
    if (m_info == nullptr || value.data == nullptr || value.size < m_offset + 16) {
        return;
    }
    // Starting from zero gives defined components when the param is smaller than the colour being
    // read.
    float rgba[4] = {};
    if (m_pack) {
        uint32_t packed = 0;
        std::memcpy(&packed, block + m_info->offset, std::min<uint32_t>(4, m_info->size));
        UnpackParamColor(packed, rgba);
    } else {
        std::memcpy(rgba, block + m_info->offset, std::min<uint32_t>(16, m_info->size));
    }
    // Only this translator's 16 bytes are changed; the rest of the caller's rig and its size stay
    // as they were.
    std::memcpy(static_cast<uint8_t*>(value.data) + m_offset, rgba, 16);
}

void LightRigTranslator::Bind(IRALEffect* effect) {
    m_info = FindInfo(effect, m_platform);
}

bool LightRigTranslator::IsBound() const {
    return Used(m_info);
}

// --- BlurUV and MultiBlurUV

void BlurUVTranslator::WriteTap(uint8_t* block, uint32_t index, float x, float y) const {
    const RALEffectParamInfo* info = m_infos[index];
    // An effect may declare fewer matrices than there are taps; the missing ones are skipped one
    // by one.
    if (info == nullptr) {
        return;
    }
    // Only the translation row is filled in, as a shift by x and y; the other cells stay as the
    // matrix was constructed.
    Matrix44 tap;
    tap.At(3, 0) = x;
    tap.At(3, 1) = y;
    tap.At(3, 2) = 0.0f;
    WriteBytes<64>(info, block, tap.m);
}

void BlurUVTranslator::Write(const StringToken& /*name*/, const ParamValueRef& value,
                             uint8_t* block) {
    // In this mode the incoming value is not looked at: the taps depend only on the scale and the
    // current direction.
    if (m_multi) {
        constexpr float kStep = 1.0f / 256.0f;
        for (uint32_t i = 0; i < 7; ++i) {
            // Seven taps lie in a line around the centre, from -3 to 3 steps. With a scale of 1,
            // tap 0 is at -3/256, tap 3 at 0 and tap 6 at 3/256. The eighth matrix is not written.
            const float offset = (static_cast<float>(i) - 3.0f) * kStep * m_scale;
            if (m_horizontal) {
                WriteTap(block, i, offset, 0.0f);
            } else {
                WriteTap(block, i, 0.0f, offset);
            }
        }
        // Successive writes alternate between the two axes, so each blur pass must write exactly
        // once; an extra write would swap the directions of the passes after it.
        m_horizontal = !m_horizontal;
        return;
    }
    if (value.data == nullptr || value.size < 8) {
        return;
    }
    float step[2];
    std::memcpy(step, value.data, 8);
    const float a = step[0] * m_scale;
    const float b = step[1] * m_scale;
    // The taps are the eight neighbours of the centre, row by row, without the centre itself. A
    // step of (0.01, 0.02) at scale 1 puts tap 0 at (-0.01, -0.02) and tap 4 at (0.01, 0).
    const float offsets[kMatrices][2] = {{-a, -b}, {0, -b}, {a, -b}, {-a, 0},
                                         {a, 0},   {-a, b}, {0, b},  {a, b}};
    for (uint32_t i = 0; i < kMatrices; ++i) {
        WriteTap(block, i, offsets[i][0], offsets[i][1]);
    }
}

void BlurUVTranslator::Read(const StringToken& /*name*/, ParamValueRef& value,
                            const uint8_t* block) {
    const RALEffectParamInfo* info = m_infos[0];
    if (info == nullptr || info->size < 64 || value.data == nullptr || value.size < 16) {
        return;
    }
    float matrix[16];
    std::memcpy(matrix, block + info->offset, 64);
    // The step is recovered from the shift of tap 0, which Write stores as (-a, -b). Taking
    // absolute values removes the minus signs, but the scale is still included, so this is not the
    // exact value that was written.
    const float out[4] = {std::fabs(matrix[12]), std::fabs(matrix[13]), 0.0f, 0.0f};
    std::memcpy(value.data, out, 16);
    value.size = 16;
}

void BlurUVTranslator::Bind(IRALEffect* effect) {
    for (uint32_t i = 0; i < kMatrices; ++i) {
        m_infos[i] = effect != nullptr ? effect->FindParam(TexGenName(i), nullptr) : nullptr;
    }
}

bool BlurUVTranslator::IsBound() const {
    // The first matrix stands for the whole group; taps missing further on do not change the
    // answer.
    return Used(m_infos[0]);
}

// --- DwordSet and BoolSet

void ValueSetTranslator::Write(const StringToken& /*name*/, const ParamValueRef& value,
                               uint8_t* block) {
    if (value.data == nullptr || value.size == 0) {
        return;
    }
    uint32_t key = 0;
    // A bool may arrive as four bytes or as fewer, of which the first byte counts. Either way it
    // becomes key 0 or 1, so a flag of 7 selects set 1.
    if (m_bool) {
        if (value.size >= 4) {
            uint32_t flag = 0;
            std::memcpy(&flag, value.data, 4);
            key = flag != 0 ? 1 : 0;
        } else {
            key = *static_cast<const uint8_t*>(value.data) != 0 ? 1 : 0;
        }
    } else {
        if (value.size < 4) {
            return;
        }
        std::memcpy(&key, value.data, 4);
    }
    auto it = m_sets.find(key);
    // A key without a set writes nothing, and the block keeps what was last written.
    if (it == m_sets.end()) {
        return;
    }
    for (const ParamSetEntry& entry : it->second) {
        // An entry whose param the effect lacks is skipped, while the rest of the set is still
        // written.
        if (entry.info != nullptr) {
            std::memcpy(block + entry.info->offset, entry.value.bytes,
                        std::min(entry.value.size, entry.info->size));
        }
    }
}

void ValueSetTranslator::Read(const StringToken& /*name*/, ParamValueRef& value,
                              const uint8_t* block) {
    if (value.data == nullptr || value.size == 0) {
        return;
    }
    // This is the reverse lookup: it seeks the key whose entries equal what the block holds now.
    // The loop does not stop at a match, so with several the last one visited is reported; with
    // none the caller's value is unchanged.
    for (const auto& [key, entries] : m_sets) {
        const bool matches = std::all_of(entries.begin(), entries.end(), [block](const auto& e) {
            // An unbound entry, or one whose size differs from its param, rules its set out,
            // because the comparison must cover the whole param.
            return e.info != nullptr && e.value.size == e.info->size &&
                   std::memcmp(e.value.bytes, block + e.info->offset, e.value.size) == 0;
        });
        if (!matches) {
            continue;
        }
        if (m_bool && value.size < 4) {
            *static_cast<uint8_t*>(value.data) = key != 0 ? 1 : 0;
        } else {
            const uint32_t stored = m_bool ? (key != 0 ? 1u : 0u) : key;
            std::memcpy(value.data, &stored, 4);
        }
    }
}

// The entries hold only names until this runs, and each call looks them up afresh.
void ValueSetTranslator::Bind(IRALEffect* effect) {
    for (auto& [key, entries] : m_sets) {
        for (ParamSetEntry& entry : entries) {
            entry.info = FindInfo(effect, entry.name);
        }
    }
}

// --- The table

ParamTranslationTable::ParamTranslationTable(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

ParamTranslationTable::~ParamTranslationTable() = default;

// Each translator is cloned too, so binding the copy to another effect does not disturb this
// table.
ParamTranslationTable* ParamTranslationTable::Clone() const {
    auto* copy = new ParamTranslationTable(GetName());
    for (const auto& [name, translator] : m_translators) {
        copy->m_translators[name].reset(translator->Clone());
    }
    // The copy is bound to the same effect at once, ready for writing.
    if (m_effect != nullptr) {
        copy->Bind(m_effect);
    }
    return copy;
}

void ParamTranslationTable::Bind(IRALEffect* effect) {
    // The effect is remembered so that Get can bind translators it creates later.
    m_effect = effect;
    for (auto& [name, translator] : m_translators) {
        translator->Bind(effect);
    }
}

// The table takes ownership, and a translator already under that name is destroyed. The new one is
// not bound here, so Bind must follow before it can write. Add, Find and Get put names through the
// same conversion, so their keys agree.
void ParamTranslationTable::Add(const StringToken& name, ParamTranslator* translator) {
    m_translators[MakeParamName(name.CStr())].reset(translator);
}

ParamTranslator* ParamTranslationTable::Find(const StringToken& name) const {
    auto it = m_translators.find(MakeParamName(name.CStr()));
    return it != m_translators.end() ? it->second.get() : nullptr;
}

// Unlike Find, this does not return null: a name without a translation gets a pass-through to the
// effect param of the same name, kept for later calls.
ParamTranslator* ParamTranslationTable::Get(const StringToken& name) {
    const StringToken key = MakeParamName(name.CStr());
    auto it = m_translators.find(key);
    if (it != m_translators.end()) {
        return it->second.get();
    }
    auto* translator = new PassThroughTranslator(key);
    m_translators[key].reset(translator);
    // Bind has already run for the other translators, so a late one must be bound here. Without an
    // effect it waits for the next Bind.
    if (m_effect != nullptr) {
        translator->Bind(m_effect);
    }
    return translator;
}

// Names are added to what the set already holds, so the caller can gather those of several tables.
void ParamTranslationTable::CollectNames(std::set<StringToken>& names) const {
    for (const auto& [name, translator] : m_translators) {
        names.insert(name);
    }
}

// --- MaterialParam

void MaterialParam::Write(const ParamValueRef& value) {
    // An empty block has no bytes to write to, so the call is ignored. The data pointer is fetched
    // on each call and not stored, so the block may be resized in between.
    if (m_translator != nullptr && m_block != nullptr && !m_block->empty()) {
        m_translator->Write(m_name, value, m_block->data());
    }
}

void MaterialParam::Read(ParamValueRef& value) const {
    if (m_translator != nullptr && m_block != nullptr && !m_block->empty()) {
        m_translator->Read(m_name, value, m_block->data());
    }
}

// --- The trn reader

namespace {

bool NonEmpty(const char* text) {
    return text != nullptr && *text != 0;
}

void ReadValueSet(const KRUXMLElement& element, ValueSetTranslator& set,
                  const StringToEnumConverter* enums) {
    for (const KRUXMLNode* group = element.FirstChild(); group != nullptr;
         group = group->NextSibling()) {
        const KRUXMLElement* groupElement = group->ToElement();
        if (groupElement == nullptr) {
            continue;
        }
        // A group without a val attribute belongs to key 0.
        const uint32_t key = groupElement->UnsignedAttribute("val", 0);
        for (const KRUXMLNode* item = groupElement->FirstChild(); item != nullptr;
             item = item->NextSibling()) {
            const KRUXMLElement* itemElement = item->ToElement();
            const char* name = nullptr;
            const char* type = nullptr;
            const char* text = nullptr;
            // An item that cannot be read is skipped on its own, and the rest of the group still
            // counts.
            if (itemElement == nullptr || !ReadParamElement(*itemElement, name, type, text)) {
                continue;
            }
            ParamSetEntry entry;
            const ParamValueType valueType = ParamValueTypeFromName(type);
            // A texture is not a run of bytes that could be copied into a block, so it cannot be
            // part of a set.
            if (valueType == ParamValueType::Texture ||
                !ParseParamValue(valueType, text, enums, entry.value)) {
                continue;
            }
            // Only the name is known here; the entry's place in the block is found by Bind.
            entry.name = MakeParamName(name);
            set.Add(key, entry);
        }
    }
}

} // namespace

// The result is false, with the table unchanged, for an unknown kind or when a name the kind needs
// is missing. Names are required only by some kinds, so each branch does its own check.
bool ReadParamTranslation(const KRUXMLElement& element, ParamTranslationTable& table,
                          const StringToEnumConverter* enums) {
    const char* kind = element.Attribute("paramType", nullptr);
    const char* meta = element.Attribute("MetaSemantic", nullptr);
    const char* platform = element.Attribute("PlatformSemantic", nullptr);
    if (kind == nullptr) {
        return false;
    }
    const char* metaName = meta != nullptr ? meta : "";
    if (std::strcmp(kind, "PassThrough") == 0) {
        table.Add(metaName,
                  new PassThroughTranslator(MakeParamName(platform != nullptr ? platform : "")));
        return true;
    }
    if (std::strcmp(kind, "Color") == 0) {
        if (!NonEmpty(meta) || !NonEmpty(platform)) {
            return false;
        }
        table.Add(meta, new ColorTranslator(MakeParamName(platform)));
        return true;
    }
    if (std::strcmp(kind, "LightRig") == 0) {
        if (!NonEmpty(platform)) {
            return false;
        }
        // The table key is fixed for this kind; MetaSemantic picks the colour within the rig
        // instead of naming the param.
        table.Add("LightRig", new LightRigTranslator(MakeParamName(platform),
                                                     LightRigTranslator::OffsetFor(meta),
                                                     element.BoolAttribute("PackColor", false)));
        return true;
    }
    const bool blur = std::strcmp(kind, "BlurUV") == 0;
    if (blur || std::strcmp(kind, "MultiBlurUV") == 0) {
        // No platform name is needed, because these translators look for the fixed matrix names of
        // TexGenName.
        if (!NonEmpty(meta)) {
            return false;
        }
        // The flag is true for MultiBlurUV, the kind that ignores its value and alternates
        // direction.
        table.Add(meta, new BlurUVTranslator(!blur));
        return true;
    }
    const bool boolSet = std::strcmp(kind, "BoolSet") == 0;
    if (boolSet || std::strcmp(kind, "DwordSet") == 0) {
        // The table owns the set once Add is called, so no early return may be put between these
        // lines.
        auto* set = new ValueSetTranslator(boolSet);
        ReadValueSet(element, *set, enums);
        table.Add(metaName, set);
        return true;
    }
    return false;
}

// These are the kinds that ReadParamTranslation compares by spelling, case included; a new kind
// has to be added in both places.
const char* const ParamTranslationLoader::kKinds[7] = {
    "PassThrough", "BoolSet", "DwordSet", "LightRig", "Color", "BlurUV", "MultiBlurUV"};

// The base takes a reference to the type entry, so this resource type must be in the table of
// loadable types.
ParamTranslationLoader::ParamTranslationLoader(const StringToEnumConverter* enums)
    : KRUResourceLoader(*FindLoadableResourceType(ParamTranslationTable::kResourceType)),
      m_enums(enums) {}

void ParamTranslationLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                              IKRStream& stream, IKRUResourceFactory& factory,
                                              ResourceDatabase& /*database*/,
                                              int32_t /*allocationLabel*/) {
    // The handle stays empty on each early return and is set only after the table has been filled.
    out.Reset();
    KRUXMLDocument document;
    if (!document.ParseStream(name.CStr(), stream) || !document.ParseSucceeded()) {
        return;
    }
    const KRUXMLElement* root = document.FirstElement();
    if (root == nullptr) {
        return;
    }
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    // The factory decides which object is made, so its class is checked before it is filled.
    auto* table = dynamic_cast<ParamTranslationTable*>(created.AsResource());
    if (table == nullptr) {
        return;
    }
    for (const KRUXMLNode* child = root->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (const KRUXMLElement* element = child->ToElement()) {
            // The result is not checked: an element that cannot be used is left out and the rest
            // of the table still loads.
            ReadParamTranslation(*element, *table, m_enums);
        }
    }
    out = created;
}
