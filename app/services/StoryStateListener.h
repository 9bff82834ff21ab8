#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>

class ISaveService;

// Moves the story on once the game has been saved ("PrepareSaveData") or the player enters
// the park ("EnterZoo"): posts "GoToStoryState" with the story id, at most once per state.
class StoryStateListener final : public KRUListener {
public:
    static constexpr int32_t kInitialState = 4;
    static constexpr int32_t kSavePreparedState = 3;
    static constexpr int32_t kStoryStateRequested = 2;

    // The save service is not owned and may be null (never ready).
    StoryStateListener(KRMessageManager* manager, ISaveService* saves);
    ~StoryStateListener() override = default;
    void OnMessage(KRMessage* message) override;

    int32_t GetState() const { return m_state; }
    const StringToken& GetStoryId() const { return m_storyId; }

private:
    void RequestStoryState();

    int32_t m_state = kInitialState;
    StringToken m_storyId;
    ISaveService* m_saves;
};
