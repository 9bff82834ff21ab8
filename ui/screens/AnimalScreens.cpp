/*
 * Runs three animal screens: the cards that offer a family's templates, the list of animal files
 * to import, and the control of the shared info panel for one kept animal. Each constructor
 * subscribes directly to one activation message; when that arrives, SubscribeAll switches on the
 * other types, and leaving the screen switches them off. The edited-animal model is given the
 * animal on show, and the next screen is started by a message, for the cards and the info panel
 * after the state machine's result has named it. The helpers at the top build those messages and
 * compare animals by content, which lets the import refuse an animal the park already has.
 */
#include "ui/screens/AnimalScreens.h"

#include "core/strings/KRString.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValue.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "ui/AnimalSlotPanel.h"
#include "ui/FamilyAnimalQuery.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"
#include "ui/KRUITextLocalizer.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/AnimalInfoScreen.h"
#include "ui/screens/FolderNotice.h"
#include "world/setting/InstanceDataStore.h"

#include <string>
#include <typeinfo>
#include <vector>

namespace {

// The state machine's results that the animal screens act on.
constexpr int32_t kAnimalResultExhibitHub = 5;
constexpr int32_t kAnimalResultGallery = 6;
// Both the cards and the info controller start the editor on this result, the first after sending
// a template's GUID, the second after sending the GUID of the animal to edit again.
constexpr int32_t kAnimalResultEditor = 8;
// The actions they ask for.
constexpr int32_t kAnimalActionBack = 0;
constexpr int32_t kAnimalActionTemplate = 2;
constexpr int32_t kAnimalActionEdit = 5;

// Gives null for a null message, for a message of another kind and for one without a payload, so
// callers need a single test. The pointer is borrowed and meant for use while the message is being
// handled.
const KRPropertyMap* AnimalPayload(KRMessage* message) {
    return message != nullptr && message->IsPropertyMapMessage()
               ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
               : nullptr;
}

// A payload without the key gives an empty token. The info controller reads that as Back, while
// the import screen matches it to no action.
StringToken AnimalAction(const KRPropertyMap& payload) {
    static const StringToken actionKey("UIAction");
    const StringToken none;
    return *payload.GetValueOrDefault<StringToken>(actionKey, &none);
}

// Zero stands for both a null map and a map without a GUID, and the cards also send zero when no
// template is chosen.
uint32_t AnimalGuid(const IKRPropertyContainer* map) {
    static const StringToken key("GUID");
    const uint32_t zero = 0;
    return map != nullptr ? *map->GetValueOrDefault<uint32_t>(key, &zero) : 0u;
}

// The intrusive pointer holds a reference to the message for the length of the Send call, so
// nothing has to be freed here. The senders below follow the same pattern.
void SendAnimalGui(KRMessageManager* messages, int32_t type, const StringToken& name) {
    if (messages != nullptr) {
        KRIntrusivePointer<KRGUIMessage> message(new KRGUIMessage(type, name));
        messages->Send(message.Get());
    }
}

void SendAnimalPlain(KRMessageManager* messages, int32_t type) {
    if (messages != nullptr) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        messages->Send(message.Get());
    }
}

void SendAnimalGuid(KRMessageManager* messages, int32_t type, uint32_t guid) {
    if (messages != nullptr) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*payload, StringToken("GUID"), guid);
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(type, payload.Get()));
        messages->Send(message.Get());
    }
}

// An empty id sends nothing, so a sheet that has no unlock entry marks nothing as used.
void SendItemSeen(KRMessageManager* messages, const StringToken& unlockId) {
    if (messages != nullptr && !unlockId.IsEmpty()) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("UnlockableID"), unlockId);
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::NewItemUsed, payload.Get()));
        messages->Send(message.Get());
    }
}

GUILayout* FindAnimalMovie(IGuiManager* gui, const StringToken& name) {
    return gui != nullptr ? gui->FindMovie(name) : nullptr;
}

KRUnicodeString AnimalLocText(const StringToken& id) {
    KRUnicodeString text;
    FormatLocIdText(id, text);
    return text;
}

// Declared ahead because values, maps and lists call one another: a map's entries may hold lists,
// whose elements may hold maps again.
bool SameValue(const KRPropertyValueRef* a, const KRPropertyValueRef* b);

