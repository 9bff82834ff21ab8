#pragma once

// Receiver of the data errors that the property loaders report. Loading never stops because
// of a report; where the texts end up is the owner's business (the resource system's log in
// the game, a recording double in tests).
class IErrorSink {
public:
    virtual ~IErrorSink() = default;

    // A zero-terminated 8-bit text.
    virtual void Report(const char* text) = 0;
};
