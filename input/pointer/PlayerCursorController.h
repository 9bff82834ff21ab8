#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstddef>
#include <cstdint>

// One GUI movie as the input side calls it.
class IGUIMovieHandle {
public:
    virtual ~IGUIMovieHandle() = default;
    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    // Calls the movie's function with whole-number arguments, in order.
    virtual void Invoke(const char* function, const int32_t* arguments, size_t count) = 0;
};

// Finds the open GUI movies by GUI name.
class IGUIMovieAccess {
public:
    virtual ~IGUIMovieAccess() = default;
    // Null when no movie of that name is open.
    virtual IGUIMovieHandle* FindMovie(const StringToken& name) = 0;
};

// Shows, hides, bounces and fades the players' cursors through the "PlayerCursor" movie.
class PlayerCursorController final : public KRUListener {
public:
    static constexpr const char* kMovieName = "PlayerCursor";

    // The access is not owned and may be null (no movie).
    PlayerCursorController(KRMessageManager* messages, IGUIMovieAccess* movies,
                           int32_t playerCount);
    ~PlayerCursorController() override;

    void OnMessage(KRMessage* message) override;
    // Each does nothing while no movie is held.
    void ShowCursor(int32_t player);
    void HideCursor(int32_t player);
    void OpenMovie();
    IGUIMovieHandle* GetMovie() const { return m_movie; }

private:
    void Call(const char* function, const int32_t* arguments, size_t count);

    IGUIMovieAccess* m_movies;
    int32_t m_playerCount;
    IGUIMovieHandle* m_movie = nullptr;
};
