#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"
#include "ui/StoryStarter.h"

#include <cstdint>
#include <vector>

class GUILayout;
class HeaderFeed;
class IGuiManager;
class IPhotoBrowserAlbum;
class IPhotoListItem;
class KRPropertyMap;
class UIStateMachine;

// Lists the album's photos in one of the gallery's three orders.
class PhotoListSource {
public:
    // Not owned; null gives empty lists.
    explicit PhotoListSource(IPhotoBrowserAlbum* album) : m_album(album) {}
    // Empties out first; a filter above 2 leaves it empty.
    void Fill(uint32_t filter, std::vector<const IPhotoListItem*>& out) const;

private:
    IPhotoBrowserAlbum* m_album;
};

// The player's photographs, at an exhibit or in the zoo's gallery: listed, filtered and
// exported.
class PhotoBrowserScreen final : public KRUListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IPhotoBrowserAlbum* album = nullptr;
        HeaderFeed* header = nullptr;
        UIStateMachine* states = nullptr;
    };

    PhotoBrowserScreen(KRMessageManager* messages, const Services& services);
    ~PhotoBrowserScreen() override;

    void OnMessage(KRMessage* message) override;
    void OpenExhibitBrowser();
    void OpenGallery();

private:
    void Open();
    void FillList(uint32_t filter);
    void OnAction(const KRPropertyMap& payload);

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    PhotoListSource m_source;
    std::vector<const IPhotoListItem*> m_photos;
    GuiArgumentList m_photoArgs;
    GuiArgumentList m_contextArgs;
    GuiArgumentList m_exhibitArgs;
    GuiArgumentList m_slotArgs;
    GuiArgumentList m_exportArgs;
    StoryStarter m_stories;
};
