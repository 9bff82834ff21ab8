/*
 * Shows the album's photos in one movie that serves two contexts, the exhibit browser and the
 * gallery. An activation message opens the movie, sets its context, adds the photos through
 * FillList and ends with updateUI. PhotoAction messages then bring the player's choices: a filter
 * sends the list again in another order, while the other actions export a photo or open the export
 * folder. The argument lists are built once in the constructor and refilled before each call that
 * needs new values.
 */
#include "ui/screens/PhotoBrowserScreen.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "ui/GUILayout.h"
#include "ui/GalleryListOrders.h"
#include "ui/HeaderFeed.h"
#include "ui/HubScreenServices.h"
#include "ui/IGuiManager.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/FolderNotice.h"
#include "ui/screens/ScreenMessages.h"

#include <cstdio>

// The range check comes first because GalleryListOrders takes a signed order. With three orders,
// filters 0 to 2 are listed, while 3 or a wrapped -1 (4294967295) gives an empty list.
void PhotoListSource::Fill(uint32_t filter, std::vector<const IPhotoListItem*>& out) const {
    out.clear();
    if (m_album == nullptr || filter >= static_cast<uint32_t>(GalleryListOrders::kOrderCount)) {
        return;
    }
    GalleryListOrders::Fill(static_cast<int32_t>(filter), *m_album, out);
}

PhotoBrowserScreen::PhotoBrowserScreen(KRMessageManager* messages, const Services& services)
    : KRUListener(messages), m_messages(messages), m_services(services), m_guiName("PhotoBrowser"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr),
      m_source(services.album), m_stories(messages) {
    // Fixes the order FillList writes by index: two image addresses, the display name, the id and
    // two flags. Adding or moving an argument here means renumbering the setters there.
    m_photoArgs.AddString().AddString().AddText().AddUnsigned(0).AddBool(false).AddBool(false);
    m_contextArgs.AddInt(0);
    m_exhibitArgs.AddBool(true);
    m_slotArgs.AddInt(0);
    m_exportArgs.AddBool(false);
    if (messages != nullptr) {
        for (const int32_t type : {MsgType::ActivatePhotoBrowser, MsgType::ActivatePhotoGallery,
                                   MsgType::PhotoAction, MsgType::PhotoGalleryExited}) {
            messages->Subscribe(type, this);
        }
    }
}

PhotoBrowserScreen::~PhotoBrowserScreen() = default;

void PhotoBrowserScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivatePhotoBrowser) {
        OpenExhibitBrowser();
    } else if (type == MsgType::ActivatePhotoGallery) {
        OpenGallery();
    } else if (type == MsgType::PhotoAction) {
        if (const KRPropertyMap* payload = screen_messages::PayloadOf(message)) {
            OnAction(*payload);
        }
    } else if (type == MsgType::PhotoGalleryExited) {
        // Leaving the gallery is the state machine's decision: action 0 is sent, and the
        // transition story starts only on result 3, the value MainMenuScreen names kResultZooHub.
        if (m_services.states != nullptr && m_services.states->Go(0) == 3) {
            m_stories.StartStory(StringToken("TransitionToZooHub"));
        }
    }
}

// A movie already active or visible is not opened a second time. When no movie was found the
// request is sent all the same.
void PhotoBrowserScreen::Open() {
    if (m_movie == nullptr || (!m_movie->IsActive() && !m_movie->IsVisible())) {
        screen_messages::SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    }
}

// Context 1 marks the exhibit and 0 the gallery. Both start with filter 0, but the slot total here
// is the album's exhibit limit, where OpenGallery uses the gallery maximum.
void PhotoBrowserScreen::OpenExhibitBrowser() {
    Open();
    m_contextArgs.SetInt(0, 1);
    m_contextArgs.InvokeOn(m_movie, "setContext");
    m_exhibitArgs.InvokeOn(m_movie, "setExhibitMode");
    FillList(0);
    if (m_services.header != nullptr) {
        m_services.header->ShowCurrentFamilyLayout(m_movie, KRUnicodeString());
    }
    m_slotArgs.SetInt(0,
                      m_services.album != nullptr ? m_services.album->GetExhibitPhotoLimit() : 0);
    m_slotArgs.InvokeOn(m_movie, "setTotalPhotoSlots");
    InvokeIfLoaded(m_movie, "updateUI");
}

void PhotoBrowserScreen::OpenGallery() {
    Open();
    // The export button is asked for only here, so the exhibit browser never requests it.
    if (m_services.album != nullptr && m_services.album->IsExportAvailable()) {
        InvokeIfLoaded(m_movie, "showExportButton");
    }
    m_contextArgs.SetInt(0, 0);
    m_contextArgs.InvokeOn(m_movie, "setContext");
    FillList(0);
    m_slotArgs.SetInt(0, m_services.album != nullptr ? m_services.album->GetGalleryPhotoMax() : 0);
    m_slotArgs.InvokeOn(m_movie, "setTotalPhotoSlots");
    InvokeIfLoaded(m_movie, "updateUI");
}

void PhotoBrowserScreen::FillList(uint32_t filter) {
    m_source.Fill(filter, m_photos);
    for (const IPhotoListItem* item : m_photos) {
        // Valid only as long as the items the album lists are IBrowserPhoto objects; nothing
        // checks it at run time.
        const auto* photo = static_cast<const IBrowserPhoto*>(item);
        const int32_t id = photo->GetPhotoId();
        char url[48];
        std::snprintf(url, sizeof(url), "img://photo/%i/%i", id, 0);
        m_photoArgs.SetString(0, KRString(url));
        std::snprintf(url, sizeof(url), "img://photo/%i/%i", id, 1);
        m_photoArgs.SetString(1, KRString(url));
        m_photoArgs.SetText(2, photo->GetDisplayName());
        m_photoArgs.SetUnsigned(3, static_cast<uint32_t>(id));
        m_photoArgs.SetBool(4, false);
        m_photoArgs.SetBool(5, photo->IsFlagged());
        m_photoArgs.InvokeOn(m_movie, "addPhoto");
    }
    // The pointers are needed only during the loop; dropping them keeps the screen from holding
    // photos the album may later remove.
    m_photos.clear();
}

void PhotoBrowserScreen::OnAction(const KRPropertyMap& payload) {
    static const StringToken filterKey("GUIListboxContentFilterID");
    // A filter entry settles the message: an action in the same payload is not looked at.
    if (const uint32_t* filter = payload.GetValueOrDefault<uint32_t>(filterKey, nullptr)) {
        FillList(*filter);
        InvokeIfLoaded(m_movie, "updateUI");
        return;
    }
    static const StringToken actionKey("UIAction");
    static const StringToken idKey("PhotoID");
    static const StringToken exportAction("Export");
    static const StringToken folderAction("ShowExportFolder");
    // Defaults for missing entries, so both reads below can be dereferenced without a null check.
    const StringToken none;
    const int32_t zero = 0;
    const StringToken& action = *payload.GetValueOrDefault<StringToken>(actionKey, &none);
    const int32_t id = *payload.GetValueOrDefault<int32_t>(idKey, &zero);
    if (action == exportAction) {
        // An id the album lacks exports nothing and says so.
        const bool written = m_services.album != nullptr && m_services.album->Export(id);
        m_exportArgs.SetBool(0, written);
        m_exportArgs.InvokeOn(m_movie, "showExportResult");
    } else if (action == folderAction && m_services.album != nullptr) {
        std::string folder;
        if (!m_services.album->OpenExportFolder(folder)) {
            TellFolderNotShown(m_messages, folder);
        }
    }
}
