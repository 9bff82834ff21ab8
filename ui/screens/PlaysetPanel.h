#pragma once

#include "app/IKRUpdatable.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"
#include "ui/ScreenProgressServices.h"

#include <cstdint>
#include <memory>
#include <vector>

class GUILayout;
class IGuiManager;
class IKRPropertyContainer;
class KRPropertyMap;
class KRPropertyVector;

// The exhibit as the playset buttons follow it.
class IPlaysetScene {
public:
    virtual ~IPlaysetScene() = default;
    // Empty when the exhibit has no entity of that name.
    virtual EntityHandle FindEntity(const StringToken& name) = 0;
    // False when the entity is gone.
    virtual bool GetPosition(const EntityHandle& entity, Vector3& out) = 0;
    // Whether the slot's building point holds something other than its default item.
    virtual bool HoldsBuiltItem(const EntityHandle& slot) = 0;
    // False without a camera; active tells whether it is the game's active camera.
    virtual bool GetCamera(Vector3& eye, Vector3& facing, bool& active) = 0;
    virtual void ProjectToScreenUV(const Vector3& point, float& u, float& v) = 0;
};

// The economy as the playset buttons buy from it.
class IPlaysetEconomy : public IUnlockState {
public:
    virtual bool TryUnlock(const StringToken& id) = 0;
    virtual uint32_t GetTokenBalance() = 0;
};

// One playset slot's button, kept over the slot on screen.
class PlaysetButton {
public:
    PlaysetButton(KRMessageManager* messages, IPlaysetScene* scene, const StringToken& guiName,
                  int32_t index);
    ~PlaysetButton();

    // Shows the button with its data when the entity exists, else hides it; then follows it.
    void Aim(const EntityHandle& entity, const KRPropertyVector& data);
    // Keeps the button over its entity; nothing while there is none.
    void Update();

private:
    void Force(KRPropertyMap& payload);

    KRMessageManager* m_messages;
    IPlaysetScene* m_scene;
    StringToken m_guiName;
    EntityHandle m_entity;
    int32_t m_index;
    KRIntrusivePointer<KRPropertyMap> m_showPayload;
    KRIntrusivePointer<KRPropertyMap> m_locationPayload;
    KRIntrusivePointer<KRPropertyVector> m_showArgs;
    KRIntrusivePointer<KRPropertyVector> m_locationArgs;
};

// In build mode, one button per playset slot of the exhibit: it buys the slot's next item
// and asks the world to build it.
class PlaysetPanel final : public KRUListener, public IKRUpdatable {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IPlaysetScene* scene = nullptr;
        IPlaysetEconomy* economy = nullptr;
    };

    // The playset list is read from the file the exhibit data names ("PlaysetResource"); null
    // leaves the panel hidden for good.
    PlaysetPanel(KRMessageManager* messages, const Services& services,
                 const KRPropertyVector* playsetList);
    ~PlaysetPanel() override;

    void OnMessage(KRMessage* message) override;
    void Update() override;
    void Show();
    void Hide();
    size_t GetButtonCount() const { return m_slots.size(); }

private:
    struct Slot {
        EntityHandle slot;
        EntityHandle location;
        StringToken unlockable;
        std::unique_ptr<PlaysetButton> button;
    };
    void Buy(const KRPropertyMap* payload);
    void ShowTokenCount();
    KRIntrusivePointer<KRPropertyVector> MakeButtonData(const IKRPropertyContainer& entry,
                                                        const Slot& slot);

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    KRIntrusivePointer<KRPropertyVector> m_list;
    std::vector<Slot> m_slots;
    GuiArgumentList m_tokenArgs;
};
