#include "ui/UIStateMachine.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <algorithm>

namespace {

using UIStateValue = EnumPropertyValue<KRPropertyType::UIStateID>;

// Writes in place when the key holds a state already, so a listener keeping the payload sees
// the latest transition.
void SetStateValue(KRPropertyMap& map, const StringToken& key, int32_t state) {
    KRPropertyValueRef* found = map.Find(key);
    if (found->HasValue()) {
        if (auto* value = dynamic_cast<UIStateValue*>(found->GetValue())) {
            value->Payload() = state;
            return;
        }
    }
    map.Set(key, KRPropertyValueRef::Make(new UIStateValue(state)));
}

} // namespace

UIStateMachine::UIStateMachine(KRMessageManager* messages)
    : m_messages(messages), m_transitionMap(new KRPropertyMap()) {}

UIStateMachine::~UIStateMachine() = default;

UIStateMachine::State* UIStateMachine::Find(int32_t stateId) const {
    const auto it = std::lower_bound(m_states.begin(), m_states.end(), stateId,
                                     [](const std::pair<int32_t, std::unique_ptr<State>>& e,
                                        int32_t id) { return e.first < id; });
    return it != m_states.end() && it->first == stateId ? it->second.get() : nullptr;
}

int32_t UIStateMachine::Go(int32_t action) {
    const State* current = m_hasCurrent ? Find(m_currentId) : nullptr;
    if (current == nullptr) {
        return 0;
    }
    const auto it = std::find_if(current->transitions.begin(), current->transitions.end(),
                                 [action](const Transition& t) { return t.action == action; });
    if (it == current->transitions.end()) {
        return 0;
    }
    const Transition taken = *it;
    if (m_transitionMap != nullptr) {
        static const StringToken previousKey("PreviousUIState");
        static const StringToken nextKey("NextUIState");
        SetStateValue(*m_transitionMap, previousKey, current->id);
        SetStateValue(*m_transitionMap, nextKey, taken.target);
        if (m_messages != nullptr) {
            KRIntrusivePointer<KRPropertyMapMessage> message(
                new KRPropertyMapMessage(MsgType::UIStateTransition, m_transitionMap.Get()));
            m_messages->Send(message.Get());
        }
    }
    SetState(taken.target);
    return taken.result;
}

void UIStateMachine::SetState(int32_t stateId) {
    m_hasCurrent = Find(stateId) != nullptr;
    m_currentId = m_hasCurrent ? stateId : -1;
}

int32_t UIStateMachine::GetCurrentStateValue() const {
    const State* current = m_hasCurrent ? Find(m_currentId) : nullptr;
    return current != nullptr ? current->contextValue : 1;
}

int32_t UIStateMachine::GetCurrentStateId() const {
    return m_hasCurrent ? m_currentId : -1;
}

void UIStateMachine::AddState(int32_t stateId, int32_t contextValue) {
    auto record = std::make_unique<State>(State{stateId, contextValue, {}});
    m_building = record.get();
    const auto it = std::lower_bound(m_states.begin(), m_states.end(), stateId,
                                     [](const std::pair<int32_t, std::unique_ptr<State>>& e,
                                        int32_t id) { return e.first < id; });
    if (it != m_states.end() && it->first == stateId) {
        it->second = std::move(record);
    } else {
        m_states.insert(it, {stateId, std::move(record)});
    }
}

void UIStateMachine::AddTransition(int32_t action, int32_t result, int32_t target) {
    if (m_building != nullptr) {
        m_building->transitions.push_back({action, result, target});
    }
}

void UIStateMachine::EndState() {
    m_building = nullptr;
}

