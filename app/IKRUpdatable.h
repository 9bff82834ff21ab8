#pragma once

// Anything the main loop advances once per frame, directly or as a named step of the update
// dispatcher.
class IKRUpdatable {
public:
    virtual ~IKRUpdatable() = default;
    virtual void Update() = 0;
};
