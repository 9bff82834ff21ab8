/*
 * Shows one animal at a time in a movie panel that other screens drive. Show(true) looks the movie
 * up and starts listening, Fill then pushes the animal's values into it group by group, and
 * Show(false) drops both again. The movie pointer doubles as the shown flag, so a Fill before Show
 * has no effect. The context kept from the last Fill decides which messages close the panel from
 * inside. The backstory functions are static and work on an animal's property map whether or not a
 * panel is shown.
 */
#include "ui/screens/AnimalInfoScreen.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"
#include "ui/ScreenProgressServices.h"
#include "ui/UIItemInfoProvider.h"

#include <vector>

namespace {

// Returns a copy, so the result stays valid after the by-value fallback is gone. The dereference
// relies on the lookup giving back the address of fallback when the key has no value.
template <class T>
T ReadOr(const IKRPropertyContainer& map, const char* key, T fallback) {
    const StringToken token(key);
    return *map.GetValueOrDefault<T>(token, &fallback);
}

// The text's first characters; a pair of surrogates counts as one and is never cut in two.
KRUnicodeString FirstCharacters(const KRUnicodeString& text, uint32_t count) {
    const char16_t* chars = text.CStr();
    const uint32_t units = text.GetLength();
    uint32_t kept = 0;
    // With count 2 and the units a, high surrogate, low surrogate, b, kept goes from 0 to 1 to 3,
    // so three units remain and the pair stays whole.
    for (uint32_t characters = 0; kept < units && characters < count; ++characters) {
        // The bounds test comes before the read of the following unit, so a high surrogate at the
        // very end is not read past. An unpaired surrogate counts as one character.
        const bool pair = chars[kept] >= 0xd800 && chars[kept] <= 0xdbff && kept + 1 < units &&
                          chars[kept + 1] >= 0xdc00 && chars[kept + 1] <= 0xdfff;
        kept += pair ? 2 : 1;
    }
    return kept < units ? KRUnicodeString(chars, kept) : text;
}

} // namespace

AnimalInfoScreen::AnimalInfoScreen(KRMessageManager* messages, const Services& services)
    : SwitchableListener(messages), m_messages(messages), m_services(services),
      m_guiName("AnimalInfoScreen") {
    // Show switches these types on and off together, so a hidden panel does not react to them.
    AddMessage(MsgType::AnimalInfoAction);
    AddMessage(MsgType::SettingDeactivated);
    m_contextArgs.AddInt();
    // The order of the slots is a contract with the SetText, SetUnsigned and similar calls further
    // down, which address them by index and must match their types.
    m_infoArgs.AddText().AddUnsigned().AddText().AddUnsigned();
    m_starArgs.AddBool();
    m_favoriteArgs.AddString()
        .AddText()
        .AddString()
        .AddString()
        .AddBool()
        .AddText()
        .AddInt(0)
        .AddBool();
}

AnimalInfoScreen::~AnimalInfoScreen() = default;

// In the gallery's context every message is ignored here, because AnimalInfoController handles the
// panel's actions and hides it itself. Closing here as well would bypass its navigation.
void AnimalInfoScreen::OnMessage(KRMessage* message) {
    if (message == nullptr || m_movie == nullptr || m_context == kGalleryContext) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SettingDeactivated) {
        // The park's animal goes with the park: the panel never waits for the next visit.
        if (m_context == kExhibitContext) {
            Show(false);
        }
        return;
    }
    if (type != MsgType::AnimalInfoAction || !message->IsPropertyMapMessage()) {
        return;
    }
    // The cast is valid only because the check above has established the message's kind. A missing
    // payload yields an empty action, which counts as Back.
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    const StringToken action =
        payload != nullptr ? ReadOr(*payload, "UIAction", StringToken()) : StringToken();
    // Back closes it over the park and the editor (which shows itself again on Back only);
    // over the park Edit leads nowhere further and closes it too.
    if (action.IsEmpty() || action == StringToken("Back") ||
        (action == StringToken("Edit") && m_context == kExhibitContext)) {
        Show(false);
    }
}

void AnimalInfoScreen::Show(bool show) {
    if (m_messages != nullptr) {
        // The open request goes out before the movie is looked up below. If no movie is found,
        // m_movie stays null, IsShown reports false and Fill does nothing.
        KRIntrusivePointer<KRGUIMessage> message(
            new KRGUIMessage(show ? MsgType::OpenGUI : MsgType::CloseGUI, m_guiName));
        m_messages->Send(message.Get());
    }
    if (show) {
        m_movie = m_services.gui != nullptr ? m_services.gui->FindMovie(m_guiName) : nullptr;
        // Until a fill says otherwise: the tool well opens it without one when no animal is
        // followed.
        m_context = kExhibitContext;
        SubscribeAll();
    } else {
        UnsubscribeAll();
        m_movie = nullptr;
    }
}

