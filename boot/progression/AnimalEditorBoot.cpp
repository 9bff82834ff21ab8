/*
 * Connects the animal editor to the loaded setting's entities and to the appearance data kept for
 * each GUID. The pen world finds the entity manager through the setting manager and makes entities
 * from stored instances. The registry class turns an entity into its GUID and uses that to reach
 * the drawn model, morph weights and material table, so editor changes land on shared data. The
 * constructor at the end joins these parts with the preview, session and model by handing out
 * addresses of its own members.
 */
#include "boot/progression/AnimalEditorBoot.h"

#include "animation/scene/SceneAttachmentBuilder.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "audio/SoundSystem.h"
#include "progression/economy/ProgressionData.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "render/morph/MorphWeightSet.h"
#include "render/morph/RenderModel.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/setting/MaterialOverrideTable.h"

// The settings member points at the place holding the manager, and the whole chain is followed on
// each call, so a setting change needs no update here. A missing link or an entity manager of
// another class gives null.
EntityManager* SettingPenWorld::Entities() const {
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = settings != nullptr ? settings->GetSettingContent() : nullptr;
    return content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
}

// An empty name is not searched for; it gives an empty handle, as does having no setting loaded.
EntityHandle SettingPenWorld::FindEntityByName(const StringToken& name) {
    EntityManager* entities = Entities();
    return entities != nullptr && !name.IsEmpty() ? entities->FindEntityByName(name)
                                                  : EntityHandle();
}

