#pragma once

class IKRPropertyContainer;

// What the pointer is over for one player: the entity's property container, or null.
class IPointerTargetEntity {
public:
    virtual ~IPointerTargetEntity() = default;
    virtual const IKRPropertyContainer* GetCurrentTarget() const = 0;
};
