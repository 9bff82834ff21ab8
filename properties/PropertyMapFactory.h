#pragma once

#include <cstdint>

class KRPropertyMap;
class UnicodeStringToken;

// Makes empty maps from the map storage. Stateless: make one wherever maps are needed.
class PropertyMapFactory {
public:
    virtual ~PropertyMapFactory() = default;

    // A new map (count 0) with the given name, or null when no memory is left. The category
    // only tells what the map is for and does not change the result.
    virtual KRPropertyMap* Create(const UnicodeStringToken& name, int32_t category);
    // Create with the name "propertyMap".
    virtual KRPropertyMap* CreateWithPropertyMapName(int32_t category);
};
