#pragma once

#include "messages/KRUListener.h"

class IMoviePlayer;
class KRMessage;
class StartupConfig;

// Turns the movie messages into the player's calls: a start pauses the game and opens the
// movie, the stop closes it, resumes the game and tells the others it is over; focus and the
// home menu fade the movie's sound out and in.
class MovieController final : public KRUListener {
public:
    MovieController(KRMessageManager* messages, IMoviePlayer* player, const StartupConfig* config);
    // Closes a movie still playing.
    ~MovieController() override;

    void OnMessage(KRMessage* message) override;
    bool IsPlaying() const { return m_playing; }

private:
    void SendNow(int32_t type);

    KRMessageManager* m_messages;
    IMoviePlayer* m_player;
    const StartupConfig* m_config;
    bool m_playing = false;
};
