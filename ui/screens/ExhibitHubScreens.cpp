/*
 * Runs the exhibit hub, where animals are put into an exhibit's slots, and the animal gallery they
 * are picked from. Button actions are mostly turned into numbered inputs, and OnResult acts on
 * numbered results by hiding the screen and sending the message that activates the next one. An
 * animal picked in the gallery travels as a SetAnimalInSlot message sent before the hub's
 * activation; the hub keeps it until Fill places it. The slot chooser steps through the
 * candidates, keeping those free for the selected slot at the front of its list. Throughout,
 * animal id 0 means no animal.
 */
#include "ui/screens/ExhibitHubScreens.h"

#include "core/strings/KRUnicodeString.h"
#include "core/util/IRandomGenerator.h"
#include "messages/EntityMessages.h"
#include "messages/IntPairMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "ui/AnimalSlotPanel.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/HubScreenServices.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/ScreenMessages.h"

#include <algorithm>
#include <string>

namespace {

// These are compared with Context(). The first switches both screens to their nursery form; the
// second changes the flag given to the gallery's list and what picking a star animal does.
constexpr int32_t kNurseryContext = 7;
constexpr int32_t kBrowseContext = 6;

// Each screen builds this map once in its constructor and sends the same one at every activation.
KRIntrusivePointer<KRPropertyMap> InputModeMap() {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("InputMode"), 25);
    KRPropertyMap::SetInt(*map, StringToken("PlayerID"), 0);
    return map;
}

// The info screen takes the animal as the message's own value.
void SendInfo(KRMessageManager* messages, uint32_t animal) {
    if (messages != nullptr) {
        KRIntrusivePointer<IntMessage> message(
            new IntMessage(MsgType::ActivateAnimalInfoScreen, static_cast<int32_t>(animal)));
        messages->Send(message.Get());
    }
}

// The animal picked goes into the exhibit hub's selected slot when it shows, unless that slot
// holds an animal while another is free.
void SendSlotAnimal(KRMessageManager* messages, uint32_t animal) {
    if (messages != nullptr) {
        KRIntrusivePointer<IntPairMessage> message(
            new IntPairMessage(MsgType::SetAnimalInSlot, static_cast<int32_t>(animal),
                               screen_messages::kSlotSelected));
        messages->Send(message.Get());
    }
}

// Both callers send this before they activate the animal editor, so that the id is out before the
// editor is asked to open.
void SendReEdit(KRMessageManager* messages, uint32_t animal) {
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*payload, StringToken("GUID"), animal);
    screen_messages::SendMap(messages, MsgType::SetAnimalReEditID, payload.Get());
}

// A message of another type, or one without a GUID, gives 0, which clears the gallery's edited
// animal.
uint32_t GuidOf(KRMessage* message) {
    auto* guid = dynamic_cast<GuidMessage*>(message);
    return guid != nullptr && guid->HasGUID() ? static_cast<uint32_t>(guid->GetGUID()) : 0u;
}

uint32_t SlotAnimalOf(KRMessage* message) {
    const auto* pair = dynamic_cast<const IntPairMessage*>(message);
    return pair != nullptr ? static_cast<uint32_t>(pair->GetFirst()) : 0u;
}

bool FreeSlotOnly(KRMessage* message) {
    const auto* pair = dynamic_cast<const IntPairMessage*>(message);
    return pair != nullptr && pair->GetSecond() == screen_messages::kSlotFreeOnly;
}

int32_t SlotIdOf(const KRPropertyMap& payload) {
    // Minus one is refused by SelectSlot, so a payload without a slot id changes no selection in
    // the hub. The gallery raises it to 0 when an animal is picked.
    const int32_t none = -1;
    return *payload.GetValueOrDefault<int32_t>(StringToken("GUISlotID"), &none);
}

} // namespace

void ExhibitSlotChooser::Reseed(const StringToken& familyInstance) {
    m_candidates.clear();
    if (m_slots != nullptr) {
        m_slots->LoadCandidates(familyInstance, m_candidates);
    }
    // Selecting the same slot again sorts the fresh candidates and works out the free count and
    // the index for them.
    SelectSlot(m_slot);
}

