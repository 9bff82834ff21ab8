#pragma once

#include "progression/editor/AnimalEditorModel.h"
#include "progression/editor/AnimalEditorSession.h"
#include "progression/editor/AnimalPreview.h"
#include "progression/editor/AnimalPreviewServices.h"
#include "progression/editor/TexGenAnimalTextures.h"
#include "progression/exhibit/ExhibitAnimalSlots.h"
#include "render/texgen/TextureGenDescSet.h"
#include "world/setting/InstanceAppearanceSteps.h"

#include <memory>

class EntityInstancePreparerFactory;
class EntityManager;
class IAnimalFamilyCatalog;
class IAppearanceRegistry;
class IRALDevice;
class IResourceRequester;
class InstanceDataStore;
class KRMessageManager;
class NewItemTracker;
class RenderModel;
class ResourceDatabase;
class SettingManager;
class SoundSystem;

// The loaded setting's entities by name, and the entity of a stored instance made on demand:
// the instance's own model is prepared first (the setting loader prepared none for it), so
// that the entity is drawn with a model the editor can reshape.
class SettingPenWorld final : public IEditorPenWorld {
public:
    // The step and the registry may be null: entities then draw their plain model.
    SettingPenWorld(SettingManager* const* settings, IInstancePreparationStep* modelStep,
                    IAppearanceRegistry* appearance)
        : m_settings(settings), m_modelStep(modelStep), m_appearance(appearance) {}
    EntityHandle FindEntityByName(const StringToken& name) override;
    EntityHandle CreateEntity(const KRIntrusivePointer<IKRPropertyContainer>& instance) override;
    EntityManager* Entities() const;

private:
    SettingManager* const* m_settings;
    IInstancePreparationStep* m_modelStep;
    IAppearanceRegistry* m_appearance;
};

// The loaded setting's entities by GUID, and what the appearance registry keeps for a GUID:
// the table of generated textures, and the model the entity is drawn with and its morph
// weights, which the editor changes in place. An entity without them makes the calls do
// nothing.
class EditorEntityRegistry final : public IAnimalEntityRegistry,
                                   public IAnimalMorphApplier,
                                   public IAnimalAttachmentService {
public:
    // None is owned; the requester loads the animal's attachment set.
    EditorEntityRegistry(const SettingPenWorld* world, IAppearanceRegistry* appearance,
                         IResourceRequester* resources)
        : m_world(world), m_appearance(appearance), m_resources(resources) {}
    EntityHandle FindEntity(uint32_t guid) override;
    MaterialOverrideTable* FindSharedTable(uint32_t guid) override;
    void Apply(Entity& entity, const StringToken& targetName, float weight,
               const StringToken& baseName) override;
    void SetAttachmentShown(Entity& entity, const StringToken& name, bool on) override;
    void ApplyMaterialTable(Entity& entity, const MaterialOverrideTable& table) override;
    // The model the entity is drawn with; null when the registry has none for its GUID.
    KRIntrusivePointer<RenderModel> DrawnModel(Entity& entity) const;
    // The weight of a morph target the entity is drawn with; -1 when its state holds none.
    float DrawnMorphWeight(Entity& entity, const StringToken& target) const;

private:
    const SettingPenWorld* m_world;
    IAppearanceRegistry* m_appearance;
    IResourceRequester* m_resources;
};

// The sound system's global events.
class SoundSystemEvents final : public IGlobalSoundEvents {
public:
    explicit SoundSystemEvents(SoundSystem* sound) : m_sound(sound) {}
    void PostGlobalSoundEvent(const StringToken& key) override;

private:
    SoundSystem* m_sound;
};

// The animal editor's viewing pen, its shared preview, the edited animal's model and the
// exhibit's animal slots, as the screen registry hands them out.
struct EditorModelBoot {
    struct Services {
        KRMessageManager* messages = nullptr;
        SettingManager* const* settings = nullptr;
        SoundSystem* sound = nullptr;
        EntityInstancePreparerFactory* preparer = nullptr;
        InstanceDataStore* instances = nullptr;
        IAnimalFamilyCatalog* catalog = nullptr;
        IResourceRequester* resources = nullptr;
        ResourceDatabase* database = nullptr;
        IRALDevice* device = nullptr;
        IAppearanceRegistry* appearance = nullptr;
        NewItemTracker* newItems = nullptr;
        // What the pen animal's model is made with, as the setting loader makes animals'
        // models; without the resources the pen animal draws its plain model.
        ISettingResources* modelResources = nullptr;
        IAnimalEditorServices* morphPackages = nullptr;
        IMeshAttachmentBuilder* attachmentBuilder = nullptr;
    };

    explicit EditorModelBoot(const Services& services);

    InstanceModelStep modelStep;
    SettingPenWorld world;
    SoundSystemEvents sound;
    EditorEntityRegistry entities;
    std::unique_ptr<DeviceProceduralTextureMaker> maker;
    std::unique_ptr<TexGenAnimalTextures> textures;
    AnimalPreview preview;
    AnimalEditorSession session;
    // Registered with the session, so it comes after it.
    AnimalEditorModel model;
    ExhibitAnimalSlots slots;
};
