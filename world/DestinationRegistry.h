#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/WeakRef.h"
#include "core/strings/StringToken.h"

#include <cstddef>
#include <vector>

class IKRPropertyContainer;
class Matrix44;

// The places the setting's entities name for spawning ("DestinationString"), in the order
// they were registered. An entity is held weakly: once it is deleted its place is gone.
class DestinationRegistry {
public:
    // The same map twice keeps the later name.
    void Register(IKRPropertyContainer& map, const StringToken& name);
    void Clear() { m_destinations.clear(); }

    size_t Count() const { return m_destinations.size(); }
    const StringToken& NameAt(size_t index) const { return m_destinations[index].name; }
    // Where a destination lies: an entity's world matrix, else the map's "Transform", else
    // the identity. False, with out untouched, when its entity is gone.
    bool TransformAt(size_t index, Matrix44& out) const;

private:
    struct Destination {
        WeakRef entity;
        // Maps that are no entity are kept alive here.
        KRIntrusivePointer<IKRPropertyContainer> map;
        StringToken name;
    };
    const IKRPropertyContainer* MapAt(size_t index) const;

    std::vector<Destination> m_destinations;
};
