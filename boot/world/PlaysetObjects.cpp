/*
 * Gives the playset panel its view of the setting's entities, slots, camera and economy, and puts
 * off making the panel until the setting's map can be read. PlaysetObjectMaker returns a wrapper
 * whose Update settles once whether there is a panel and then forwards to it. The panel's services
 * point at the maker's own scene and economy view, so the maker must outlive the panels it makes.
 * Challenge objects come from an inner maker instead.
 */
#include "boot/world/PlaysetObjects.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/StoryDataReads.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyVector.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"
#include "render/system/RenderSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/build/BuildKeys.h"

namespace {

// Takes the address of the manager pointer and reads it at each call, so a manager set or replaced
// later is seen. The cast gives null for an entity manager of another type, which callers then
// treat like having no setting.
EntityManager* CurrentEntities(SettingManager* const* settings) {
    SettingManager* manager = settings != nullptr ? *settings : nullptr;
    SettingContent* content = manager != nullptr ? manager->GetSettingContent() : nullptr;
    return content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
}

// The setting's playset panel, made on the first update: the setting's map is read then,
// once the setting is in place. It keeps the file its list lives in.
class SettingPlaysetPanel final : public IKRUpdatable {
public:
    SettingPlaysetPanel(KRMessageManager* messages, const PlaysetPanel::Services& services,
                        IResourceRequester* resources, SettingManager* const* settings,
                        IKRPropertyContainer* settingMap)
        : m_messages(messages), m_services(services), m_resources(resources), m_settings(settings),
          m_settingMap(settingMap) {}
    void Update() override {
        // m_made means the question is settled, not that a panel exists. Make is tried at each
        // update until it returns true, and a panel made in this update is also updated in it.
        if (!m_made) {
            m_made = Make();
        }
        if (m_panel != nullptr) {
            m_panel->Update();
        }
    }

private:
    // False while the setting's map is not there yet.
    bool Make() {
        // A map given at construction wins; the current setting is searched only when there was
        // none.
        IKRPropertyContainer* map = m_settingMap;
        if (map == nullptr) {
            SettingManager* manager = m_settings != nullptr ? *m_settings : nullptr;
            SettingContent* content = manager != nullptr ? manager->GetSettingContent() : nullptr;
            map = content != nullptr ? content->GetSettingMap() : nullptr;
        }
        if (map == nullptr) {
            return false;
        }
        const UnicodeStringToken name = ReadResourceName(*map, StringToken("PlaysetResource"));
        if (name.IsEmpty() || m_resources == nullptr) {
            // Settled without a panel: a setting that names no playset file is not asked again.
            return true;
        }
        m_file = m_resources->RequestPropertyMap(name, kResourceLoadSynchronous);
        KRPropertyVector* list =
            m_file != nullptr ? story_data::VectorAt(*m_file, StringToken("PlaysetList")) : nullptr;
        if (list != nullptr) {
            m_panel = std::make_unique<PlaysetPanel>(m_messages, m_services, list);
        }
        // Also reached when the file or its list is missing, so a failed load is not repeated at
        // every update.
        return true;
    }

    KRMessageManager* m_messages;
    PlaysetPanel::Services m_services;
    IResourceRequester* m_resources;
    SettingManager* const* m_settings;
    // Not owned, and read no earlier than the first update, so a map given here must stay valid
    // until then.
    IKRPropertyContainer* m_settingMap;
    // Declared before m_panel and therefore destroyed after it, which keeps the list in place
    // while the panel goes away.
    KRIntrusivePointer<IKRPropertyContainer> m_file;
    std::unique_ptr<PlaysetPanel> m_panel;
    bool m_made = false;
};

} // namespace

// An empty name gives an empty handle without a search.
EntityHandle SettingPlaysetScene::FindEntity(const StringToken& name) {
    EntityManager* entities = CurrentEntities(m_services.settings);
    return entities != nullptr && !name.IsEmpty() ? entities->FindEntityByName(name)
                                                  : EntityHandle();
}

// The output is written only when the entity still exists, so callers must check the result.
bool SettingPlaysetScene::GetPosition(const EntityHandle& entity, Vector3& out) {
    const Entity* found = entity.Get();
    if (found == nullptr) {
        return false;
    }
    found->GetPosition(out.x, out.y, out.z);
    return true;
}

