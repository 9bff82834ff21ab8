/*
 * Builds texture painting ops from property maps and runs them on the pixels of a locked texture.
 * The reader walks the op maps of a description, the registry picks a factory by the op name in
 * the map, and the factory makes and configures the op. The resulting list applies its active ops
 * in order to the same memory, so a later op works on what earlier ones left. Updating a list
 * reconfigures the existing ops by position instead of making new ones.
 */
#include "render/texgen/TextureGenOp.h"

#include "core/math/Vector3.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALPixelView.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceRequests.h"

#include <algorithm>
#include <cstring>

namespace {

const StringToken& NameKey() {
    static const StringToken key("Name");
    return key;
}

// What every op reads besides its own values.
struct OpBasics {
    StringToken name;
    bool active = true;
};

// An op without these entries gets an empty name and is active. The defaults are locals passed by
// address, so the values are copied out before the function returns.
OpBasics ReadBasics(const IKRPropertyContainer& map) {
    OpBasics basics;
    const StringToken empty;
    basics.name = *map.GetValueOrDefault<StringToken>(NameKey(), &empty);
    const bool yes = true;
    basics.active = *map.GetValueOrDefault<bool>(StringToken("Active"), &yes);
    return basics;
}

void StoreBasics(TextureGenOp& op, const OpBasics& basics) {
    op.SetName(basics.name);
    op.SetActive(basics.active);
}

// The maps carry colours as three components; alpha is fixed at 1.
RALColor OpaqueColor(const Vector3& rgb) {
    return {rgb.x, rgb.y, rgb.z, 1.0f};
}

class ColorFillFactory final : public ITextureGenOpFactory {
public:
    std::unique_ptr<TextureGenOp> Make() override { return std::make_unique<ColorFillOp>(); }
    bool Configure(TextureGenOp& op, const IKRPropertyContainer& map) override {
        // The cast fails when an update brings a map of this kind to an op of another kind.
        // Everything is checked before the first setter, so a refused op keeps its old values.
        auto* fill = dynamic_cast<ColorFillOp*>(&op);
        // The kind name serves twice: it is the value of the map's op name and also the key under
        // which the colour is stored.
        const Vector3* color = map.GetValueOrDefault<Vector3>(ColorFillOp::KindName(), nullptr);
        if (fill == nullptr || color == nullptr) {
            return false;
        }
        StoreBasics(*fill, ReadBasics(map));
        fill->SetColor(OpaqueColor(*color));
        return true;
    }
};

class LayerBlenderFactory final : public ITextureGenOpFactory {
public:
    explicit LayerBlenderFactory(ResourceDatabase* database) : m_database(database) {}
    std::unique_ptr<TextureGenOp> Make() override { return std::make_unique<LayerBlenderOp>(); }
    bool Configure(TextureGenOp& op, const IKRPropertyContainer& map) override {
        auto* blender = dynamic_cast<LayerBlenderOp*>(&op);
        const auto* name =
            map.GetValueOrDefault<UnicodeStringToken>(StringToken("LayerBlenderTexture"), nullptr);
        const Vector3* color =
            map.GetValueOrDefault<Vector3>(StringToken("LayerBlenderColor"), nullptr);
        // Texture name and colour are required, while a missing alpha is taken as 0 further down.
        if (blender == nullptr || name == nullptr || color == nullptr || m_database == nullptr) {
            return false;
        }
        ResourceHandle handle;
        RequestResourceRef(*m_database, handle, *name, true, kTextureResourceType);
        // The cast yields null both for a null resource and for one that is no texture, so one
        // test covers both.
        auto* layer = dynamic_cast<ITextureResource*>(handle.AsResource());
        if (layer == nullptr) {
            return false;
        }
        const float zero = 0.0f;
        const float alpha = *map.GetValueOrDefault<float>(StringToken("LayerBlenderAlpha"), &zero);
        StoreBasics(*blender, ReadBasics(map));
        // The op takes its own reference on the layer, which therefore outlives the local handle.
        blender->Set(layer, alpha, OpaqueColor(*color));
        return true;
    }

private:
    ResourceDatabase* m_database;
};

// The map held by a list element; null for elements of other kinds.
const IKRPropertyContainer* ElementMap(const KRPropertyVector& list, int32_t index) {
    const KRPropertyValueRef* holder = list.HolderAt(index);
    const auto* value =
        holder != nullptr ? dynamic_cast<const MapPropertyValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Get() : nullptr;
}

KRIntrusivePointer<KRPropertyVector> OpMaps(const IKRPropertyContainer& description) {
    KRIntrusivePointer<KRPropertyVector> list;
    description.GetVectorOr(list, StringToken("TextureGenOps"), nullptr);
    return list;
}

} // namespace

// --- TextureGenOp

void TextureGenOp::Prepare(void* /*context*/, void** first, void** second) {
    // The base version has nothing to prepare and only clears the outputs; the caller may pass
    // null for either.
    if (first != nullptr) {
        *first = nullptr;
    }
    if (second != nullptr) {
        *second = nullptr;
    }
}

// --- ColorFillOp

