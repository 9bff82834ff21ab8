/*
 * Manages the one animal being edited in the viewing pen, from spawn to removal, and keeps the
 * registered models informed of it. Spawning prepares a family instance, gives it a unique name
 * and the pen's rules, and stores it in the pen's instance data; the entity itself is made later,
 * when a model's RefreshPreview finds the stored instance by GUID. Despawning clears the pen,
 * resets the models and announces the removal. A non-empty spawned name marks an animal as
 * present, and both operations test it first.
 */
#include "progression/editor/AnimalEditorSession.h"

#include "core/math/Vector3.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/ProgressionData.h"
#include "progression/editor/AnimalEditorModel.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "world/Entity.h"
#include "world/setting/EntityInstancePreparerFactory.h"
#include "world/setting/InstanceDataStore.h"

#include <algorithm>
#include <string>

AnimalEditorSession::AnimalEditorSession(const Services& services) : m_services(services) {}

// Holds bare pointers without owning them; null and repeated registrations are ignored. A model
// has to be registered before SpawnEditedAnimal to be told the name and GUID of that animal.
void AnimalEditorSession::RegisterModel(AnimalEditorModel* model) {
    if (model != nullptr && std::find(m_models.begin(), m_models.end(), model) == m_models.end()) {
        m_models.push_back(model);
    }
}

void AnimalEditorSession::UnregisterModel(AnimalEditorModel* model) {
    m_models.erase(std::remove(m_models.begin(), m_models.end(), model), m_models.end());
}

