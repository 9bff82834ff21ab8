/*
 * Turns lists of vertex elements into device vertex descriptions and keeps the shared formats used
 * for meshes. A format collects elements, then builds its description on the first GetDescription
 * or Apply. Shared formats are created on first request, handed to the current owner for deletion
 * and remembered in a slot table that owns nothing. One table file generates both the slot indices
 * and the getters, which keeps them in step.
 */
#include "render/util/VertexFormat.h"

#include "render/ral/IRALDevice.h"
#include "render/ral/IRALVertexDescription.h"
#include "render/util/VertexElement.h"

#include <algorithm>
#include <initializer_list>

VertexFormat::~VertexFormat() {
    delete m_description;
}

// Add elements before the description is first requested: one that already exists is not rebuilt
// here.
void VertexFormat::AddElement(const VertexElement* element) {
    m_elements.push_back(element);
    m_stride += element->GetSize();
}

IRALVertexDescription* VertexFormat::GetDescription(IRALDevice* device) {
    if (m_description == nullptr) {
        Build(device, {&m_elements});
    }
    return m_description;
}

bool VertexFormat::Apply(IRALDevice* device) {
    IRALVertexDescription* description = GetDescription(device);
    return description != nullptr && description->Apply(device);
}

// Replaces the old description. Usage flags are gathered over all streams, while m_stride is left
// alone.
bool VertexFormat::Build(IRALDevice* device, const std::vector<const ElementList*>& streams) {
    delete m_description;
    m_description = device->CreateVertexDescription();
    if (m_description == nullptr) {
        return false;
    }
    m_description->Clear();
    m_usageFlags = 0;
    for (size_t stream = 0; stream < streams.size(); ++stream) {
        // Offsets restart in each stream: a Float3 position, Float3 normal and Float2 texture
        // coordinate land at 0, 12 and 24.
        uint32_t offset = 0;
        for (const VertexElement* element : *streams[stream]) {
            m_description->AddElement(static_cast<uint32_t>(stream), offset, element->GetType(),
                                      element->GetExtra(), element->GetSemantic());
            offset += element->GetSize();
            switch (element->GetSemantic()) {
            case VertexSemantic::Normal:
                m_usageFlags |= kHasNormal;
                break;
            case VertexSemantic::Tangent:
                m_usageFlags |= kHasTangent;
                break;
            case VertexSemantic::Binormal:
                m_usageFlags |= kHasBinormal;
                break;
            default:
                break;
            }
        }
    }
    return m_description->Create(device);
}

// The elements are not deleted, as the format merely points to them. The emptied format can be
// filled again.
void VertexFormat::Reset() {
    m_elements.clear();
    delete m_description;
    m_description = nullptr;
    m_stride = 0;
    m_usageFlags = 0;
}

// --- Owners

namespace {

IVertexFormatOwner* g_owner = nullptr;

// One slot per shared format, in table order.
enum SharedIndex : uint32_t {
#define AMV_VERTEX_FORMAT(name, stride, ...) k##name,
#include "render/util/VertexFormatTable.inc"
#undef AMV_VERTEX_FORMAT
    kSharedFormats
};
// Adding or removing a table row requires the same change to kSharedCount.
static_assert(kSharedFormats == VertexFormats::kSharedCount);

VertexFormat* g_shared[kSharedFormats] = {};

using ElementGetter = const VertexElement* (*)();

VertexFormat* Shared(SharedIndex index, std::initializer_list<ElementGetter> elements) {
    VertexFormat*& slot = g_shared[index];
    if (slot == nullptr) {
        slot = new VertexFormat();
        GetVertexFormatOwner()->RegisterVertexFormat(slot);
    }
    // Tested apart from the slot, so a shared format emptied by Reset is refilled at the same
    // address on its next request.
    if (slot->GetElements().empty()) {
        for (ElementGetter element : elements) {
            slot->AddElement(element());
        }
    }
    return slot;
}

} // namespace

// Clears the slots after deleting, or the next request would return a deleted format.
RecordingVertexFormatOwner::~RecordingVertexFormatOwner() {
    for (VertexFormat* format : m_formats) {
        delete format;
    }
    VertexFormats::ClearSharedSlots();
}

void RecordingVertexFormatOwner::RegisterVertexFormat(VertexFormat* format) {
    m_formats.push_back(format);
}

IVertexFormatOwner* GetVertexFormatOwner() {
    if (g_owner != nullptr) {
        return g_owner;
    }
    static RecordingVertexFormatOwner fallback;
    return &fallback;
}

// Affects formats created from now on; those already registered stay with their earlier owner. The
// owner passed in is not deleted here.
void SetVertexFormatOwner(IVertexFormatOwner* owner) {
    g_owner = owner;
}

namespace VertexFormats {

// Each row becomes a getter whose trailing arguments are the element getters in layout order; the
// stride column is not used here.
#define AMV_VERTEX_FORMAT(name, stride, ...)                                                       \
    VertexFormat* name() {                                                                         \
        return Shared(k##name, {__VA_ARGS__});                                                     \
    }
#include "render/util/VertexFormatTable.inc"
#undef AMV_VERTEX_FORMAT

// Forgets the formats without deleting them, which is their owner's job.
void ClearSharedSlots() {
    std::fill(std::begin(g_shared), std::end(g_shared), nullptr);
}

VertexFormat* ForMesh(uint32_t texCoordSets, bool color, bool normal, bool tangentFrame) {
    using Getter = VertexFormat* (*)();
    // [sets][colour][normal + tangent frame: none, normal, tangent frame]
    static constexpr Getter kGrid[4][2][3] = {
        {{Pos, PosNormal, PosTangentFrame}, {PosColor, PosNormalColor, PosTangentFrameColor}},
        {{PosUV, PosNormalUV, PosTangentFrameUV},
         {PosColorUV, PosNormalColorUV, PosTangentFrameColorUV}},
        {{PosUV2, PosNormalUV2, PosTangentFrameUV2},
         {PosColorUV2, PosNormalColorUV2, PosTangentFrameColorUV2}},
        {{PosUV3, PosNormalUV3, PosTangentFrameUV3},
         {PosColorUV3, PosNormalColorUV3, PosTangentFrameColorUV3}},
    };
    // The grid ends at three sets; beyond that the colour and tangent choices are ignored.
    if (texCoordSets > 3) {
        return PosNormalUV();
    }
    // A tangent frame counts only together with a normal. Two sets with colour, normal and tangent
    // frame read kGrid[2][1][2], PosTangentFrameColorUV2.
    const int frame = !normal ? 0 : (tangentFrame ? 2 : 1);
    return kGrid[texCoordSets][color ? 1 : 0][frame]();
}

} // namespace VertexFormats
