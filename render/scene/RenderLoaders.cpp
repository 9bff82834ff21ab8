/*
 * Connects the renderer's resource types to a resource database, giving it for each type a loader
 * and a factory for new resources. The services are passed on as plain pointers, so they must stay
 * alive as long as what is registered here. A missing device is tolerated during registration: the
 * loaders that need something from it are handed null instead.
 */
#include "render/scene/RenderLoaders.h"

#include "render/lighting/LightRig.h"
#include "render/ral/IRALDevice.h"
#include "render/scene/EffectInstance.h"
#include "render/scene/MaterialLoader.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/TextureLoader.h"
#include "resources/database/ResourceDatabase.h"

namespace {

// Texture files make their own resources; the factory makes the empty texture (no device
// texture, format 22) that a request for a new texture resource gets.
class EmptyTextureFactory final : public IKRUResourceFactory {
public:
    explicit EmptyTextureFactory(KRMessageManager* messages) : m_messages(messages) {}
    // Each call makes a new resource, and the handle written to the caller's argument is the only
    // reference kept here.
    void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t /*extra*/) override {
        out = ResourceHandle(new ProceduralTexture(name, m_messages));
    }

private:
    // Borrowed; each texture made here gets it for its device lost and reset messages.
    KRMessageManager* m_messages;
};

} // namespace

void RegisterRenderLoaders(ResourceDatabase& database, const RenderLoaderServices& services) {
    // Fetched once and shared by the material and parameter translation loaders, which both
    // receive null when there is no device.
    const StringToEnumConverter* enums =
        services.device != nullptr ? services.device->GetStringToEnumConverter() : nullptr;
    database.RegisterLoader(EffectInstance::kResourceType,
                            new EffectLoader(services.device, kEffectQualityLevel),
                            new EffectInstanceFactory(services.messages));
    // Without a rig manager this type stays unregistered, as the factory has nothing to put its
    // rigs in.
    if (services.lightRigs != nullptr) {
        database.RegisterLoader(LightRig::kResourceType, new LightRigLoader(),
                                new LightRigResourceFactory(services.messages, services.lightRigs));
    }
    database.RegisterLoader(RenderMaterial::kResourceType,
                            new MaterialLoader(services.modes, enums, services.placeholder),
                            new RenderMaterialFactory(services.clock, services.updaters));
    database.RegisterLoader(ParamTranslationTable::kResourceType, new ParamTranslationLoader(enums),
                            new KRUTemplatedResourceFactory<ParamTranslationTable>());
    // The device supplies the part that makes device textures; the animation factory and the
    // messages go to the loader beside it.
    database.RegisterLoader(kTextureResourceType,
                            new TextureLoader(services.device != nullptr
                                                  ? services.device->CreateTextureLoader()
                                                  : nullptr,
                                              services.messages, services.animations),
                            new EmptyTextureFactory(services.messages));
}
