#include "boot/world/PlaysetObjects.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/StoryDataReads.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyVector.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"
#include "render/system/RenderSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

namespace {

EntityManager* CurrentEntities(SettingManager* const* settings) {
    SettingManager* manager = settings != nullptr ? *settings : nullptr;
    SettingContent* content = manager != nullptr ? manager->GetSettingContent() : nullptr;
    return content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
}

// A playset panel that keeps the file its list lives in.
class HeldPlaysetPanel final : public IKRUpdatable {
public:
    HeldPlaysetPanel(KRMessageManager* messages, const PlaysetPanel::Services& services,
                     KRIntrusivePointer<IKRPropertyContainer> file, KRPropertyVector* list)
        : m_file(std::move(file)), m_panel(messages, services, list) {}
    void Update() override { m_panel.Update(); }

private:
    KRIntrusivePointer<IKRPropertyContainer> m_file;
    PlaysetPanel m_panel;
};

} // namespace

EntityHandle SettingPlaysetScene::FindEntity(const StringToken& name) {
    EntityManager* entities = CurrentEntities(m_services.settings);
    return entities != nullptr && !name.IsEmpty() ? entities->FindEntityByName(name)
                                                  : EntityHandle();
}

bool SettingPlaysetScene::GetPosition(const EntityHandle& entity, Vector3& out) {
    const Entity* found = entity.Get();
    if (found == nullptr) {
        return false;
    }
    found->GetPosition(out.x, out.y, out.z);
    return true;
}

bool SettingPlaysetScene::HoldsBuiltItem(const EntityHandle&) {
    // The building points do not say yet which item they hold: every slot shows its default.
    return false;
}

bool SettingPlaysetScene::GetCamera(Vector3& eye, Vector3& facing, bool& active) {
    ActiveCameraHolder* cameras = m_services.cameras;
    RenderCamera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    if (camera == nullptr) {
        return false;
    }
    eye = camera->GetPosition();
    facing = camera->GetDirection();
    active = cameras->GetActiveCamera() != nullptr;
    return true;
}

void SettingPlaysetScene::ProjectToScreenUV(const Vector3& point, float& u, float& v) {
    if (m_services.render != nullptr) {
        m_services.render->ProjectToScreenUV(point, u, v);
    }
}

bool PlaysetEconomyView::TryUnlock(const StringToken& id) {
    return m_economy != nullptr && m_economy->TryUnlock(id);
}

uint32_t PlaysetEconomyView::GetTokenBalance() {
    return m_economy != nullptr ? m_economy->GetTokenBalance() : 0u;
}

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
    if (settingMap == nullptr || m_services.resources == nullptr) {
        return nullptr;
    }
    const UnicodeStringToken name =
        story_data::ReadPath(*settingMap, StringToken("PlaysetResource"));
    if (name.IsEmpty()) {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> file =
        m_services.resources->RequestPropertyMap(name, kResourceLoadSynchronous);
    KRPropertyVector* list =
        file != nullptr ? story_data::VectorAt(*file, StringToken("PlaysetList")) : nullptr;
    if (list == nullptr) {
        return nullptr;
    }
    PlaysetPanel::Services services;
    services.gui = m_services.gui;
    services.scene = &m_scene;
    services.economy = &m_economy;
    return std::make_unique<HeldPlaysetPanel>(messages, services, std::move(file), list);
}
