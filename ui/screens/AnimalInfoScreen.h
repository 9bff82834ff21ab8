#pragma once

#include "core/strings/StringToken.h"
#include "messages/SwitchableListener.h"
#include "ui/GuiArgumentList.h"

#include <cstdint>

class GUILayout;
class HeaderFeed;
class ICurrentAnimalSelection;
class IGuiManager;
class IInventoryItemLookup;
class IKRPropertyContainer;
class IScreenFamilyCatalog;
class IInstanceDirectory;
class KRMessage;
class UIItemInfoProvider;

// The shared panel that shows one animal: name, backstory, hearts, needs, star, the
// favourites the player has discovered and its family's header. Other screens show, fill and
// hide it.
class AnimalInfoScreen final : public SwitchableListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IScreenFamilyCatalog* catalog = nullptr;
        IInventoryItemLookup* items = nullptr;
        IInstanceDirectory* instances = nullptr;
        HeaderFeed* header = nullptr;
        ICurrentAnimalSelection* selection = nullptr;
        UIItemInfoProvider* itemInfo = nullptr;
    };

    // Nothing is owned; null services skip what needs them.
    AnimalInfoScreen(KRMessageManager* messages, const Services& services);
    ~AnimalInfoScreen() override;

    void Show(bool show);
    bool IsShown() const { return m_movie != nullptr; }
    // Does nothing while hidden.
    void Fill(const IKRPropertyContainer& animal, const StringToken& animalId, int32_t context);
    // One "addFavorite" per discovered favourite and per inventory file holding it.
    void AddFavorites(GUILayout* movie, const IKRPropertyContainer& animal);
    void ImportSucceeded();
    // "UnicodeStringValue" of the message's payload becomes the animal's backstory.
    static void SetBackstoryFromMessage(IKRPropertyContainer& animal, KRMessage* message);

    void OnMessage(KRMessage* message) override;

private:
    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie = nullptr;
    GuiArgumentList m_contextArgs;
    GuiArgumentList m_infoArgs;
    GuiArgumentList m_starArgs;
    GuiArgumentList m_favoriteArgs;
};