const StringToken& ColorFillOp::KindName() {
    static const StringToken name("ColorFill");
    return name;
}

void ColorFillOp::GetSize(uint32_t& width, uint32_t& height) const {
    // A fill has no size of its own. Zero never wins the maximum taken by the list, so other ops
    // decide the size, or the default of the description set applies.
    width = 0;
    height = 0;
}

bool ColorFillOp::Apply(uint8_t* data, int32_t pitch, ProceduralTexture& target) {
    const RALTextureDesc& desc = target.GetDesc();
    // The copying below counts on 4 bytes per texel, which this format guarantees.
    if (desc.format != RALFormat::A8R8G8B8 || data == nullptr) {
        return false;
    }
    // This must come before the texel write, because an empty texture has no texel at 0, 0.
    if (desc.width == 0 || desc.height == 0) {
        return true;
    }
    // One texel through the format's addressing, then copied: a coat is a megabyte of texels.
    if (!WriteTexelColor(target.GetTexture(), data, pitch, desc.format, 0, 0, m_color)) {
        return false;
    }
    // Rows are stored in 64-byte blocks of the texel kept in registers, then the tail.
    uint8_t block[64];
    // The block holds 16 copies of the texel. Being separate from the texture, it can also be
    // copied over the first row without overlapping it.
    for (size_t i = 0; i < sizeof block; i += 4) {
        std::memcpy(block + i, data, 4);
    }
    // The width is widened before multiplying, so the product is not cut to 32 bits where size_t
    // is larger. A width of 100 gives 400 bytes: 6 blocks cover 384 and the tail copies 16.
    const size_t rowBytes = size_t{desc.width} * 4;
    for (uint32_t y = 0; y < desc.height; ++y) {
        // The offset is computed as a signed value, so a negative pitch works too. Padding between
        // the end of a row and the pitch is not written.
        uint8_t* row = data + static_cast<ptrdiff_t>(y) * pitch;
        size_t x = 0;
        for (; x + sizeof block <= rowBytes; x += sizeof block) {
            std::memcpy(row + x, block, sizeof block);
        }
        // The tail is shorter than a block and a multiple of 4, so it holds whole texels; it is
        // empty when the width is a multiple of 16.
        std::memcpy(row + x, block, rowBytes - x);
    }
    return true;
}

// --- LayerBlenderOp

const StringToken& LayerBlenderOp::KindName() {
    static const StringToken name("LayerBlender");
    return name;
}

LayerBlenderOp::LayerBlenderOp() = default;
LayerBlenderOp::~LayerBlenderOp() = default;

void LayerBlenderOp::Set(ITextureResource* layer, float alpha, const RALColor& color) {
    m_layer = KRIntrusivePointer<ITextureResource>(layer);
    m_alpha = alpha;
    m_color = color;
}

void LayerBlenderOp::GetSize(uint32_t& width, uint32_t& height) const {
    const IRALTexture* texture = m_layer != nullptr ? m_layer->GetTexture() : nullptr;
    // The layer sets the wanted size because blending does not scale. With layers of 256 and 512
    // in one list the texture becomes 512, and the op with the smaller layer then fails.
    width = texture != nullptr ? texture->GetDesc().width : 0;
    height = texture != nullptr ? texture->GetDesc().height : 0;
}

bool LayerBlenderOp::Apply(uint8_t* data, int32_t pitch, ProceduralTexture& target) {
    // The texture is fetched once and kept. A layer may be an animation, which can move on with
    // each fetch, and the size check and the lock must see the same frame.
    IRALTexture* layer = m_layer != nullptr ? m_layer->GetTexture() : nullptr;
    if (layer == nullptr || data == nullptr) {
        return false;
    }
    const RALTextureDesc& targetDesc = target.GetDesc();
    const RALTextureDesc layerDesc = layer->GetDesc();
    // These checks stand before the lock, so the early return has nothing to unlock.
    if (layerDesc.width != targetDesc.width || layerDesc.height != targetDesc.height ||
        (layerDesc.format != RALFormat::L8 && layerDesc.format != RALFormat::R8G8B8) ||
        targetDesc.format != RALFormat::A8R8G8B8) {
        return false;
    }
    int32_t layerPitch = 0;
    const auto* bits = static_cast<const uint8_t*>(layer->Lock(&layerPitch, 0, kRALLockReadBack));
    if (bits == nullptr) {
        return false;
    }
    const bool blended =
        RALBlend(data, pitch, targetDesc, bits, layerPitch, layerDesc, m_alpha, m_color);
    // The layer is unlocked whether or not the blend succeeded; a return placed between lock and
    // unlock would leave it locked.
    layer->Unlock();
    return blended;
}

// --- TextureGenOpRegistry

