#include "boot/progression/AnimalEditorBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "audio/SoundSystem.h"
#include "properties/IKRPropertyContainer.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/setting/InstanceAppearanceSteps.h"

EntityManager* SettingPenWorld::Entities() const {
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = settings != nullptr ? settings->GetSettingContent() : nullptr;
    return content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
}

EntityHandle SettingPenWorld::FindEntityByName(const StringToken& name) {
    EntityManager* entities = Entities();
    return entities != nullptr && !name.IsEmpty() ? entities->FindEntityByName(name)
                                                  : EntityHandle();
}

EntityHandle
SettingPenWorld::CreateEntity(const KRIntrusivePointer<IKRPropertyContainer>& instance) {
    EntityManager* entities = Entities();
    if (entities == nullptr || instance == nullptr) {
        return EntityHandle();
    }
    Entity* entity = entities->CreateEntity(*instance);
    return entity != nullptr ? entities->HandleOf(entity) : EntityHandle();
}

EntityHandle EditorEntityRegistry::FindEntity(uint32_t guid) {
    EntityManager* entities = m_world != nullptr ? m_world->Entities() : nullptr;
    if (entities == nullptr || guid == 0) {
        return EntityHandle();
    }
    EntityHandle handle;
    handle.Assign(guid, entities);
    return handle;
}

MaterialOverrideTable* EditorEntityRegistry::FindSharedTable(uint32_t guid) {
    return m_appearance != nullptr && guid != 0 ? m_appearance->FindOrCreate(guid, false) : nullptr;
}

void SoundSystemEvents::PostGlobalSoundEvent(const StringToken& key) {
    if (m_sound != nullptr) {
        m_sound->PostGlobalSoundEvent(key);
    }
}

namespace {

AnimalPreview::Services PreviewServices(EditorEntityRegistry& entities,
                                        IAnimalTextureGenerator* textures) {
    AnimalPreview::Services services;
    services.entities = &entities;
    services.morphs = &entities;
    services.attachments = &entities;
    services.textures = textures;
    return services;
}

} // namespace

EditorModelBoot::EditorModelBoot(const Services& services)
    : world(services.settings), sound(services.sound), entities(&world, services.appearance),
      maker(services.device != nullptr
                ? std::make_unique<DeviceProceduralTextureMaker>(services.device, services.messages)
                : nullptr),
      textures(maker != nullptr
                   ? std::make_unique<TexGenAnimalTextures>(services.database, maker.get())
                   : nullptr),
      preview(PreviewServices(entities, textures.get())),
      session(AnimalEditorSession::Services{services.messages, &sound, services.preparer,
                                            services.instances, &world, services.catalog}),
      model(AnimalEditorModel::Services{services.messages, services.resources, &world,
                                        services.instances, &preview, &session, services.catalog}),
      slots(services.resources, services.instances, nullptr, services.newItems) {}
