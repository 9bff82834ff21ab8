#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/SettingGUISetup.h"

#include <cstdint>
#include <vector>

class AnimalEditorModel;
class EntityInstancePreparerFactory;
class IAnimalFamilyCatalog;
class IKRPropertyContainer;
class IResourceRequester;
class InstanceDataStore;
class KRMessageManager;

// The entities of the loaded setting, as the editor needs them.
class IEditorPenWorld {
public:
    virtual ~IEditorPenWorld() = default;
    // Empty when no live entity has the name.
    virtual EntityHandle FindEntityByName(const StringToken& name) = 0;
    // Has the setting make the entity of a stored instance; empty when it cannot.
    virtual EntityHandle CreateEntity(const KRIntrusivePointer<IKRPropertyContainer>& instance) = 0;
};

// The sound system's global events by configuration key; keys it does not define do nothing.
class IGlobalSoundEvents {
public:
    virtual ~IGlobalSoundEvents() = default;
    virtual void PostGlobalSoundEvent(const StringToken& key) = 0;
};

// The viewing pen: points it at the family's editor setting, puts a fresh editor animal into
// it and takes it out again, and keeps the editor models.
class AnimalEditorSession final : public ICurrentFamilyHolder, public IViewingPenSelector {
public:
    struct Services {
        KRMessageManager* messages = nullptr;
        IGlobalSoundEvents* sound = nullptr;
        EntityInstancePreparerFactory* preparer = nullptr;
        InstanceDataStore* instances = nullptr;
        IEditorPenWorld* world = nullptr;
        IAnimalFamilyCatalog* catalog = nullptr;
        // Reads the family's pen setting for the rules it sets its animal; null sets none.
        IResourceRequester* resources = nullptr;
    };

    explicit AnimalEditorSession(const Services& services);
    AnimalEditorSession(const AnimalEditorSession&) = delete;
    AnimalEditorSession& operator=(const AnimalEditorSession&) = delete;

    void RegisterModel(AnimalEditorModel* model);
    void UnregisterModel(AnimalEditorModel* model);
    void SetCurrentFamily(const StringToken& family) override { m_family = family; }
    const StringToken& GetFamily() const { return m_family; }
    const StringToken& GetSpawnedName() const { return m_spawnedName; }

    // The family's "EditorSetting" becomes the pen's "Setting".
    void SelectEditorSetting(const StringToken& family) override;
    // Once per visit: a second call while the animal is in the pen does nothing.
    void SpawnEditedAnimal();
    void DespawnEditedAnimal();
    void PostAnimalSoundsMute(bool unmute);

private:
    // The pen setting's own "SettingPersonalityVariables" and "PrimaryBehaviorGraph" on the fresh
    // animal, where it has them.
    void TakePenRules(IKRPropertyContainer& instance);

    Services m_services;
    std::vector<AnimalEditorModel*> m_models;
    StringToken m_family;
    StringToken m_spawnedName;
    int32_t m_counter = 1;
};
