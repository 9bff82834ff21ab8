/*
 * Pairs op lists with destination names and paints a chosen list into a texture. Generation looks
 * the list up by index, asks the borrowed maker for a texture if the caller has none, then runs
 * the ops with the stored context.
 */
#include "render/texgen/TextureGenDescSet.h"

#include "render/scene/ProceduralTexture.h"
#include "render/texgen/TextureGenOp.h"

KRIntrusivePointer<ProceduralTexture> DeviceProceduralTextureMaker::Make(uint32_t width,
                                                                         uint32_t height) {
    // The ops accept only A8R8G8B8 targets, so another format here would make them fail.
    return CreateProceduralTexture(m_device, m_manager, width, height, 1, RALFormat::A8R8G8B8,
                                   false, false);
}

TextureGenDescSet::TextureGenDescSet(IProceduralTextureMaker* maker, void* context)
    : m_maker(maker), m_context(context) {}

TextureGenDescSet::~TextureGenDescSet() = default;

std::vector<StringToken>&
TextureGenDescSet::AddDescription(std::unique_ptr<TextureGenOpList> list) {
    m_descs.push_back(Description{std::move(list), {}});
    // The reference points into the vector's last element, so fill it before adding another
    // description, which may move the elements.
    return m_descs.back().destinations;
}

std::vector<StringToken>* TextureGenDescSet::GetDestinationNames(size_t index) {
    return index < m_descs.size() ? &m_descs[index].destinations : nullptr;
}

TextureGenOpList* TextureGenDescSet::GetOpList(size_t index) {
    return index < m_descs.size() ? m_descs[index].ops.get() : nullptr;
}

bool TextureGenDescSet::Generate(size_t index, KRIntrusivePointer<ProceduralTexture>& texture) {
    TextureGenOpList* ops = GetOpList(index);
    if (ops == nullptr) {
        return false;
    }
    if (texture == nullptr) {
        uint32_t width = 0;
        uint32_t height = 0;
        ops->GetSize(width, height);
        if (m_maker != nullptr) {
            // Sides default separately: 512 by 0 becomes 512 by 256. The caller's reference is set
            // before painting, so it keeps the new texture even if an op then fails.
            texture =
                m_maker->Make(width < 1 ? kDefaultSize : width, height < 1 ? kDefaultSize : height);
        }
        if (texture == nullptr) {
            return false;
        }
    }
    return ops->Apply(*texture, m_context);
}
