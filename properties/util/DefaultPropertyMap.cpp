#include "properties/util/DefaultPropertyMap.h"

#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"

namespace {

// Allocation category of the default map.
constexpr int32_t kDefaultMapCategory = 4;

// Plain pointers rather than a counted holder: nothing may release the map from a destructor
// at exit, after the map storage is gone. The bootstrap releases it at shutdown.
constinit KRPropertyMap* g_defaultMap = nullptr;
constinit bool g_defaultMapMade = false;

} // namespace

void GetDefaultPropertyMap(KRIntrusivePointer<KRPropertyMap>& out) {
    if (!g_defaultMapMade) {
        g_defaultMapMade = true;
        PropertyMapFactory factory;
        g_defaultMap = factory.CreateWithPropertyMapName(kDefaultMapCategory);
        if (g_defaultMap != nullptr) {
            g_defaultMap->AddRef();
        }
    }
    out.AssignFrom(g_defaultMap);
}

void ReleaseDefaultPropertyMap() {
    KRPropertyMap* map = g_defaultMap;
    g_defaultMap = nullptr;
    if (map != nullptr) {
        map->Release();
    }
}
