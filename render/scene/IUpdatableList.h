#pragma once

class IKRUpdatable;

// The per-frame update list that materials put their texture scrollers on.
class IUpdatableList {
public:
    virtual ~IUpdatableList() = default;
    virtual void Add(IKRUpdatable* updatable) = 0;
    virtual void Remove(IKRUpdatable* updatable) = 0;
};