// The selected slot is left out on purpose: its own animal still counts as free for it, so the
// arrows can step away from it and come round to it again.
bool ExhibitSlotChooser::PlacedElsewhere(uint32_t animal) const {
    const int32_t count = m_slots != nullptr ? m_slots->GetSlotCount() : 0;
    for (int32_t slot = 0; slot < count; ++slot) {
        if (slot != m_slot && m_slots->GetSlotAnimal(slot) == animal) {
            return true;
        }
    }
    return false;
}

bool ExhibitSlotChooser::SelectSlot(int32_t slot) {
    // The movie can name any slot: one the exhibit lacks selects nothing.
    if (m_slots == nullptr || slot < 0 || slot >= m_slots->GetSlotCount()) {
        return false;
    }
    m_slot = slot;
    // Candidates placed in other slots move behind the free ones, and each group keeps its order.
    // With candidates 11, 12, 13, 14, animal 12 in slot 0 and 14 in slot 1, selecting slot 0 gives
    // 11, 12, 13 and then 14: the free count is 3 and the index is 1. The list is reordered in
    // place, so the next selection starts from this order.
    const auto free =
        std::stable_partition(m_candidates.begin(), m_candidates.end(),
                              [this](uint32_t animal) { return !PlacedElsewhere(animal); });
    m_freeCount = static_cast<int32_t>(free - m_candidates.begin());
    // A slot whose animal is no free candidate (or that is empty) stands before the first:
    // ">" brings the first in, "<" the last.
    m_index = -1;
    const uint32_t current = GetCurrentAnimal();
    if (current != 0) {
        const auto found = std::find(m_candidates.begin(), free, current);
        if (found != free) {
            m_index = static_cast<int32_t>(found - m_candidates.begin());
        }
    }
    return true;
}

// Gives 0 both for an empty slot and for a selected slot beyond the exhibit's slot count.
uint32_t ExhibitSlotChooser::GetCurrentAnimal() const {
    return m_slots != nullptr && m_slot < m_slots->GetSlotCount() ? m_slots->GetSlotAnimal(m_slot)
                                                                  : 0u;
}

// Writes the candidate at m_index into the selected slot. The arrows and Random set the index
// first; an index outside the free part changes nothing. The slot is read back afterwards, so the
// list is only altered when the store really took the animal.
void ExhibitSlotChooser::Place() {
    if (m_slots == nullptr || m_index < 0 || m_index >= m_freeCount) {
        return;
    }
    const uint32_t leaving = GetCurrentAnimal();
    const uint32_t coming = m_candidates[static_cast<size_t>(m_index)];
    m_slots->SetSlotAnimal(m_slot, coming);
    // The animal swapped out is free at once, as one taken out is: it goes just before the one
    // that came in, so that the other arrow brings it straight back.
    if (leaving != 0 && leaving != coming && GetCurrentAnimal() == coming &&
        std::find(m_candidates.begin(), m_candidates.end(), leaving) == m_candidates.end()) {
        // Only an animal missing from the list is inserted. Say 20 is in the slot and the free
        // candidates are 11, 12, 13: Next brings in 11 at index 0, the list becomes 20, 11, 12,
        // 13, and selecting the slot again moves the index to 1. Previous then lands on 20.
        m_candidates.insert(m_candidates.begin() + m_index, leaving);
        SelectSlot(m_slot);
    }
}

void ExhibitSlotChooser::Previous() {
    if (m_freeCount == 0) {
        return;
    }
    // Zero and minus one both wrap to the last free candidate: with 3 free, -1 and 0 lead to 2,
    // and 2 leads to 1.
    m_index = m_index <= 0 ? m_freeCount - 1 : m_index - 1;
    Place();
}

void ExhibitSlotChooser::Next() {
    if (m_freeCount == 0) {
        return;
    }
    // The same step serves the start and the wrap: with 3 free, -1 leads to 0 and 2 leads back to
    // 0.
    m_index = (m_index + 1) % m_freeCount;
    Place();
}

