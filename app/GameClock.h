#pragma once

#include "core/util/FrameClock.h"
#include "messages/KRUListener.h"

#include <cstdint>

class IFrameTimeSource;
class KRMessage;
class KRMessageManager;

// The game's pausable clock: a frame clock that stands still while any "Pause" is
// outstanding. Pauses nest, so a menu that pauses over a lost focus does not resume the
// game when only one of them ends. "TogglePause" answers with "Pause" or "UnPause", so every
// listener hears the same change the clock makes.
class GameClock : public FrameClock {
public:
    // Neither the manager nor the source is owned; both must outlive the clock. Runs one
    // update, as the clock is read before the first frame.
    GameClock(KRMessageManager* manager, IFrameTimeSource* clock, uint32_t startMilliseconds);
    ~GameClock() override;

    // While paused the running time stays where it was and the step is 0.
    void Update() override;

    bool IsPaused() const { return m_paused; }
    int32_t GetPauseCount() const { return m_pauseCount; }

private:
    class PauseListener final : public KRUListener {
    public:
        PauseListener(KRMessageManager* manager, GameClock& owner)
            : KRUListener(manager), m_owner(owner) {}
        void OnMessage(KRMessage* message) override;

    private:
        GameClock& m_owner;
    };

    void OnMessage(const KRMessage& message);

    PauseListener m_listener;
    int32_t m_pauseCount = 0;
    bool m_paused = false;
};