// Points the viewing pen's stored data at the setting that the family names for its editor. If the
// family or the pen has no data, the pen keeps its present setting.
void AnimalEditorSession::SelectEditorSetting(const StringToken& family) {
    if (m_services.catalog == nullptr || m_services.instances == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> data = m_services.catalog->FindFamilyData(family);
    KRIntrusivePointer<IKRPropertyContainer> pen =
        m_services.instances->GetInstanceData(InstanceDataStore::GetViewingPenName());
    if (data == nullptr || pen == nullptr) {
        return;
    }
    KRPropertyMap::SetSharedObject(*pen, StringToken("Setting"),
                                   ReadResourceName(*data, StringToken("EditorSetting")));
}

// Does nothing while an animal is present, so DespawnEditedAnimal must come before the next spawn.
// If no instance can be made, the name stays empty and a later call can try again.
void AnimalEditorSession::SpawnEditedAnimal() {
    if (!m_spawnedName.IsEmpty() || m_services.preparer == nullptr ||
        m_services.instances == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> instance =
        m_services.preparer->MakeFamilyInstance(m_family);
    if (instance == nullptr) {
        return;
    }
    // Family "Lion" with the counter at 3 gives "EditorLion3", and the next spawn ends in 4. The
    // changing number keeps a lookup by name from finding an earlier editor animal.
    const std::string name = std::string("Editor") + m_family.CStr() + std::to_string(m_counter);
    ++m_counter;
    m_spawnedName = StringToken(name.c_str());
    KRPropertyMap::SetStringToken(*instance, StringToken("Name"), m_spawnedName);
    for (AnimalEditorModel* model : m_models) {
        model->SetSpawned(m_family, m_spawnedName);
    }
    // The family's default attachments are instead shown by ApplyDescription, which reads this
    // same key from the catalog's appearance data.
    instance->Remove(StringToken("MeshInstanceAttachmentsDesc"));
    // A fresh editor animal is clean: its dirt map is made from this value with the entity, so
    // the coat the player colours is not drawn under mud that its data no longer holds.
    KRPropertyMap::SetFloat(*instance, StringToken("PctDirty"), 0.0f);
    // Done before the instance is stored, so the entity later created from it starts with the
    // pen's rules.
    TakePenRules(*instance);
    m_services.instances->AddEntityInstanceWithGUID(InstanceDataStore::GetViewingPenName(),
                                                    instance, true);
    // Read back after the instance was added with its GUID. The models need this value to find the
    // stored instance when no entity exists yet.
    uint32_t guid = 0;
    KRPropertyMap::GetGuid(*instance, StringToken("GUID"), guid);
    for (AnimalEditorModel* model : m_models) {
        model->SetGUID(guid);
    }
    SelectEditorSetting(m_family);
}

void AnimalEditorSession::TakePenRules(IKRPropertyContainer& instance) {
    // The pen's rules go on this one animal, never into its family's data: the family's data
    // also completes every saved animal of the park, which must keep its own ways. Only the
    // per-personality map and the graph it stands by are taken: the editor saves the animal's
    // "SettingVariables" with it.
    static const StringToken kRules("SettingPersonalityVariables");
    static const StringToken kGraph("PrimaryBehaviorGraph");
    if (m_services.catalog == nullptr || m_services.resources == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> data = m_services.catalog->FindFamilyData(m_family);
    KRIntrusivePointer<IKRPropertyContainer> pen =
        data != nullptr ? RequestDataFile(m_services.resources,
                                          ReadResourceName(*data, StringToken("EditorSetting")))
                        : nullptr;
    if (pen == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> rules;
    // Each rule is taken separately: whatever the pen's file lacks, or an empty graph name, leaves
    // the instance's own value standing.
    if (pen->GetMapOr(rules, kRules, nullptr) && rules != nullptr) {
        KRPropertyMap::SetMapValue(instance, kRules, rules.Get());
    }
    StringToken graph;
    if (KRPropertyMap::GetStringToken(*pen, kGraph, graph) && !graph.IsEmpty()) {
        KRPropertyMap::SetStringToken(instance, kGraph, graph);
    }
    // The pen's cameras look at the animal from one side; standing still, it must face them
    // rather than show its back for the whole session.
    static const StringToken kYaw("Yaw");
    static const StringToken kPosition("Position");
    float yaw = 0.0f;
    if (KRPropertyMap::GetFloat(*pen, kYaw, yaw)) {
        // An existing position is kept; the origin is filled in just for an instance that has
        // none. A pen without a yaw changes neither.
        if (!instance.Get(kPosition)->HasValue()) {
            KRPropertyMap::SetVector3(instance, kPosition, Vector3(0.0f, 0.0f, 0.0f));
        }
        KRPropertyMap::SetFloat(instance, kYaw, yaw);
    }
}

// The order matters: the GUID is read while the entity can still be found, the models then drop
// their descriptions, and the removal message goes out last.
void AnimalEditorSession::DespawnEditedAnimal() {
    if (m_spawnedName.IsEmpty()) {
        return;
    }
    // Stays 0 when there is no world, entity or property map; the message is sent even then.
    uint32_t guid = 0;
    if (m_services.world != nullptr) {
        const EntityHandle handle = m_services.world->FindEntityByName(m_spawnedName);
        Entity* entity = handle.Get();
        IKRPropertyContainer* properties = entity != nullptr ? entity->GetPropertyMap() : nullptr;
        if (properties != nullptr) {
            KRPropertyMap::GetGuid(*properties, StringToken("GUID"), guid);
        }
    }
    if (m_services.instances != nullptr) {
        m_services.instances->ClearEntityInstances(InstanceDataStore::GetViewingPenName());
    }
    for (AnimalEditorModel* model : m_models) {
        model->Reset();
    }
    if (m_services.messages != nullptr) {
        GuidMessage removed(MsgType::RemoveSpawnedEntity, static_cast<int32_t>(guid));
        m_services.messages->Send(&removed);
    }
    // Clearing the name is what allows the next SpawnEditedAnimal to go ahead.
    m_spawnedName = StringToken();
    PostAnimalSoundsMute(true);
}

// Note the sense of the flag: true posts the unmute event, false the mute event.
// DespawnEditedAnimal passes true, so muted animal sounds come back when the edited animal leaves.
void AnimalEditorSession::PostAnimalSoundsMute(bool unmute) {
    static const StringToken kUnmute("UnmuteAnimalSounds");
    static const StringToken kMute("MuteAnimalSounds");
    if (m_services.sound != nullptr) {
        m_services.sound->PostGlobalSoundEvent(unmute ? kUnmute : kMute);
    }
}