void ExhibitSlotChooser::Random() {
    if (m_freeCount == 0 || m_random == nullptr) {
        return;
    }
    // The clamp keeps the index inside the free part even if the generator returns its upper
    // bound: with 3 free, a 3 becomes 2.
    m_index = std::clamp(m_random->RandomInt(0, m_freeCount), 0, m_freeCount - 1);
    Place();
}

void ExhibitSlotChooser::ClearCurrent() {
    const uint32_t removed = GetCurrentAnimal();
    if (m_slots != nullptr && m_slot < m_slots->GetSlotCount()) {
        m_slots->SetSlotAnimal(m_slot, 0);
    }
    // The animal taken out is free for the slots again at once, not only from the next visit.
    if (removed != 0 && GetCurrentAnimal() == 0 &&
        std::find(m_candidates.begin(), m_candidates.end(), removed) == m_candidates.end()) {
        m_candidates.push_back(removed);
    }
    // The removed animal was appended behind those placed elsewhere, so the list must be sorted
    // again. With 11 and 12 free, 14 placed elsewhere and 20 removed, 11, 12, 14, 20 becomes 11,
    // 12, 20, 14 and the free count rises from 2 to 3. The empty slot sets the index to -1.
    SelectSlot(m_slot);
}

// The selected slot number is kept, so the next Reseed works on the same slot. Until then the free
// count of 0 makes the arrows and Random do nothing.
void ExhibitSlotChooser::Clear() {
    m_candidates.clear();
    m_freeCount = 0;
    m_index = -1;
}

ExhibitHubScreen::ExhibitHubScreen(KRMessageManager* messages, const HubServices& services,
                                   IExhibitSlotStore* slots, IRandomGenerator* random,
                                   AnimalSlotPanel* cards)
    : HubScreen(messages, services, "ExhibitHub", MsgType::ActivateExhibitHubScreen,
                MsgType::ExhibitHubGUIAction),
      m_slots(slots), m_cards(cards), m_chooser(slots, random), m_inputMode(InputModeMap()) {
    m_slotArgs.AddInt(0);
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SetAnimalInSlot, this);
    }
}

ExhibitHubScreen::~ExhibitHubScreen() = default;

void ExhibitHubScreen::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::SetAnimalInSlot) {
        // The pick is only stored here, because the slots are changed in Fill. A second pick
        // before that replaces the first together with its free-only flag.
        m_pendingAnimal = SlotAnimalOf(message);
        m_pendingFreeOnly = FreeSlotOnly(message);
        return;
    }
    if (message != nullptr && message->GetTypeId() == MsgType::ActivateExhibitHubScreen) {
        screen_messages::SendMap(m_messages, MsgType::SetInputMode, m_inputMode.Get());
    }
    HubScreen::OnMessage(message);
}

void ExhibitHubScreen::Fill() {
    IHubFamilyCatalog* families = m_services.families;
    const StringToken family = families != nullptr ? families->GetCurrentFamily() : StringToken();
    const bool nursery = Context() == kNurseryContext;
    const StringToken instance =
        families != nullptr ? families->GetFamilyInstance(family, nursery) : StringToken();
    if (nursery) {
        InvokeIfLoaded(m_movie, "isNursery");
    }
    // This comes before Reseed because it may change both the slots and the selected one. Reseed
    // sorts the candidates by what the slots hold, and setSelectedSlot below must report the final
    // selection.
    PlacePendingAnimal();
    m_chooser.Reseed(instance);
    if (m_services.header != nullptr) {
        m_services.header->ShowCurrentFamilyLayout(m_movie, KRUnicodeString());
        m_services.header->ShowTokenCount(m_movie);
    }
    m_slotArgs.SetInt(0, m_chooser.GetCurrentSlot());
    m_slotArgs.InvokeOn(m_movie, "setSelectedSlot");
    ShowSlots();
}

