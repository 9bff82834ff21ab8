#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class KRMessageManager;
class KRPropertyMap;

// Where the player is in the menu flow, and where a screen's UI action leads: a screen passes
// an action code and opens the screen that the returned code names. Every transition taken is
// announced with "UIStateTransition". Main thread only.
class UIStateMachine {
public:
    explicit UIStateMachine(KRMessageManager* messages);
    virtual ~UIStateMachine();
    UIStateMachine(const UIStateMachine&) = delete;
    UIStateMachine& operator=(const UIStateMachine&) = delete;

    // The result of the current state's first transition for the action; 0, with no message
    // and no change, when there is none or no state is current.
    int32_t Go(int32_t action);
    // An id the table lacks leaves no state current.
    void SetState(int32_t stateId);
    // 1 without a current state.
    int32_t GetCurrentStateValue() const;
    // -1 without a current state.
    int32_t GetCurrentStateId() const;

    // Building: a state replaces any record of its id and takes the transitions that follow.
    void AddState(int32_t stateId, int32_t contextValue);
    void AddTransition(int32_t action, int32_t result, int32_t target);
    void EndState();

    size_t GetStateCount() const { return m_states.size(); }
    KRPropertyMap* GetTransitionMap() const { return m_transitionMap.Get(); }

private:
    struct Transition {
        int32_t action;
        int32_t result;
        int32_t target;
    };
    struct State {
        int32_t id;
        int32_t contextValue;
        std::vector<Transition> transitions;
    };

    State* Find(int32_t stateId) const;

    std::vector<std::pair<int32_t, std::unique_ptr<State>>> m_states; // sorted by id
    // Held by id, so that a replaced record never leaves it dangling.
    int32_t m_currentId = -1;
    bool m_hasCurrent = false;
    State* m_building = nullptr;
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_transitionMap;
};

// The machine of the game's menu flow, "MainMenu" current; the caller owns it.
UIStateMachine* BuildUIStateMachine(KRMessageManager* messages);

// The state ids the table uses.
namespace ui_state {
inline constexpr int32_t kMainMenu = 1;
inline constexpr int32_t kZooHubFirst = 2;
inline constexpr int32_t kZooHub = 3;
inline constexpr int32_t kAwardsZoo = 4;
inline constexpr int32_t kPhotos = 5;
inline constexpr int32_t kZooStats = 6;
inline constexpr int32_t kEditorFamilyHub = 8;
inline constexpr int32_t kTerravueFamilyHub = 9;
inline constexpr int32_t kTutorialHubZoo = 10;
inline constexpr int32_t kInfoBrowse = 12;
inline constexpr int32_t kEditorBrowse = 13;
inline constexpr int32_t kTerravueBrowse = 14;
inline constexpr int32_t kGalleryBrowse = 15;
inline constexpr int32_t kExhibitHubAdult = 16;
inline constexpr int32_t kInfoHubAdult = 17;
inline constexpr int32_t kEditorHubAdult = 18;
inline constexpr int32_t kTerravueHubAdult = 19;
inline constexpr int32_t kGalleryAdult = 20;
inline constexpr int32_t kCheckTutorialViewedAdult = 30;
inline constexpr int32_t kTutorialHubAdult = 31;
inline constexpr int32_t kExhibitPlayAdult = 32;
} // namespace ui_state
