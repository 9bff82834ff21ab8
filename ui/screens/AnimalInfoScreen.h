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
// hide it. Shown over the park or the editor, whose screens lead nowhere from it, its own Back
// and Edit close it, and leaving the park closes it.
class AnimalInfoScreen final : public SwitchableListener {
public:
    // The contexts a fill names: the park's tool well, the gallery's info screen, the editor.
    static constexpr int32_t kExhibitContext = 0;
    static constexpr int32_t kGalleryContext = 1;
    static constexpr int32_t kEditorContext = 4;
    // The longest backstory kept, in characters: the panel shows about that much, and every
    // animal of a full zoo keeps its story within the save's room.
    static constexpr uint32_t kMaxBackstoryLength = 256;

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
    // "UnicodeStringValue" of the message's payload becomes the animal's backstory, cut to
    // kMaxBackstoryLength characters.
    static void SetBackstoryFromMessage(IKRPropertyContainer& animal, KRMessage* message);
    // Cuts the animal's backstory to kMaxBackstoryLength characters: for animals that come
    // from outside (an imported file), as for typed ones.
    static void BoundBackstory(IKRPropertyContainer& animal);

    void OnMessage(KRMessage* message) override;

private:
    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie = nullptr;
    // The context of the last fill; the gallery's info screen closes the panel itself.
    int32_t m_context = kExhibitContext;
    GuiArgumentList m_contextArgs;
    GuiArgumentList m_infoArgs;
    GuiArgumentList m_starArgs;
    GuiArgumentList m_favoriteArgs;
};
