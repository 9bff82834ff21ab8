#pragma once

#include "progression/editor/AnimalEditorModel.h"
#include "progression/editor/AnimalEditorSession.h"
#include "progression/editor/AnimalPreview.h"
#include "progression/editor/AnimalPreviewServices.h"
#include "progression/editor/TexGenAnimalTextures.h"
#include "progression/exhibit/ExhibitAnimalSlots.h"
#include "render/texgen/TextureGenDescSet.h"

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
class ResourceDatabase;
class SettingManager;
class SoundSystem;

// The loaded setting's entities by name, and the entity of a stored instance made on demand.
class SettingPenWorld final : public IEditorPenWorld {
public:
    explicit SettingPenWorld(SettingManager* const* settings) : m_settings(settings) {}
    EntityHandle FindEntityByName(const StringToken& name) override;
    EntityHandle CreateEntity(const KRIntrusivePointer<IKRPropertyContainer>& instance) override;
    EntityManager* Entities() const;

private:
    SettingManager* const* m_settings;
};

// The loaded setting's entities by GUID and the appearance registry's tables; morphs and
// attachment meshes wait for the entity's mesh instance to carry them, so those calls do
// nothing yet.
class EditorEntityRegistry final : public IAnimalEntityRegistry,
                                   public IAnimalMorphApplier,
                                   public IAnimalAttachmentService {
public:
    EditorEntityRegistry(const SettingPenWorld* world, IAppearanceRegistry* appearance)
        : m_world(world), m_appearance(appearance) {}
    EntityHandle FindEntity(uint32_t guid) override;
    MaterialOverrideTable* FindSharedTable(uint32_t guid) override;
    void Apply(Entity&, const StringToken&, float, const StringToken&) override {}
    void SetAttachmentShown(Entity&, const StringToken&, bool) override {}
    void ApplyMaterialTable(Entity&, const MaterialOverrideTable&) override {}

private:
    const SettingPenWorld* m_world;
    IAppearanceRegistry* m_appearance;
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
    };

    explicit EditorModelBoot(const Services& services);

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
