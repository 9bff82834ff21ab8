#pragma once

#include "boot/ui/ScreenServicesBoot.h"
#include "ui/screens/PlaysetPanel.h"
#include "world/SettingServices.h"

#include <memory>

class ActiveCameraHolder;
class IGuiManager;
class IKRPropertyContainer;
class IResourceRequester;
class RenderSystem;
class SettingManager;
class TokenEconomy;

// What the playset panels of the settings are made with; none is owned, any may be null.
struct PlaysetPanelServices {
    IGuiManager* gui = nullptr;
    TokenEconomy* economy = nullptr;
    ActiveCameraHolder* cameras = nullptr;
    RenderSystem* render = nullptr;
    IResourceRequester* resources = nullptr;
    // The place of the setting manager, read at each use.
    SettingManager* const* settings = nullptr;
};

// Whether a slot entity holds anything but its default item: false only when the item built
// in it is one its building point names as a default (in any letter case). An empty slot, or
// an entity without building point, holds no default item.
bool HoldsOtherThanDefaultItem(const IKRPropertyContainer& slot);

// The current setting's entities and the game's camera as the playset buttons see them.
class SettingPlaysetScene final : public IPlaysetScene {
public:
    explicit SettingPlaysetScene(const PlaysetPanelServices& services) : m_services(services) {}
    EntityHandle FindEntity(const StringToken& name) override;
    bool GetPosition(const EntityHandle& entity, Vector3& out) override;
    bool HoldsBuiltItem(const EntityHandle& slot) override;
    bool GetCamera(Vector3& eye, Vector3& facing, bool& active) override;
    void ProjectToScreenUV(const Vector3& point, float& u, float& v) override;

private:
    PlaysetPanelServices m_services;
};

// The token economy as the playset buttons buy from it.
class PlaysetEconomyView final : public IPlaysetEconomy {
public:
    explicit PlaysetEconomyView(TokenEconomy* economy) : m_economy(economy), m_view(economy) {}
    UnlockView FindUnlock(const StringToken& id) const override { return m_view.FindUnlock(id); }
    bool IsNew(const StringToken& id) const override { return m_view.IsNew(id); }
    bool TryUnlock(const StringToken& id) override;
    uint32_t GetTokenBalance() override;

private:
    TokenEconomy* m_economy;
    EconomyScreenView m_view;
};

// The challenge objects of the inner maker, and one playset panel per setting whose data
// names a playset file.
class PlaysetObjectMaker final : public ISettingUpdatableMaker {
public:
    // The inner maker is not owned and may be null (no challenge objects).
    PlaysetObjectMaker(ISettingUpdatableMaker* inner, const PlaysetPanelServices& services)
        : m_inner(inner), m_services(services), m_scene(services), m_economy(services.economy) {}
    std::unique_ptr<IKRUpdatable> MakeChallengeTimer(KRMessageManager* messages) override;
    std::unique_ptr<IKRUpdatable> MakeChallengeScore(KRMessageManager* messages) override;
    std::unique_ptr<IKRUpdatable> MakeChallengeProgress(KRMessageManager* messages) override;
    std::unique_ptr<IKRUpdatable> MakePlaysetPanel(KRMessageManager* messages,
                                                   IKRPropertyContainer* settingMap) override;

private:
    ISettingUpdatableMaker* m_inner;
    PlaysetPanelServices m_services;
    SettingPlaysetScene m_scene;
    PlaysetEconomyView m_economy;
};
