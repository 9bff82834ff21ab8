#pragma once

#include "progression/editor/TexGenAnimalTextures.h"
#include "render/morph/MorphWeightSet.h"
#include "render/texgen/TextureGenDescSet.h"
#include "world/setting/InstanceAppearanceSteps.h"

#include <memory>

class IRALDevice;
class IResourceRequester;
class KRMessageManager;
class ResourceDatabase;

// What the setting loader asks of the animal editor while it prepares stored animals: their
// coat recipes narrowed to the chosen patterns, the generated textures as the material
// overrides of their GUID, and the morph weights of their chosen parts.
class SettingEditorServices final : public IAnimalEditorServices {
public:
    // None is owned; all outlive the services. Without a device nothing is generated.
    SettingEditorServices(IResourceRequester* resources, ResourceDatabase* database,
                          IRALDevice* device, KRMessageManager* messages);

    void AdjustTextureDescs(KRPropertyVector& textureDescs, const KRPropertyValueRef& layout,
                            const KRPropertyValueRef& partSelection) override;
    std::unique_ptr<IGeneratedTextureSet> GenerateTextures(KRPropertyVector& textureDescs) override;
    void FillOverrides(MaterialOverrideTable& table, IGeneratedTextureSet& textures) override;
    KRIntrusivePointer<KRURefCounted> CreateMorphSelection() override;
    bool LoadMorphPackages(const IKRPropertyContainer& instance, KRURefCounted& selection) override;

private:
    IResourceRequester* m_resources;
    std::unique_ptr<DeviceProceduralTextureMaker> m_maker;
    std::unique_ptr<TexGenAnimalTextures> m_textures;
};
