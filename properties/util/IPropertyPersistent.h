#pragma once

class IKRPropertyContainer;

// An object that keeps its state in a property map across saves.
class IPropertyPersistent {
public:
    IPropertyPersistent() = default;
    IPropertyPersistent(const IPropertyPersistent&) = delete;
    IPropertyPersistent& operator=(const IPropertyPersistent&) = delete;
    virtual ~IPropertyPersistent() = default;

    // present: whether there is saved state at all; without it the object starts afresh.
    virtual void Load(const IKRPropertyContainer* map, bool present) = 0;
    virtual void Save(IKRPropertyContainer* map) const = 0;
};