// Maps compare by what they hold; a container of another kind only with itself.
bool SameContainer(const IKRPropertyContainer* a, const IKRPropertyContainer* b) {
    // Also covers two null pointers, which count as equal.
    if (a == b) {
        return true;
    }
    const auto* first = dynamic_cast<const KRPropertyMap*>(a);
    // Equal counts make one pass enough: if every key of the first map is matched in the second,
    // the second has no room for a further key. For {A, B} against {A, C} the counts agree, but B
    // is not found and the comparison fails. A null first map fails the cast and ends here too.
    if (first == nullptr || b == nullptr || first->Count() != b->Count()) {
        return false;
    }
    for (int32_t i = 0; i < first->Count(); ++i) {
        const KRPropertyMapEntry& entry = first->Entries()[i];
        if (!SameValue(entry.holder, b->Find(entry.key))) {
            return false;
        }
    }
    return true;
}

bool SameList(const KRPropertyVector* a, const KRPropertyVector* b) {
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr || a->Count() != b->Count()) {
        return false;
    }
    // Elements are compared position by position, so the same elements in another order make a
    // different list.
    for (int32_t i = 0; i < a->Count(); ++i) {
        if (!SameValue(a->HolderAt(i), b->HolderAt(i))) {
            return false;
        }
    }
    return true;
}

// Values compare by payload, and lists, maps and pairs by what they hold: a file read afresh
// gives new objects for the same animal.
bool SameValue(const KRPropertyValueRef* a, const KRPropertyValueRef* b) {
    const KRPropertyValue* first = a != nullptr ? a->GetValue() : nullptr;
    const KRPropertyValue* second = b != nullptr ? b->GetValue() : nullptr;
    // A missing property and a holder without a value count as the same, so two animals that both
    // lack a key agree on it.
    if (first == nullptr || second == nullptr) {
        return first == second;
    }
    // The static casts further down depend on this test: past it, both values have exactly the
    // same class.
    if (typeid(*first) != typeid(*second)) {
        // One payload under two classes of its family: a name read back from a file as a
        // property key is the token the park keeps.
        if (!SameValueFamily(*first, *second)) {
            return false;
        }
        // Works on a clone so that neither animal is changed. The clone has the first value's
        // class and takes over the second's payload, after which NotEqual compares two objects of
        // one class. A failed clone or a refused payload counts as different.
        KRPropertyValue* copy = first->Clone();
        const bool same =
            copy != nullptr && copy->AssignFamilyPayload(*second) && !first->NotEqual(*copy);
        // The clone belongs to this function, so it is destroyed on both outcomes, after the
        // result has been taken.
        DeleteObject(copy);
        return same;
    }
    // Containers are handled before the plain comparison at the end, so that their contents are
    // compared and not just the objects they point to.
    if (const auto* map = dynamic_cast<const MapPropertyValue*>(first)) {
        return SameContainer(map->Get(), static_cast<const MapPropertyValue*>(second)->Get());
    }
    if (const auto* list = dynamic_cast<const VectorPropertyValue*>(first)) {
        return SameList(list->Get(), static_cast<const VectorPropertyValue*>(second)->Get());
    }
    if (const auto* pair = dynamic_cast<const PairPropertyValue*>(first)) {
        const PropertyPairValue* x = pair->Get();
        // Identical pointers, two nulls included, are equal at once. Otherwise both pairs must
        // exist and agree in their declared types before their members are compared.
        const PropertyPairValue* y = static_cast<const PairPropertyValue*>(second)->Get();
        return x == y || (x != nullptr && y != nullptr && *x->FirstType() == *y->FirstType() &&
                          *x->SecondType() == *y->SecondType() &&
                          SameValue(x->First(), y->First()) && SameValue(x->Second(), y->Second()));
    }
    return !first->NotEqual(*second);
}

// The name as the player reads it: a new animal keeps its family's name as a text id, which its
// exported file holds put into words.
std::u16string ShownAnimalName(const IKRPropertyContainer& animal, const KRUITextLocalizer* texts) {
    static const StringToken key("AnimalDisplayName");
    // An animal without a name gives an empty string, so two nameless animals agree on it.
    const KRUnicodeString* name = animal.GetValueOrDefault<KRUnicodeString>(key, nullptr);
    if (name == nullptr || name->CStr() == nullptr) {
        return std::u16string();
    }
    std::u16string text(name->CStr());
    std::u16string shown;
    // Only a text with an opening brace is tried as a text id. If "{SomeId}" translates to "Lion",
    // it equals a file's plain "Lion". Without a localizer, or when the translation fails or comes
    // back empty, the raw text is compared.
    if (texts != nullptr && text.find(u'{') != std::u16string::npos &&
        texts->Translate(text, shown) && !shown.empty()) {
        return shown;
    }
    return text;
}

