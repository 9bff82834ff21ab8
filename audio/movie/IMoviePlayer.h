#pragma once

class StringToken;

// What the movie controller drives: one full-screen movie at a time.
class IMoviePlayer {
public:
    virtual ~IMoviePlayer() = default;

    // Nothing while a movie is open.
    virtual void Open(const StringToken& name) = 0;
    virtual void Close() = 0;
    virtual bool IsDone() = 0;
    virtual void FadeOut() = 0;
    virtual void FadeIn() = 0;
};