UIStateMachine* BuildUIStateMachine(KRMessageManager* messages) {
    using namespace ui_state;
    auto* machine = new UIStateMachine(messages);
    machine->AddState(kMainMenu, 0);
    machine->AddTransition(4, 3, kZooHubFirst);
    machine->AddTransition(2, 3, kZooHubFirst);
    // A zoo with a family of its own comes back to its whole hub, not to the first visit's.
    machine->AddTransition(3, 3, kZooHub);
    machine->EndState();
    machine->AddState(kZooHubFirst, 2);
    machine->AddTransition(0, 2, kMainMenu);
    machine->AddTransition(2, 14, kZooHubFirst);
    machine->AddTransition(1, 6, kGalleryBrowse);
    machine->EndState();
    // The zoo hub the player comes back to from a family or from play: families cost what they
    // cost, and its way back to the main menu saves the zoo. Its awards, photos, statistics and
    // tutorial each come back to it.
    machine->AddState(kZooHub, 1);
    machine->AddTransition(0, 2, kMainMenu);
    machine->AddTransition(2, 14, kZooHub);
    machine->AddTransition(1, 6, kGalleryBrowse);
    machine->AddTransition(13, 12, kZooStats);
    machine->AddTransition(11, 10, kAwardsZoo);
    machine->AddTransition(12, 11, kPhotos);
    machine->AddTransition(20, 15, kTutorialHubZoo);
    machine->EndState();
    for (const int32_t away : {kZooStats, kAwardsZoo, kPhotos, kTutorialHubZoo}) {
        machine->AddState(away, 1);
        machine->AddTransition(0, 3, kZooHub);
        machine->EndState();
    }
    // The gallery of this state is the family hub's: its way back leads there.
    machine->AddState(kGalleryBrowse, 6);
    machine->AddTransition(0, 4, kGalleryBrowse);
    machine->AddTransition(4, 8, kEditorBrowse);
    machine->AddTransition(2, 8, kEditorBrowse);
    machine->AddTransition(19, 7, kInfoBrowse);
    // The family hub shown in this state sends these: its exhibit, its way back to the zoo and
    // its view of the family's animals (the gallery of this same state).
    machine->AddTransition(16, 5, kExhibitHubAdult);
    machine->AddTransition(9, 3, kZooHub);
    machine->AddTransition(18, 6, kGalleryBrowse);
    // The family hub's own new animal: the editor reached from the hub leads back to it.
    machine->AddTransition(21, 8, kEditorFamilyHub);
    machine->EndState();
    machine->AddState(kEditorFamilyHub, 0);
    machine->AddTransition(7, 4, kGalleryBrowse);
    machine->AddTransition(8, 4, kGalleryBrowse);
    machine->AddTransition(3, 4, kGalleryBrowse);
    machine->AddTransition(6, 9, kTerravueFamilyHub);
    machine->EndState();
    machine->AddState(kTerravueFamilyHub, 0);
    machine->AddTransition(2, 8, kEditorFamilyHub);
    machine->AddTransition(0, 8, kEditorFamilyHub);
    machine->EndState();
    machine->AddState(kInfoBrowse, 6);
    machine->AddTransition(0, 6, kGalleryBrowse);
    machine->AddTransition(5, 8, kEditorBrowse);
    machine->EndState();
    machine->AddState(kEditorBrowse, 0);
    machine->AddTransition(7, 6, kGalleryBrowse);
    machine->AddTransition(8, 6, kGalleryBrowse);
    machine->AddTransition(3, 6, kGalleryBrowse);
    machine->AddTransition(6, 9, kTerravueBrowse);
    machine->EndState();
    machine->AddState(kTerravueBrowse, 0);
    machine->AddTransition(2, 8, kEditorBrowse);
    machine->AddTransition(0, 8, kEditorBrowse);
    machine->EndState();
    // From the exhibit hub into play: its play goes by the tutorial hub's check, which leads on
    // to the exhibit whether the tutorial was seen or not.
    machine->AddState(kExhibitHubAdult, 0);
    machine->AddTransition(0, 4, kGalleryBrowse);
    machine->AddTransition(15, 16, kCheckTutorialViewedAdult);
    machine->AddTransition(14, 6, kGalleryAdult);
    // The selected slot's animal, edited or looked at: the info screen and the editor reached
    // from here have states of their own, so that their ways back lead to this hub and not to
    // the gallery.
    machine->AddTransition(5, 8, kEditorHubAdult);
    machine->AddTransition(19, 7, kInfoHubAdult);
    machine->EndState();
    // The gallery opened for the exhibit hub's selected slot: an animal chosen goes into the
    // slot, a new one is made for it, and back leads to the hub.
    machine->AddState(kGalleryAdult, 0);
    machine->AddTransition(0, 5, kExhibitHubAdult);
    machine->AddTransition(2, 5, kExhibitHubAdult);
    machine->AddTransition(4, 8, kEditorHubAdult);
    machine->EndState();
    machine->AddState(kInfoHubAdult, 0);
    machine->AddTransition(0, 5, kExhibitHubAdult);
    machine->AddTransition(5, 8, kEditorHubAdult);
    machine->EndState();
    machine->AddState(kEditorHubAdult, 0);
    machine->AddTransition(7, 5, kExhibitHubAdult);
    machine->AddTransition(8, 5, kExhibitHubAdult);
    machine->AddTransition(6, 9, kTerravueHubAdult);
    machine->EndState();
    machine->AddState(kTerravueHubAdult, 0);
    machine->AddTransition(2, 8, kEditorHubAdult);
    machine->AddTransition(0, 8, kEditorHubAdult);
    machine->EndState();
    machine->AddState(kCheckTutorialViewedAdult, 8);
    machine->AddTransition(15, 13, kExhibitPlayAdult);
    machine->AddTransition(20, 13, kExhibitPlayAdult);
    machine->EndState();
    // The pause menu's three ways out of play: the zoo hub, the exhibit hub and the tutorial
    // hub, whose way back leads into the exhibit again.
    machine->AddState(kExhibitPlayAdult, 0);
    machine->AddTransition(9, 3, kZooHub);
    machine->AddTransition(10, 5, kExhibitHubAdult);
    machine->AddTransition(20, 15, kTutorialHubAdult);
    machine->EndState();
    machine->AddState(kTutorialHubAdult, 0);
    machine->AddTransition(0, 13, kExhibitPlayAdult);
    machine->EndState();
    machine->SetState(kMainMenu);
    return machine;
}
