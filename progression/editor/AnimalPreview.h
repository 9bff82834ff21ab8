#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "progression/editor/AnimalPreviewServices.h"
#include "ui/EditorHubOperations.h"

#include <memory>
#include <vector>

class IKRPropertyContainer;
class MaterialOverrideTable;

// Carries the edited animal's description over to the animal in the viewing pen: morph
// weights, generated textures and their material overrides, attachments and size. Shared by
// every editor model. The description is held by count and the entity by a weak handle, so a
// setting change that frees the pen's animal leaves the preview safe: the entity steps then
// do nothing.
class AnimalPreview final : public IAnimalPreviewControl, public IAnimalColorOperations {
public:
    struct Services {
        IAnimalEntityRegistry* entities = nullptr;
        IAnimalMorphApplier* morphs = nullptr;
        IAnimalAttachmentService* attachments = nullptr;
        IAnimalTextureGenerator* textures = nullptr;
    };

    explicit AnimalPreview(const Services& services);
    ~AnimalPreview() override;
    AnimalPreview(const AnimalPreview&) = delete;
    AnimalPreview& operator=(const AnimalPreview&) = delete;

    // Null forgets the animal, its generated textures, the local table and frozen.
    void SetDescription(IKRPropertyContainer* description);
    IKRPropertyContainer* GetDescription() const { return m_description.Get(); }
    Entity* GetEntity() const;

    void Refresh() override;
    void Update() override;
    void SetSuspended(bool on) { m_suspended = on; }
    bool IsSuspended() const { return m_suspended; }
    void SetFrozen(bool on);
    bool IsFrozen() const { return m_frozen; }

    void SetEntityScale(float scale);
    void CopyEntityScale(const IKRPropertyContainer& source);
    void SetMorphWeight(const StringToken& targetName, float weight);
    void SetTextureGenOpActive(const StringToken& descName, const StringToken& opName, bool active);
    void SetAttachmentShown(const StringToken& name, bool on);
    void SetAttachmentListed(const StringToken& name, bool on);

    void CopyTextureColors(const IKRPropertyContainer& source,
                           IKRPropertyContainer& edited) override;
    void ApplyColorsToOps(IKRPropertyContainer& edited) override;

    size_t GetTextureCount() const { return m_textures.size(); }
    // The picture the texture number index is painted into; null past the set or when it
    // could not be made.
    KRIntrusivePointer<KRURefCounted> GetPainted(size_t index) const {
        return index < m_textures.size() ? m_textures[index].texture->GetMaterial() : nullptr;
    }
    bool HasTextureSet() const { return m_hasSet; }
    const MaterialOverrideTable& GetLocalTable() const { return *m_localTable; }

private:
    struct Texture {
        std::unique_ptr<IGeneratedAnimalTexture> texture;
        std::vector<UnicodeStringToken> destinations;
        // Its place in "TextureGenDescs": a refused descriptor before it leaves the set shorter.
        int32_t descriptor = 0;
    };

    void RebuildTextureSet();
    uint32_t Guid() const;
    void ApplyTable(const MaterialOverrideTable& table);

    Services m_services;
    std::unique_ptr<MaterialOverrideTable> m_localTable;
    std::vector<Texture> m_textures;
    // The length of "TextureGenDescs" the set was made from.
    int32_t m_descriptorCount = 0;
    bool m_hasSet = false;
    KRIntrusivePointer<IKRPropertyContainer> m_description;
    EntityHandle m_entity;
    bool m_suspended = false;
    bool m_frozen = false;
};
