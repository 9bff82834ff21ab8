#pragma once

#include "messages/KRUListener.h"

class IMoviePlayer;
class KRMessage;
class StartupConfig;

// Turns the movie messages into the player's calls: a start pauses the game and opens the
// movie, the stop closes it, resumes the game and tells the others it is over; focus and the
// home menu fade the movie's sound out and in. The game clock counts pauses, so the stop sends
// one "UnPause" for each "Pause" a start sent (a second start while one plays pauses again).
class MovieController final : public KRUListener {
public:
    MovieController(KRMessageManager* messages, IMoviePlayer* player, const StartupConfig* config);
    // Closes a movie still playing.
    ~MovieController() override;

    void OnMessage(KRMessage* message) override;
    bool IsPlaying() const { return m_playing; }
    // Pauses sent by starts and not yet ended by a stop.
    int32_t GetPausesHeld() const { return m_pausesHeld; }

private:
    void SendNow(int32_t type);

    KRMessageManager* m_messages;
    IMoviePlayer* m_player;
    const StartupConfig* m_config;
    bool m_playing = false;
    int32_t m_pausesHeld = 0;
};