// One animal to the player: alike in all that the editor makes of it. Where it stands, its
// hearts and its GUID are the park's, not the animal's.
bool SameAnimal(const IKRPropertyContainer& a, const IKRPropertyContainer& b,
                const KRUITextLocalizer* texts) {
    // A property that should tell two animals apart must be listed here; one left out never stops
    // an import. The name is missing on purpose, because it is compared in its shown form at the
    // end.
    static const StringToken keys[] = {
        StringToken("AnimalFamily"),       StringToken("AnimalDisplayBackstory"),
        StringToken("IsBabyAnimal"),       StringToken("IsFemaleAnimal"),
        StringToken("Personality"),        StringToken("PersonalityNeeds"),
        StringToken("PersonalityTrust"),   StringToken("PersonalityAudio"),
        StringToken("TextureColorIDList"), StringToken("AnimalPartSelectionList"),
        StringToken("TextureGenDescs")};
    for (const StringToken& key : keys) {
        if (!SameValue(a.Find(key), b.Find(key))) {
            return false;
        }
    }
    return ShownAnimalName(a, texts) == ShownAnimalName(b, texts);
}

// Whether an animal like this one is kept anywhere in the park, the viewing pen and the awards'
// stage aside: they show animals, they do not keep them.
bool ParkHoldsAnimal(const InstanceDataStore& store, const IKRPropertyContainer& animal,
                     const KRUITextLocalizer* texts) {
    std::vector<StringToken> names;
    // Goes through every stored animal of each setting in turn until one matches, so the cost
    // grows with the size of the park. A GUID that no longer yields an animal is skipped.
    store.GetInstanceNames(names);
    for (const StringToken& name : names) {
        if (name == InstanceDataStore::GetViewingPenName() ||
            name == InstanceDataStore::GetAchievementBrowserName()) {
            continue;
        }
        std::vector<uint32_t> guids;
        store.CollectEntityGUIDs(name, guids);
        for (const uint32_t guid : guids) {
            KRIntrusivePointer<IKRPropertyContainer> kept = store.FindEntityInstance(name, guid);
            if (kept != nullptr && SameAnimal(*kept, animal, texts)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// --- Partner cards ---

TerravueCardsScreen::TerravueCardsScreen(KRMessageManager* messages, const Services& services)
    : EditorCategoryListener(messages, nullptr), m_messages(messages), m_services(services),
      m_guiName("TerravueCards"), m_movie(FindAnimalMovie(services.gui, m_guiName)) {
    // Subscribed directly, outside the AddMessage list, so the screen can still be woken after
    // UnsubscribeAll has switched off the types below.
    if (messages != nullptr) {
        messages->Subscribe(MsgType::LoadTerravueAchievements, this);
    }
    for (const int32_t type :
         {MsgType::TerravueAnimalFamilySelected, MsgType::TerravueAnimalSpeciesSelected,
          MsgType::TerravueTemplateIDSelected, MsgType::TerravueExit}) {
        AddMessage(type);
    }
    // The slots are filled by index in AddMenuItems; types and order must stay in step with it.
    // The same holds for the card and fact lists and ShowCard.
    m_menuArgs.AddString()
        .AddText()
        .AddInt()
        .AddBool()
        .AddText()
        .AddUnsigned()
        .AddBool()
        .AddToken();
    m_cardArgs.AddText().AddInt().AddInt().AddBool().AddText().AddInt();
    m_factArgs.AddText().AddText().AddString().AddInt();
}

TerravueCardsScreen::~TerravueCardsScreen() = default;

StringToken TerravueCardsScreen::CurrentFamily() const {
    return m_services.model != nullptr ? m_services.model->GetCurrentFamily() : StringToken();
}

// Fetched anew at each call for the family current at that moment. Species indices are positions
// in this list, hidden sheets included.
std::vector<FactSheetView> TerravueCardsScreen::CurrentSheets() {
    std::vector<FactSheetView> sheets;
    if (m_services.sheets != nullptr) {
        m_services.sheets->GetFactSheets(CurrentFamily(), sheets);
    }
    return sheets;
}

// The message must not be null: its type is read without a check.
void TerravueCardsScreen::OnMessage(KRMessage* message) {
    const int32_t type = message->GetTypeId();
    if (type == MsgType::LoadTerravueAchievements) {
        SubscribeAll();
        Load();
    } else if (type == MsgType::TerravueAnimalFamilySelected) {
        Refresh(false);
    } else if (type == MsgType::TerravueAnimalSpeciesSelected) {
        if (const KRPropertyMap* payload = AnimalPayload(message)) {
            static const StringToken speciesKey("TerravueAnimalSpecies");
            // A payload without a species selects index 0, the first sheet.
            const int32_t none = 0;
            SelectSpecies(*payload->GetValueOrDefault<int32_t>(speciesKey, &none));
        }
    } else if (type == MsgType::TerravueTemplateIDSelected) {
        TakeTemplate();
    } else if (type == MsgType::TerravueExit) {
        // Cleared before leaving, so that if the result is the editor, it is sent 0 and not a
        // template taken earlier.
        m_templateGuid = 0;
        Leave(kAnimalActionBack);
    }
}

void TerravueCardsScreen::Load() {
    if (m_services.model != nullptr) {
        m_services.model->RefreshPreview();
    }
    // A movie that is already open is not asked to open again; its header and items are still sent
    // anew.
    if (m_movie == nullptr || !m_movie->IsOpen()) {
        SendAnimalGui(m_messages, MsgType::OpenGUI, m_guiName);
    }
    Refresh(true);
}

void TerravueCardsScreen::Refresh(bool headerFirst) {
    const std::vector<FactSheetView> sheets = CurrentSheets();
    // On loading, the header goes ahead of the items; on later refreshes it follows them. In both
    // cases "updateUI" comes after the two.
    if (headerFirst) {
        ShowHeader();
        AddMenuItems(sheets);
    } else {
        AddMenuItems(sheets);
        ShowHeader();
    }
    InvokeIfLoaded(m_movie, "updateUI");
}

void TerravueCardsScreen::ShowHeader() {
    KRUnicodeString name;
    if (m_services.sheets != nullptr) {
        m_services.sheets->GetDisplayName(CurrentFamily(), name);
    }
    if (m_services.header != nullptr) {
        m_services.header->ShowCurrentFamilyLayout(m_movie, name);
        m_services.header->ShowTokenCount(m_movie);
    }
}

void TerravueCardsScreen::AddMenuItems(const std::vector<FactSheetView>& sheets) {
    static const StringToken nameKey("AnimalDisplayName");
    for (size_t i = 0; i < sheets.size(); ++i) {
        const FactSheetView& sheet = sheets[i];
        // A hidden sheet is left out of the menu but keeps its place in the numbering. With three
        // sheets and the middle one hidden, the movie gets the items 0 and 2, and SelectSpecies
        // finds the right sheet for 2.
        if (sheet.hidden) {
            continue;
        }
        const IKRPropertyContainer* map = sheet.templateMap.Get();
        const KRUnicodeString* name =
            map != nullptr ? map->GetValueOrDefault<KRUnicodeString>(nameKey, nullptr) : nullptr;
        UIItemInfo info;
        if (m_services.itemInfo != nullptr) {
            m_services.itemInfo->GetItemInfo(sheet.unlockId, info);
        }
        m_menuArgs.SetString(0, ThumbnailAddressOf(m_services.store, AnimalGuid(map)));
        m_menuArgs.SetText(1, name != nullptr ? *name : KRUnicodeString());
        m_menuArgs.SetInt(2, static_cast<int32_t>(i));
        m_menuArgs.SetBool(3, info.locked);
        m_menuArgs.SetText(4, KRUnicodeString());
        m_menuArgs.SetUnsigned(5, info.price);
        m_menuArgs.SetBool(6, info.isNew);
        m_menuArgs.SetToken(7, sheet.unlockId);
        m_menuArgs.InvokeOn(m_movie, "addAnimalMenuItem");
    }
}

void TerravueCardsScreen::SelectSpecies(int32_t index) {
    const std::vector<FactSheetView> sheets = CurrentSheets();
    // The movie only offers the species it was given; anything else buys and shows nothing.
    if (index < 0 || static_cast<size_t>(index) >= sheets.size()) {
        return;
    }
    const FactSheetView& sheet = sheets[static_cast<size_t>(index)];
    UIItemInfo info;
    if (m_services.itemInfo != nullptr) {
        m_services.itemInfo->GetItemInfo(sheet.unlockId, info);
    }
    // The info was read before the unlock attempt. ShowCard reads it again, so the card shows the
    // lock state as it is after the attempt, whether or not that succeeded.
    if (info.locked && m_services.unlocker != nullptr) {
        m_services.unlocker->TryUnlock(sheet.unlockId);
    }
    ShowCard(sheets, index);
    // The chosen template becomes the edited animal first; the category lists and the scale are
    // then brought up to date for it. A sheet without a template map still shows its card but
    // leaves the edited animal alone.
    if (m_services.model != nullptr && sheet.templateMap != nullptr) {
        m_services.model->ApplyDescription(*sheet.templateMap, true, false);
        m_services.model->RebuildCategoryLists();
        m_services.model->ApplyEntityScale();
    }
    // A card looked at is no longer new: its mark goes from the list at once, and from the
    // saved progress with it.
    if (info.isNew) {
        SendItemSeen(m_messages, sheet.unlockId);
        Refresh(false);
    }
}

// The index must lie within the sheets, which SelectSpecies has checked. It reads the list passed
// in, so the card matches the list the index was checked against.
void TerravueCardsScreen::ShowCard(const std::vector<FactSheetView>& sheets, int32_t index) {
    const FactSheetView& sheet = sheets[static_cast<size_t>(index)];
    static const StringToken nameKey("AnimalDisplayNameBR");
    const IKRPropertyContainer* map = sheet.templateMap.Get();
    const KRUnicodeString* name =
        map != nullptr ? map->GetValueOrDefault<KRUnicodeString>(nameKey, nullptr) : nullptr;
    UIItemInfo info;
    if (m_services.itemInfo != nullptr) {
        m_services.itemInfo->GetItemInfo(sheet.unlockId, info);
    }
    KRUnicodeString familyName;
    if (m_services.sheets != nullptr) {
        m_services.sheets->GetDisplayName(CurrentFamily(), familyName);
    }
    struct Fact {
        KRUnicodeString label;
        KRUnicodeString text;
        StringToken picture;
        int32_t kind;
    };
    // The movie gets these in order: the family name with the population text and distribution
    // picture, the scale picture alone, then two plain texts. The last number tells the movie the
    // kind of each.
    const Fact facts[] = {
        {familyName, AnimalLocText(sheet.population), sheet.distributionImage, 1},
        {KRUnicodeString(), KRUnicodeString(), sheet.scaleImage, 2},
        {KRUnicodeString(), AnimalLocText(sheet.fact1), StringToken(), 0},
        {KRUnicodeString(), AnimalLocText(sheet.fact2), StringToken(), 0},
    };
    for (const Fact& fact : facts) {
        m_factArgs.SetText(0, fact.label);
        m_factArgs.SetText(1, fact.text);
        m_factArgs.SetString(2, KRString(fact.picture.CStr()));
        m_factArgs.SetInt(3, fact.kind);
        m_factArgs.InvokeOn(m_movie, "addCardFact");
    }
    // The card itself goes out after its four facts. The count in slot 2 is that of all sheets,
    // hidden ones included, in keeping with the index.
    m_cardArgs.SetText(0, name != nullptr ? *name : KRUnicodeString());
    m_cardArgs.SetInt(1, index);
    m_cardArgs.SetInt(2, static_cast<int32_t>(sheets.size()));
    m_cardArgs.SetBool(3, info.locked);
    m_cardArgs.SetText(4, info.text);
    m_cardArgs.SetInt(5, index);
    m_cardArgs.InvokeOn(m_movie, "loadCardDetail");
    // Remembered for TakeTemplate, whose message is handled without reading a payload.
    m_species = index;
}

void TerravueCardsScreen::TakeTemplate() {
    const std::vector<FactSheetView> sheets = CurrentSheets();
    // Before any species is chosen the template is none.
    m_templateGuid = m_species >= 0 && static_cast<size_t>(m_species) < sheets.size()
                         ? AnimalGuid(sheets[static_cast<size_t>(m_species)].templateMap.Get())
                         : 0u;
    Leave(kAnimalActionTemplate);
}

// The cards close only when the state machine answers with the editor. On another result, or
// without a state machine, they stay open and keep listening.
void TerravueCardsScreen::Leave(int32_t action) {
    if (m_services.states != nullptr && m_services.states->Go(action) == kAnimalResultEditor) {
        OpenEditor();
    }
}

void TerravueCardsScreen::OpenEditor() {
    if (m_movie != nullptr && m_movie->IsOpen()) {
        SendAnimalGui(m_messages, MsgType::CloseGUI, m_guiName);
    }
    UnsubscribeAll();
    // Must go out before the activation at the end, so the editor has the template's GUID by the
    // time it is started.
    SendAnimalGuid(m_messages, MsgType::SetTemplateID, m_templateGuid);
    if (m_services.model != nullptr) {
        KRIntrusivePointer<KRMessage> bounce(new KRMessage(MsgType::TriggerBouncyScale));
        m_services.model->SendToEditedAnimal(*bounce);
    }
    SendAnimalPlain(m_messages, MsgType::ActivateAnimalEditor);
}

// --- Import ---

AnimalImportScreen::AnimalImportScreen(KRMessageManager* messages, const Services& services)
    : EditorCategoryListener(messages, nullptr), m_messages(messages), m_services(services),
      m_guiName("AnimalGallery"), m_movie(FindAnimalMovie(services.gui, m_guiName)) {
    // Subscribed directly so that the screen can be woken while the listed types are off.
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateAnimalImportScreen, this);
    }
    AddMessage(MsgType::AnimalInfoAction);
    AddMessage(MsgType::AnimalGalleryGUIAction);
    m_itemArgs.AddText().AddString();
    m_contextArgs.AddInt(1);
}

// The items come from the import service and are handed back to it, also when the screen is
// destroyed while its list is still filled.
AnimalImportScreen::~AnimalImportScreen() {
    ReleaseItems();
}

StringToken AnimalImportScreen::CurrentFamily() const {
    return m_services.model != nullptr ? m_services.model->GetCurrentFamily() : StringToken();
}

void AnimalImportScreen::OnMessage(KRMessage* message) {
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateAnimalImportScreen) {
        Activate();
    } else if (type == MsgType::AnimalGalleryGUIAction) {
        const KRPropertyMap* payload = AnimalPayload(message);
        const StringToken action = payload != nullptr ? AnimalAction(*payload) : StringToken();
        if (action == StringToken("backClicked")) {
            Close();
        } else if (action == StringToken("ImportSlotSelected")) {
            Import(message);
        } else if (action == StringToken("ShowExportFolder") && m_services.imports != nullptr) {
            // The service fills in the folder's path, which is needed only when the folder could
            // not be opened: the player is then told about it.
            std::string folder;
            if (!m_services.imports->OpenExportFolder(folder)) {
                TellFolderNotShown(m_messages, folder);
            }
        }
    } else if (type == MsgType::AnimalInfoAction) {
        if (m_services.infoPanel != nullptr) {
            // The info panel was covering the list after an import, so its action hides the panel
            // and brings the list back.
            m_services.infoPanel->Show(false);
        }
        if (m_movie != nullptr) {
            m_movie->SetVisible(true);
        }
        // Once the family has no room left, another import would be pointless, so the screen goes
        // straight back to the gallery.
        if (m_services.capacity != nullptr && m_services.capacity->IsFull(CurrentFamily())) {
            Close();
        }
    }
}

void AnimalImportScreen::ReleaseItems() {
    if (m_services.imports != nullptr && !m_items.empty()) {
        m_services.imports->ReleaseItems(m_items);
    }
    // Cleared even without a service, so slot numbers from an old list can no longer pick an item.
    m_items.clear();
}

void AnimalImportScreen::Activate() {
    SubscribeAll();
    SendAnimalGui(m_messages, MsgType::OpenGUI, m_guiName);
    if (m_services.model != nullptr) {
        m_services.model->PrepareSession();
        m_services.model->RefreshPreview();
    }
    const StringToken family = CurrentFamily();
    KRUnicodeString title;
    if (m_services.sheets != nullptr) {
        m_services.sheets->GetImportTitle(family, title);
    }
    if (m_services.header != nullptr) {
        m_services.header->ShowCurrentFamilyLayout(m_movie, title);
    }
    // A second activation while shown gives the earlier list back before taking a new one.
    ReleaseItems();
    if (m_services.imports != nullptr) {
        // The order of m_items is the order in which the movie receives the entries below, and a
        // chosen slot comes back as an index into it. It must not be reordered while the list is
        // shown.
        m_services.imports->FillItems(family, m_items);
    }
    m_contextArgs.SetInt(0, 1);
    m_contextArgs.InvokeOn(m_movie, "setCurrentContext");
    for (const AnimalImportItem& item : m_items) {
        m_itemArgs.SetText(0, item.displayName);
        m_itemArgs.SetString(1, ThumbnailAddressOf(m_services.store, item.thumbnailId));
        m_itemArgs.InvokeOn(m_movie, "addImportItem");
    }
    InvokeIfLoaded(m_movie, "updateUI");
}

void AnimalImportScreen::Import(KRMessage* message) {
    const KRPropertyMap* payload = AnimalPayload(message);
    static const StringToken slotKey("GUISlotID");
    // Minus one makes a message without a slot fail the range test below, so it does not import
    // the first entry by accident.
    const int32_t none = -1;
    const int32_t index =
        payload != nullptr ? *payload->GetValueOrDefault<int32_t>(slotKey, &none) : -1;
    if (index < 0 || static_cast<size_t>(index) >= m_items.size() || m_services.store == nullptr) {
        return;
    }
    AnimalImportItem& item = m_items[static_cast<size_t>(index)];
    // A file holds one animal: brought in once, it is one of the park's, and a second import
    // would only make a twin the player did not ask for.
    const KRUITextLocalizer* texts =
        m_services.gui != nullptr ? m_services.gui->GetTextLocalizer() : nullptr;
    // The flag is needed besides the park search because a finished import drops item.data.
    // Without it, a second choice of the entry would end silently at the null test below, and the
    // player would not be told of the refusal.
    if (item.broughtIn ||
        (item.data != nullptr && ParkHoldsAnimal(*m_services.store, *item.data, texts))) {
        InvokeIfLoaded(m_movie, "importRefused");
        return;
    }
    // Reached by an entry that has no animal data and was not imported in this list: nothing
    // happens and no refusal is shown.
    if (item.data == nullptr) {
        return;
    }
    // The animal joins the saved animals, where the gallery lists it and the exhibit hub finds
    // it: the setting loaded under the hubs is the viewing pen, which is emptied at the next
    // visit of the editor.
    const StringToken setting = InstanceDataStore::GetGalleryRepositoryName();
    // This second reference keeps the animal alive after item.data is cleared; the model and the
    // info panel still use it below.
    KRIntrusivePointer<IKRPropertyContainer> animal = item.data;
    // On failure the item keeps its data and its flag stays unset, so the player can choose it
    // again.
    if (!m_services.store->AddEntityInstanceWithGUID(setting, animal, true)) {
        return;
    }
    // The store holds the map now: choosing the entry again must not add it a second time.
    item.data = nullptr;
    item.broughtIn = true;
    if (m_services.model != nullptr) {
        m_services.model->ApplyDescription(*animal, true, false);
    }
    if (m_services.infoPanel != nullptr) {
        m_services.infoPanel->Show(true);
        // Context 0 makes the panel take its header from the setting passed here, not from the
        // current selection, and lets it close itself on Back.
        m_services.infoPanel->Fill(*animal, setting, 0);
        m_services.infoPanel->ImportSucceeded();
        // The panel is drawn beneath the list: the list steps aside until the panel's Back, as
        // the editor does for its own panel.
        if (m_movie != nullptr) {
            m_movie->SetVisible(false);
        }
    }
}

void AnimalImportScreen::Close() {
    UnsubscribeAll();
    SendAnimalGui(m_messages, MsgType::CloseGUI, m_guiName);
    // The items go back to the service before the gallery is activated, so this screen holds none
    // of them once the gallery takes over.
    ReleaseItems();
    SendAnimalPlain(m_messages, MsgType::ActivateAnimalGalleryScreen);
}

// --- Info ---

AnimalInfoController::AnimalInfoController(KRMessageManager* messages, const Services& services)
    : EditorCategoryListener(messages, nullptr), m_messages(messages), m_services(services) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateAnimalInfoScreen, this);
    }
    AddMessage(MsgType::AnimalInfoAction);
    AddMessage(MsgType::ChangeBackstory);
}

