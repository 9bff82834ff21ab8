#pragma once

// Whether the player or the system has asked the game to end. Work that can run long inside
// one frame asks between its steps, so that the main loop takes the request soon; what is left
// then waits for the teardown.
class IQuitRequest {
public:
    virtual ~IQuitRequest() = default;
    virtual bool IsQuitRequested() const = 0;
};