// Answers false only when the item's name is found in the building point's default set. Whatever
// prevents that comparison, such as no building point, no item or no name, gives true. Names are
// compared in lower case: an item "Oak_Bench" with a default "oak_bench" matches and gives false,
// while "Stone_Bench" gives true.
bool HoldsOtherThanDefaultItem(const IKRPropertyContainer& slot) {
    const IKRPropertyContainer* point = story_data::MapAt(slot, BuildKeyBuildingPoint());
    if (point == nullptr) {
        return true;
    }
    // Build mode records the item on the slot; a building point may carry it itself.
    const Entity* item = BuildReadHandle(slot, BuildKeySpawnedEntity()).Get();
    if (item == nullptr) {
        item = BuildReadHandle(*point, BuildKeySpawnedEntity()).Get();
    }
    if (item == nullptr) {
        return true;
    }
    const UnicodeStringToken name = BuildLowerCase(BuildReadName(*item, BuildKeyDescriptionName()));
    if (!name.HasText()) {
        return true;
    }
    const KRPropertyVector* defaults = story_data::VectorAt(*point, BuildKeyDefaultSet());
    // A missing default set ends the loop before its first pass, so the item then counts as not a
    // default.
    for (int32_t i = 0; defaults != nullptr && i < defaults->Count(); ++i) {
        if (BuildLowerCase(BuildNameOfValue(defaults->HolderAt(i))) == name) {
            return false;
        }
    }
    return true;
}

bool SettingPlaysetScene::HoldsBuiltItem(const EntityHandle& slot) {
    const Entity* found = slot.Get();
    // A slot whose entity is gone counts as holding a built item. Otherwise the entity itself
    // serves as the slot's property container.
    return found == nullptr || HoldsOtherThanDefaultItem(*found);
}

bool SettingPlaysetScene::GetCamera(Vector3& eye, Vector3& facing, bool& active) {
    ActiveCameraHolder* cameras = m_services.cameras;
    RenderCamera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    if (camera == nullptr) {
        return false;
    }
    eye = camera->GetPosition();
    facing = camera->GetDirection();
    // Position and direction come from the current camera, while this flag reports separately
    // whether the holder has an active one. The method can therefore succeed with active set to
    // false.
    active = cameras->GetActiveCamera() != nullptr;
    return true;
}

// Without a renderer u and v keep the values they came in with, so the caller should set them
// beforehand.
void SettingPlaysetScene::ProjectToScreenUV(const Vector3& point, float& u, float& v) {
    if (m_services.render != nullptr) {
        m_services.render->ProjectToScreenUV(point, u, v);
    }
}

// Without an economy nothing can be unlocked, and the balance below reads as zero.
bool PlaysetEconomyView::TryUnlock(const StringToken& id) {
    return m_economy != nullptr && m_economy->TryUnlock(id);
}

uint32_t PlaysetEconomyView::GetTokenBalance() {
    return m_economy != nullptr ? m_economy->GetTokenBalance() : 0u;
}

// Without an inner maker this and the next two methods return null, so callers must expect no
// object.
std::unique_ptr<IKRUpdatable> PlaysetObjectMaker::MakeChallengeTimer(KRMessageManager* messages) {
    return m_inner != nullptr ? m_inner->MakeChallengeTimer(messages) : nullptr;
}

std::unique_ptr<IKRUpdatable> PlaysetObjectMaker::MakeChallengeScore(KRMessageManager* messages) {
    return m_inner != nullptr ? m_inner->MakeChallengeScore(messages) : nullptr;
}

std::unique_ptr<IKRUpdatable>
PlaysetObjectMaker::MakeChallengeProgress(KRMessageManager* messages) {
    return m_inner != nullptr ? m_inner->MakeChallengeProgress(messages) : nullptr;
}

std::unique_ptr<IKRUpdatable>
PlaysetObjectMaker::MakePlaysetPanel(KRMessageManager* messages, IKRPropertyContainer* settingMap) {
    PlaysetPanel::Services services;
    services.gui = m_services.gui;
    services.scene = &m_scene;
    services.economy = &m_economy;
    // Nothing is read from the setting here. A null settingMap is allowed and makes the wrapper
    // look up the current setting's map during its updates.
    return std::make_unique<SettingPlaysetPanel>(messages, services, m_services.resources,
                                                 m_services.settings, settingMap);
}