TextureGenOpRegistry::TextureGenOpRegistry(ResourceDatabase* database) {
    m_factories.emplace_back(ColorFillOp::KindName(), std::make_unique<ColorFillFactory>());
    m_factories.emplace_back(LayerBlenderOp::KindName(),
                             std::make_unique<LayerBlenderFactory>(database));
    // The lookup is a binary search with this same ordering, so a new factory has to be added
    // before the sort.
    std::sort(m_factories.begin(), m_factories.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

TextureGenOpRegistry::~TextureGenOpRegistry() = default;

ITextureGenOpFactory* TextureGenOpRegistry::Find(const IKRPropertyContainer& map) const {
    const StringToken* kind =
        map.GetValueOrDefault<StringToken>(StringToken("TextureGenOpName"), nullptr);
    if (kind == nullptr) {
        return nullptr;
    }
    const auto it = std::lower_bound(
        m_factories.begin(), m_factories.end(), *kind,
        [](const auto& entry, const StringToken& key) { return entry.first < key; });
    // The search stops at the first key not less than the wanted one, so an unknown kind lands on
    // a neighbour or on the end; the equality test turns both into null.
    return it != m_factories.end() && it->first == *kind ? it->second.get() : nullptr;
}

std::unique_ptr<TextureGenOp> TextureGenOpRegistry::Create(const IKRPropertyContainer& map) {
    ITextureGenOpFactory* factory = Find(map);
    if (factory == nullptr) {
        return nullptr;
    }
    std::unique_ptr<TextureGenOp> op = factory->Make();
    // An op that cannot be configured is destroyed here, so callers never receive a half-filled
    // one.
    if (op == nullptr || !factory->Configure(*op, map)) {
        return nullptr;
    }
    return op;
}

bool TextureGenOpRegistry::Configure(TextureGenOp& op, const IKRPropertyContainer& map) {
    // The factory is chosen by the map, not by the op, so a map whose kind has changed reaches a
    // factory that refuses the op.
    ITextureGenOpFactory* factory = Find(map);
    return factory != nullptr && factory->Configure(op, map);
}

// --- TextureGenOpList

TextureGenOpList::~TextureGenOpList() = default;

bool TextureGenOpList::Apply(ProceduralTexture& target, void* context) {
    // An empty list counts as failure, whereas a list whose ops are all inactive succeeds and
    // leaves the pixels as they were.
    if (m_ops.empty()) {
        return false;
    }
    int32_t pitch = 0;
    auto* data = static_cast<uint8_t*>(target.Lock(0, &pitch));
    if (data == nullptr) {
        return false;
    }
    bool ok = true;
    for (const std::unique_ptr<TextureGenOp>& op : m_ops) {
        if (!op->IsActive()) {
            continue;
        }
        void* first = nullptr;
        void* second = nullptr;
        op->Prepare(context, &first, &second);
        if (!op->Apply(data, pitch, target)) {
            ok = false;
            // Leaving the loop instead of returning makes sure the texture is unlocked. What
            // earlier ops painted stays in it.
            break;
        }
    }
    target.Unlock();
    return ok;
}

void TextureGenOpList::GetSize(uint32_t& width, uint32_t& height) const {
    width = 0;
    height = 0;
    // Sides are maximised separately, so 512 by 128 and 256 by 256 give 512 by 256. Inactive ops
    // count as well, so switching one off does not change the size.
    for (const std::unique_ptr<TextureGenOp>& op : m_ops) {
        uint32_t w = 0;
        uint32_t h = 0;
        op->GetSize(w, h);
        width = std::max(width, w);
        height = std::max(height, h);
    }
}

// --- TextureGenOpsReader

std::unique_ptr<TextureGenOpList>
TextureGenOpsReader::MakeList(const IKRPropertyContainer& description) {
    KRIntrusivePointer<KRPropertyVector> maps = OpMaps(description);
    if (maps == nullptr || maps->Count() == 0) {
        return nullptr;
    }
    auto list = std::make_unique<TextureGenOpList>();
    const StringToken empty;
    list->SetName(*description.GetValueOrDefault<StringToken>(NameKey(), &empty));
    for (int32_t i = 0; i < maps->Count(); ++i) {
        const IKRPropertyContainer* map = ElementMap(*maps, i);
        if (map == nullptr) {
            continue;
        }
        // Maps that yield no op are skipped, so the list can end up shorter than the maps, or even
        // empty.
        if (std::unique_ptr<TextureGenOp> op = m_registry.Create(*map)) {
            list->Append(std::move(op));
        }
    }
    return list;
}

bool TextureGenOpsReader::UpdateList(TextureGenOpList& list,
                                     const IKRPropertyContainer& description) {
    KRIntrusivePointer<KRPropertyVector> maps = OpMaps(description);
    // Maps and ops are matched by position alone, so differing counts are refused before anything
    // is changed. The check also keeps the op index below in range.
    if (maps == nullptr || static_cast<size_t>(maps->Count()) != list.GetOpCount()) {
        return false;
    }
    bool ok = true;
    for (int32_t i = 0; i < maps->Count(); ++i) {
        const IKRPropertyContainer* map = ElementMap(*maps, i);
        TextureGenOp* op = list.GetOp(static_cast<size_t>(i));
        if (map == nullptr || !m_registry.Configure(*op, *map)) {
            // The loop carries on after a failure, so the remaining ops still get their new
            // values; false means that at least one was not updated.
            ok = false;
        }
    }
    return ok;
}
