#pragma once

#include <cstdint>

class IKRPropertyContainer;

// One link of the chain of members the save game writes into and reads from a map. Each
// does its own part and then passes the call on to the next, so one call runs the chain.
class ISavedField {
public:
    virtual ~ISavedField() = default;
    virtual void Load(IKRPropertyContainer& container, int32_t version) = 0;
    virtual void Save(IKRPropertyContainer& container) = 0;
};