// The order matters: the model step visits the instance, then the appearance table is requested,
// and only then is the entity created from that same instance. An empty handle means there was no
// setting, no instance or no entity made.
EntityHandle
SettingPenWorld::CreateEntity(const KRIntrusivePointer<IKRPropertyContainer>& instance) {
    EntityManager* entities = Entities();
    if (entities == nullptr || instance == nullptr) {
        return EntityHandle();
    }
    if (m_modelStep != nullptr) {
        m_modelStep->Visit(*instance);
    }
    // The pen animal wears the editor's painted coat: the preview fills the GUID's table (and
    // empties whatever it held when it takes the animal's description).
    uint32_t guid = 0;
    // A GUID of 0 stands for none, so such an instance gets no table but its entity is still
    // created.
    KRPropertyMap::GetGuid(*instance, StringToken("GUID"), guid);
    if (m_appearance != nullptr && guid != 0) {
        m_appearance->FindOrCreate(guid, true);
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
    // The handle is bound to the GUID and the manager without a check that the entity exists, so
    // callers must test what it resolves to.
    handle.Assign(guid, entities);
    return handle;
}

MaterialOverrideTable* EditorEntityRegistry::FindSharedTable(uint32_t guid) {
    return m_appearance != nullptr && guid != 0 ? m_appearance->FindOrCreate(guid, false) : nullptr;
}

KRIntrusivePointer<RenderModel> EditorEntityRegistry::DrawnModel(Entity& entity) const {
    const uint32_t guid = entity.GetGUID();
    if (m_appearance == nullptr || guid == 0) {
        return nullptr;
    }
    // The registry hands models out under their ref-counted base class. The cast gives null both
    // for a GUID without a model and for an object of another class.
    KRIntrusivePointer<KRURefCounted> model = m_appearance->FindModel(guid);
    return KRIntrusivePointer<RenderModel>(dynamic_cast<RenderModel*>(model.Get()));
}

// The -1 marks an unknown weight and keeps it apart from 0, which a target can really have. It
// covers a missing registry, GUID, morph state or target.
float EditorEntityRegistry::DrawnMorphWeight(Entity& entity, const StringToken& target) const {
    const uint32_t guid = entity.GetGUID();
    if (m_appearance == nullptr || guid == 0) {
        return -1.0f;
    }
    KRIntrusivePointer<KRURefCounted> state = m_appearance->FindMorphState(guid);
    const auto* selection = dynamic_cast<const MorphSelection*>(state.Get());
    float weight = -1.0f;
    if (selection == nullptr || !selection->weights.FindWeight(target, weight)) {
        // Returned as a constant, so the answer does not depend on what a failed lookup left in
        // the variable.
        return -1.0f;
    }
    return weight;
}

void EditorEntityRegistry::Apply(Entity& entity, const StringToken& targetName, float weight,
                                 const StringToken& baseName) {
    const uint32_t guid = entity.GetGUID();
    if (m_appearance == nullptr || guid == 0 || targetName.IsEmpty()) {
        return;
    }
    // The model's morph instance reads these weights whenever it is drawn.
    KRIntrusivePointer<KRURefCounted> state = m_appearance->FindMorphState(guid);
    // Only a state that the registry already holds is changed; without one the weight is dropped
    // and no state is made.
    if (auto* selection = dynamic_cast<MorphSelection*>(state.Get())) {
        selection->weights.SetWeight(targetName, weight, baseName);
    }
}

void EditorEntityRegistry::SetAttachmentShown(Entity& entity, const StringToken& name, bool on) {
    static const StringToken kAttachments("MeshAttachments");
    const IKRPropertyContainer* map = entity.GetPropertyMap();
    // The drawn model is fetched before the attachment file, so an entity without a model causes
    // no file request.
    KRIntrusivePointer<RenderModel> model = DrawnModel(entity);
    if (map == nullptr || model == nullptr) {
        return;
    }
    // The entity's property map names the attachment set, and that set together with the drawn
    // model is what the builder needs to show or hide one piece.
    KRIntrusivePointer<IKRPropertyContainer> attachments =
        RequestDataFile(m_resources, ReadResourceName(*map, kAttachments));
    if (attachments != nullptr) {
        SceneAttachmentBuilder::SetAttachmentShown(*model, *attachments, name, on);
    }
}

void EditorEntityRegistry::ApplyMaterialTable(Entity& entity, const MaterialOverrideTable& table) {
    KRIntrusivePointer<RenderModel> model = DrawnModel(entity);
    // A table without fallbacks leaves the model's materials as they are. The resolver only
    // borrows the table and lives for this one mapping.
    if (model != nullptr && table.HasFallbacks()) {
        MaterialOverrideResolver resolver(&table);
        model->MapMaterials(resolver);
    }
}

void SoundSystemEvents::PostGlobalSoundEvent(const StringToken& key) {
    if (m_sound != nullptr) {
        m_sound->PostGlobalSoundEvent(key);
    }
}

namespace {

// One registry object fills three roles through its three base interfaces, so it must outlive the
// preview. The texture generator may be null.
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

// Members are built in the order the struct declares them, so each address passed on belongs to a
// member declared earlier; keep that when adding one. The optional parts form a chain: no device
// gives no maker, no maker gives no texture generator, and the preview then receives null for
// textures. The model step is always constructed, but the pen world gets it only when there are
// model resources.
EditorModelBoot::EditorModelBoot(const Services& services)
    : modelStep(services.modelResources, services.morphPackages, services.attachmentBuilder,
                services.appearance),
      world(services.settings, services.modelResources != nullptr ? &modelStep : nullptr,
            services.appearance),
      sound(services.sound), entities(&world, services.appearance, services.resources),
      maker(services.device != nullptr
                ? std::make_unique<DeviceProceduralTextureMaker>(services.device, services.messages)
                : nullptr),
      textures(maker != nullptr
                   ? std::make_unique<TexGenAnimalTextures>(services.database, maker.get())
                   : nullptr),
      preview(PreviewServices(entities, textures.get())),
      session(AnimalEditorSession::Services{services.messages, &sound, services.preparer,
                                            services.instances, &world, services.catalog,
                                            services.resources}),
      model(AnimalEditorModel::Services{services.messages, services.resources, &world,
                                        services.instances, &preview, &session, services.catalog}),
      slots(services.resources, services.instances, nullptr, services.newItems) {}