AnimalInfoController::~AnimalInfoController() = default;

// Looks the animal up at each use and keeps no pointer between messages, so an animal removed from
// the store in the meantime gives null, not stale data.
KRIntrusivePointer<IKRPropertyContainer> AnimalInfoController::CurrentAnimal() const {
    return m_services.store != nullptr ? m_services.store->FindEntityInstance(m_setting, m_guid)
                                       : nullptr;
}

void AnimalInfoController::OnMessage(KRMessage* message) {
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateAnimalInfoScreen) {
        const auto* value = dynamic_cast<const IntMessage*>(message);
        // The message carries the GUID as a signed number and the cast restores it: -1 becomes
        // 4294967295. A message of another class gives 0.
        m_guid = value != nullptr ? static_cast<uint32_t>(value->GetValue()) : 0u;
        // The setting has to be found before Activate, because CurrentAnimal needs both it and the
        // GUID.
        m_setting = m_services.store != nullptr ? m_services.store->FindInstanceOfEntity(m_guid)
                                                : StringToken();
        Activate();
    } else if (type == MsgType::AnimalInfoAction) {
        const KRPropertyMap* payload = AnimalPayload(message);
        if (payload == nullptr) {
            return;
        }
        const StringToken action = AnimalAction(*payload);
        // An action that is empty counts as Back, but a message without any payload has already
        // been ignored above.
        if (action.IsEmpty() || action == StringToken("Back")) {
            Navigate(kAnimalActionBack);
        } else if (action == StringToken("Edit")) {
            Navigate(kAnimalActionEdit);
        }
    } else if (type == MsgType::ChangeBackstory) {
        // The text is written into the map the store returned, and it is shortened there to the
        // panel's limit. If the animal is gone, the message has no effect.
        if (KRIntrusivePointer<IKRPropertyContainer> animal = CurrentAnimal()) {
            AnimalInfoScreen::SetBackstoryFromMessage(*animal, message);
        }
    }
}

