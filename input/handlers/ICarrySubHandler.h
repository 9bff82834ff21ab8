#pragma once

class Entity;

// Told when the player picks an entity up and puts it down.
class ICarrySubHandler {
public:
    virtual ~ICarrySubHandler() = default;
    virtual void SetHeld(Entity& entity) = 0;
    virtual void ClearHeld() = 0;
};