void AnimalInfoScreen::Fill(const IKRPropertyContainer& animal, const StringToken& animalId,
                            int32_t context) {
    if (m_movie == nullptr) {
        return;
    }
    // Kept before anything is drawn, since OnMessage uses it to decide whether Back and Edit close
    // the panel.
    m_context = context;
    m_contextArgs.SetInt(0, context);
    m_contextArgs.InvokeOn(m_movie, "setContext");
    m_infoArgs.SetText(0, ReadOr(animal, "AnimalDisplayName", KRUnicodeString()));
    m_infoArgs.SetUnsigned(1, ReadOr(animal, "HeartsTotal", 0u));
    m_infoArgs.SetText(2, ReadOr(animal, "AnimalDisplayBackstory", KRUnicodeString()));
    m_infoArgs.SetUnsigned(3, ReadOr(animal, "PersonalityNeeds", 0u));
    m_infoArgs.InvokeOn(m_movie, "setAnimalInfo");
    m_starArgs.SetBool(0, ReadOr(animal, "IsStarAnimal", false));
    m_starArgs.InvokeOn(m_movie, "setStarAnimal");
    AddFavorites(m_movie, animal);
    // Screens other than the exhibit's and the gallery's show the selected animal's family.
    StringToken headerId = animalId;
    if (context != 0 && context != 1) {
        headerId = m_services.selection != nullptr ? m_services.selection->GetCurrentAnimal()
                                                   : StringToken();
    }
    if (m_services.header != nullptr) {
        const KRUnicodeString name = m_services.instances != nullptr
                                         ? m_services.instances->GetInstanceDisplayName(headerId)
                                         : KRUnicodeString();
        m_services.header->ShowCurrentFamilyLayout(m_movie, name);
    }
    // Comes last, after the favourites and the header have been handed over.
    InvokeIfLoaded(m_movie, "updateUI");
}

// Takes the movie as a parameter, so it does not depend on the panel being shown. With three
// favourites, one undiscovered, one held by two inventories and one held by a single inventory, it
// makes three calls.
void AnimalInfoScreen::AddFavorites(GUILayout* movie, const IKRPropertyContainer& animal) {
    const StringToken family = ReadOr(animal, "AnimalFamily", StringToken());
    if (family.IsEmpty() || m_services.catalog == nullptr || m_services.items == nullptr) {
        return;
    }
    static const StringToken favoritesKey("FavoritesList");
    const KRPropertyVector* favorites = story_data::VectorOf(animal.Get(favoritesKey));
    if (favorites == nullptr) {
        return;
    }
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> inventories;
    m_services.catalog->LoadEconomyInventory(family, inventories);
    for (int32_t i = 0; i < favorites->Count(); ++i) {
        const IKRPropertyContainer* favorite = story_data::MapOf(favorites->HolderAt(i));
        if (favorite == nullptr) {
            continue;
        }
        const StringToken object = ReadOr(*favorite, "FavoriteObject", StringToken());
        if (object.IsEmpty() || !ReadOr(*favorite, "FavoriteDiscovered", false)) {
            continue;
        }
        for (const KRIntrusivePointer<IKRPropertyContainer>& inventory : inventories) {
            KRIntrusivePointer<IKRPropertyContainer> item =
                inventory != nullptr ? m_services.items->FindItem(*inventory, object) : nullptr;
            // An inventory without the object is passed over and the next one still gets its turn.
            if (item == nullptr) {
                continue;
            }
            KRUnicodeString title;
            FormatLocIdText(ReadOr(*item, "TitleLocID", StringToken()), title);
            // Declared inside the loop so that without the info service each item gets the
            // defaults, not the lock state or text of the item before it.
            UIItemInfo info;
            if (m_services.itemInfo != nullptr) {
                m_services.itemInfo->GetItemInfo(ReadOr(*item, "UnlockableID", StringToken()),
                                                 info);
            }
            m_favoriteArgs.SetString(0, ReadOr(*item, "PlayerInventoryItemIcon", KRString()));
            m_favoriteArgs.SetText(1, title);
            m_favoriteArgs.SetString(2, ReadOr(*item, "PlayerInventoryItemTemplate", KRString()));
            m_favoriteArgs.SetString(3, KRString());
            m_favoriteArgs.SetBool(4, info.locked);
            m_favoriteArgs.SetText(5, info.text);
            m_favoriteArgs.SetInt(6, 0);
            m_favoriteArgs.SetBool(7, info.isNew);
            m_favoriteArgs.InvokeOn(movie, "addFavorite");
        }
    }
}

void AnimalInfoScreen::ImportSucceeded() {
    InvokeIfLoaded(m_movie, "importSucceeded");
}

// A message of another kind, or one without the text, leaves the present backstory as it is. An
// empty text does replace it.
void AnimalInfoScreen::SetBackstoryFromMessage(IKRPropertyContainer& animal, KRMessage* message) {
    if (message == nullptr || !message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    static const StringToken textKey("UnicodeStringValue");
    const KRUnicodeString* text =
        payload != nullptr ? payload->GetValueOrDefault<KRUnicodeString>(textKey, nullptr)
                           : nullptr;
    if (text != nullptr) {
        static const StringToken backstoryKey("AnimalDisplayBackstory");
        // Stored in full first, because BoundBackstory reads the story back from the animal and
        // shortens it there.
        KRPropertyMap::SetUnicodeString(animal, backstoryKey, *text);
        BoundBackstory(animal);
    }
}

void AnimalInfoScreen::BoundBackstory(IKRPropertyContainer& animal) {
    static const StringToken backstoryKey("AnimalDisplayBackstory");
    const KRUnicodeString* story = KRPropertyMap::FindValue<KRUnicodeString>(animal, backstoryKey);
    // GetLength counts UTF-16 units while the limit counts characters, so this is only a quick
    // first test. A story of 200 surrogate pairs has 400 units and passes it, yet FirstCharacters
    // returns it whole; 300 plain letters are cut to 256.
    if (story != nullptr && story->GetLength() > kMaxBackstoryLength) {
        const KRUnicodeString kept = FirstCharacters(*story, kMaxBackstoryLength);
        KRPropertyMap::SetUnicodeString(animal, backstoryKey, kept);
    }
}