void ExhibitHubScreen::PlacePendingAnimal() {
    // The pick is copied and cleared before any return, so it is used for one visit at most, even
    // when it finds no slot.
    const uint32_t animal = m_pendingAnimal;
    const bool freeOnly = m_pendingFreeOnly;
    m_pendingAnimal = 0;
    m_pendingFreeOnly = false;
    const int32_t count = m_slots != nullptr ? m_slots->GetSlotCount() : 0;
    if (animal == 0 || count == 0) {
        return;
    }
    // The player's line-up changes only by the player's own pick: an animal already in the
    // exhibit stays where it is (and is shown), the selected slot takes the animal when it is
    // empty, else the first empty one; only an animal picked for the slot takes an animal's
    // place, which sends that one to the gallery.
    const int32_t selected = m_chooser.GetCurrentSlot();
    int32_t target = -1;
    // All slots are searched before any is filled, so one animal never ends up in two slots
    // through a pick.
    for (int32_t slot = 0; slot < count; ++slot) {
        if (m_slots->GetSlotAnimal(slot) == animal) {
            m_chooser.SelectSlot(slot);
            return;
        }
    }
    if (selected >= 0 && selected < count && m_slots->GetSlotAnimal(selected) == 0) {
        target = selected;
    }
    // Runs only while no target is set. With slots holding 11, nothing and nothing, slot 0
    // selected and 20 picked, the animal goes into slot 1 and 11 stays.
    for (int32_t slot = 0; target < 0 && slot < count; ++slot) {
        if (m_slots->GetSlotAnimal(slot) == 0) {
            target = slot;
        }
    }
    // Reached without a target only when every slot is full. With 11, 12, 13 and slot 2 selected,
    // a pick of 20 replaces 13, while a free-only pick leaves all three as they are.
    if (target < 0 && !freeOnly && selected >= 0 && selected < count) {
        target = selected;
    }
    if (target < 0) {
        return;
    }
    m_slots->SetSlotAnimal(target, animal);
    // The selection moves only if the store accepted the animal.
    if (m_slots->GetSlotAnimal(target) == animal) {
        m_chooser.SelectSlot(target);
    }
}

void ExhibitHubScreen::ShowSlots() {
    if (m_cards != nullptr && m_slots != nullptr) {
        m_cards->ShowSlotsOf(m_movie, m_slots->GetExhibitInstance());
        m_cards->ShowSlotAnimal(m_movie, m_chooser.GetCurrentSlot());
    }
    if (m_slots != nullptr) {
        // An empty slot passes 0 to the preview, so the preview is told about the empty slot too.
        m_slots->PreviewAnimal(m_chooser.GetCurrentAnimal());
        m_slots->RefreshPreview();
    }
}

void ExhibitHubScreen::Refresh() {
    ShowSlots();
    InvokeIfLoaded(m_movie, "updateUI");
}

void ExhibitHubScreen::OnAction(const StringToken& action, const KRPropertyMap& payload) {
    static const StringToken back("backClicked");
    static const StringToken play("playClicked");
    static const StringToken gallery("galleryClicked");
    static const StringToken random("randomClicked");
    static const StringToken slotSelected("SlotSelected");
    static const StringToken edit("editClicked");
    static const StringToken info("infoClicked");
    static const StringToken remove("removeClicked");
    static const StringToken left("leftClicked");
    static const StringToken right("rightClicked");
    // Each pair ties an action to the input number it sends. A match ends the handling here,
    // before the slot actions are compared.
    if (InputFor(action, {{back, 0}, {play, 15}, {gallery, 14}})) {
        return;
    }
    if (action == edit || action == info) {
        // Both name the slot's animal to the screen they open; an empty slot names none, and
        // the info screen would open on nothing with the hub gone.
        if (!m_chooser.IsCurrentEmpty()) {
            Input(action == edit ? 5 : 19);
        }
    } else if (action == slotSelected) {
        const int32_t slot = SlotIdOf(payload);
        // Pressing the slot already selected does nothing, and neither does a slot the exhibit
        // lacks. The comparison must come first, since SelectSlot accepts the current slot and
        // returns true for it.
        if (slot == m_chooser.GetCurrentSlot() || !m_chooser.SelectSlot(slot)) {
            return;
        }
        // An empty slot sends the same input as the gallery button.
        if (m_chooser.IsCurrentEmpty()) {
            Input(14);
        }
        // The input above can end in a result that hides the hub, so the movie is refreshed only
        // if it is still shown.
        if (IsShown()) {
            Refresh();
        }
    } else if (action == random) {
        const int32_t selected = m_chooser.GetCurrentSlot();
        const int32_t count = m_slots != nullptr ? m_slots->GetSlotCount() : 0;
        // Only empty slots are filled. Each SelectSlot sorts the candidates again, so an animal
        // just placed is no longer free for the next slot: with 11 and 12 free and two empty
        // slots, once the first takes 12 the second can only get 11. When no free animal is left,
        // the remaining slots stay empty.
        for (int32_t slot = 0; slot < count; ++slot) {
            if (m_slots->GetSlotAnimal(slot) == 0 && m_chooser.SelectSlot(slot)) {
                m_chooser.Random();
            }
        }
        // Puts back the player's selection and sorts the candidates for it, as the loop left them
        // arranged for the last slot it filled.
        m_chooser.SelectSlot(selected);
        Refresh();
    } else if (action == remove) {
        m_chooser.ClearCurrent();
        Refresh();
    } else if (action == left) {
        m_chooser.Previous();
        Refresh();
    } else if (action == right) {
        m_chooser.Next();
        Refresh();
    }
}