void AnimalInfoController::Activate() {
    SubscribeAll();
    if (m_services.model != nullptr) {
        m_services.model->PrepareSession();
        m_services.model->RefreshPreview();
    }
    KRIntrusivePointer<IKRPropertyContainer> animal = CurrentAnimal();
    if (animal == nullptr) {
        return;
    }
    if (m_services.model != nullptr) {
        // The model takes on the animal before the panel opens, so the preview and the panel show
        // the same one.
        m_services.model->ApplyDescription(*animal, true, true);
    }
    if (m_services.infoPanel != nullptr) {
        m_services.infoPanel->Show(true);
        // Context 1 makes the panel ignore its own Back and Edit, leaving this class to close it
        // after asking the state machine.
        m_services.infoPanel->Fill(*animal, m_setting, 1);
    }
}

void AnimalInfoController::Close() {
    UnsubscribeAll();
    if (m_services.infoPanel != nullptr) {
        m_services.infoPanel->Show(false);
    }
    m_guid = 0;
}

void AnimalInfoController::Navigate(int32_t action) {
    // Without a state machine the result is 0, which matches none of the branches, so the panel
    // stays as it is.
    const int32_t result = m_services.states != nullptr ? m_services.states->Go(action) : 0;
    if (result == kAnimalResultGallery) {
        Close();
        SendAnimalPlain(m_messages, MsgType::ActivateAnimalGalleryScreen);
    } else if (result == kAnimalResultExhibitHub) {
        // Opened from the exhibit hub: its slots show again, the same slot selected.
        Close();
        SendAnimalPlain(m_messages, MsgType::ActivateExhibitHubScreen);
    } else if (result == kAnimalResultEditor) {
        // Sent before Close, which resets m_guid to 0, and before the activation, so the editor
        // knows which animal to edit again when it starts.
        SendAnimalGuid(m_messages, MsgType::SetAnimalReEditID, m_guid);
        Close();
        SendAnimalPlain(m_messages, MsgType::ActivateAnimalEditor);
    }
}
