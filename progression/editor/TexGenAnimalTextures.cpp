/*
 * Builds a paintable texture from a descriptor and repaints it lazily. Create reads the descriptor
 * into an op list and hands that list to a texture object, which keeps it in its own descriptor
 * set. UpdateLayer merely reconfigures an operation and marks the picture stale; the painting
 * happens in GetMaterial. The textures keep a pointer to the generator's reader, so the generator
 * must outlive them.
 */
#include "progression/editor/TexGenAnimalTextures.h"

#include "properties/IKRPropertyContainer.h"
#include "render/scene/ProceduralTexture.h"
#include "render/texgen/TextureGenDescSet.h"

namespace {

// One descriptor's texture: its layers are the descriptor's operations, repainted on the next
// read after a layer changed.
class TexGenAnimalTexture final : public IGeneratedAnimalTexture {
public:
    // The list must not be null. Its name is copied in the initialiser, before the body moves the
    // list away.
    TexGenAnimalTexture(TextureGenOpsReader* reader, IProceduralTextureMaker* maker,
                        std::unique_ptr<TextureGenOpList> ops)
        : m_reader(reader), m_set(maker, nullptr), m_name(ops->GetName()) {
        m_set.AddDescription(std::move(ops));
        // Borrowed from the set, which holds this one description, hence index 0.
        m_ops = m_set.GetOpList(0);
    }
    size_t GetLayerCount() const override { return m_ops != nullptr ? m_ops->GetOpCount() : 0; }
    void UpdateLayer(size_t index, const IKRPropertyContainer& op) override {
        TextureGenOp* layer = m_ops != nullptr ? m_ops->GetOp(index) : nullptr;
        if (layer != nullptr && m_reader->GetRegistry().Configure(*layer, op)) {
            m_dirty = true;
        }
    }
    KRIntrusivePointer<KRURefCounted> GetMaterial() override {
        if (m_dirty || m_texture == nullptr) {
            // On failure the dirty flag stays set, so the next read tries again instead of handing
            // out a stale picture.
            if (!m_set.Generate(0, m_texture)) {
                return nullptr;
            }
            m_dirty = false;
        }
        return KRIntrusivePointer<KRURefCounted>(m_texture.Get());
    }
    const StringToken& GetName() const override { return m_name; }

private:
    TextureGenOpsReader* m_reader;
    TextureGenDescSet m_set;
    TextureGenOpList* m_ops = nullptr;
    StringToken m_name;
    KRIntrusivePointer<ProceduralTexture> m_texture;
    bool m_dirty = true;
};

} // namespace

TexGenAnimalTextures::TexGenAnimalTextures(ResourceDatabase* database,
                                           IProceduralTextureMaker* maker)
    : m_reader(database), m_maker(maker) {}

std::unique_ptr<IGeneratedAnimalTexture>
TexGenAnimalTextures::Create(const IKRPropertyContainer& desc) {
    std::unique_ptr<TextureGenOpList> ops = m_reader.MakeList(desc);
    // No list means no texture object, which keeps the constructor's precondition.
    if (ops == nullptr) {
        return nullptr;
    }
    return std::make_unique<TexGenAnimalTexture>(&m_reader, m_maker, std::move(ops));
}