void ExhibitHubScreen::OnResult(int32_t result, int32_t) {
    const uint32_t animal = m_chooser.GetCurrentAnimal();
    switch (result) {
    case 4:
        Hide();
        // The candidates are dropped whenever the hub is left for another screen; the next Fill
        // loads them again through Reseed.
        m_chooser.Clear();
        SendPlain(MsgType::ActivateFamilyHubScreen);
        break;
    case 6:
        Hide();
        m_chooser.Clear();
        SendPlain(MsgType::ActivateAnimalGalleryScreen);
        break;
    case 7:
        SendInfo(m_messages, animal);
        Hide();
        m_chooser.Clear();
        break;
    case 8:
        // The id goes out before the editor's activation, which itself names no animal.
        SendReEdit(m_messages, animal);
        SendPlain(MsgType::ActivateAnimalEditor);
        Hide();
        m_chooser.Clear();
        break;
    case 16:
        // Play goes by the tutorial hub, which enters the exhibit it is given: this one.
        if (m_services.returnSetting != nullptr && m_slots != nullptr &&
            !m_slots->GetExhibitInstance().IsEmpty()) {
            m_services.returnSetting->Set(m_slots->GetExhibitInstance());
        }
        Hide();
        m_chooser.Clear();
        if (m_services.editor != nullptr) {
            m_services.editor->DropAttachments();
        }
        SendPlain(MsgType::ActivateTutorialHubScreen);
        break;
    default:
        break;
    }
}

AnimalGalleryScreen::AnimalGalleryScreen(KRMessageManager* messages, const HubServices& services,
                                         IGalleryAnimals* animals)
    : HubScreen(messages, services, "AnimalGallery", MsgType::ActivateAnimalGalleryScreen,
                MsgType::AnimalGalleryGUIAction),
      m_animals(animals), m_inputMode(InputModeMap()) {
    m_contextArgs.AddInt(0);
    m_textArgs.AddText();
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SetEditedAnimalID, this);
    }
}

AnimalGalleryScreen::~AnimalGalleryScreen() = default;

void AnimalGalleryScreen::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::SetEditedAnimalID) {
        // Kept apart from m_chosen: in Fill the edited animal comes first, and the chosen one is
        // used only when this is 0.
        m_edited = GuidOf(message);
        return;
    }
    if (message != nullptr && message->GetTypeId() == MsgType::ActivateAnimalGalleryScreen) {
        screen_messages::SendMap(m_messages, MsgType::SetInputMode, m_inputMode.Get());
    }
    HubScreen::OnMessage(message);
}

StringToken AnimalGalleryScreen::GetCurrentAnimal() const {
    // The token is the id in decimal, so 42 becomes "42"; with nothing chosen it is empty.
    return m_chosen != 0 ? StringToken(std::to_string(m_chosen).c_str()) : StringToken();
}

void AnimalGalleryScreen::Fill() {
    const int32_t context = Context();
    const bool nursery = context == kNurseryContext;
    IHubFamilyCatalog* families = m_services.families;
    const StringToken family = families != nullptr ? families->GetCurrentFamily() : StringToken();
    m_contextArgs.SetInt(0, 0);
    m_contextArgs.InvokeOn(m_movie, "setCurrentContext");
    const KRUnicodeString banner =
        m_animals != nullptr ? m_animals->GetBannerText(family, nursery) : KRUnicodeString();
    if (nursery) {
        InvokeIfLoaded(m_movie, "isNursery");
    }
    if (m_services.header != nullptr) {
        m_services.header->ShowCurrentFamilyLayout(m_movie, banner);
        m_services.header->ShowTokenCount(m_movie);
    }
    if (m_animals != nullptr) {
        // The flag is true in every context but the browsing one. The last argument names the
        // edited animal if there is one, else the animal chosen earlier, or 0.
        m_animals->FillList(m_movie, family, context != kBrowseContext,
                            m_edited != 0 ? m_edited : m_chosen);
        if (m_animals->IsImportAvailable()) {
            InvokeIfLoaded(m_movie, "showImportButton");
        }
        m_textArgs.SetText(0, m_animals->GetNewAnimalText(family));
        m_textArgs.InvokeOn(m_movie, "setNewAnimalText");
    }
}

void AnimalGalleryScreen::OnAction(const StringToken& action, const KRPropertyMap& payload) {
    static const StringToken newAction("newClicked");
    static const StringToken back("backClicked");
    static const StringToken selected("GallerySlotSelected");
    static const StringToken unlocked("GallerySlotUnlocked");
    static const StringToken import("importClicked");
    if (action == newAction) {
        Input(4);
    } else if (action == back) {
        Input(0);
    } else if (action == selected) {
        // A payload without a slot id gives -1, which is raised to place 0.
        const int32_t place = std::max(SlotIdOf(payload), 0);
        m_chosen = m_animals != nullptr ? m_animals->GetAnimalAt(place) : 0u;
        if (m_chosen == 0) {
            // A place without an animal sends the same input as the new-animal button.
            Input(4);
        } else if (Context() == kBrowseContext && m_animals->IsStarAnimal(m_chosen)) {
            // m_animals needs no check here: without it m_chosen is 0 and the branch above is
            // taken.
            Input(19);
        } else {
            Input(2);
        }
    } else if (action == unlocked) {
        const StringToken unlockable =
            m_animals != nullptr ? m_animals->GetUnlockableAt(SlotIdOf(payload)) : StringToken();
        // A token that is not empty can only have come from m_animals, so the pointer is known to
        // be set inside this branch.
        if (!unlockable.IsEmpty()) {
            m_animals->TryUnlock(unlockable);
        }
    } else if (action == import) {
        // Import sends no input: the screen is hidden and the import screen activated directly.
        Hide();
        SendPlain(MsgType::ActivateAnimalImportScreen);
    }
}

void AnimalGalleryScreen::OnResult(int32_t result, int32_t) {
    switch (result) {
    case 3:
        Hide();
        if (m_services.editor != nullptr) {
            m_services.editor->DropAttachments();
        }
        m_stories.StartStory(StringToken("TransitionToZooHub"));
        m_chosen = 0;
        break;
    case 4:
        Hide();
        SendPlain(MsgType::ActivateFamilyHubScreen);
        m_chosen = 0;
        break;
    case 5:
        Hide();
        // The pick must be sent before the hub is activated, because the hub places it while
        // filling itself. With nothing chosen no message goes out, and the slots stay as they are.
        if (m_chosen != 0) {
            SendSlotAnimal(m_messages, m_chosen);
        }
        SendPlain(MsgType::ActivateExhibitHubScreen);
        m_chosen = 0;
        break;
    case 7:
        Hide();
        // Unlike the other results, this one keeps m_chosen, so the gallery's next Fill can still
        // pass that animal to the list.
        SendInfo(m_messages, m_chosen);
        break;
    case 8:
        // Sent before m_chosen is reset below, or the editor would be told 0 instead of the chosen
        // animal.
        SendReEdit(m_messages, m_chosen);
        Hide();
        SendPlain(MsgType::ActivateAnimalEditor);
        m_chosen = 0;
        break;
    default:
        break;
    }
}
