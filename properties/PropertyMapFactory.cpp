/*
 * Makes each map with new; the fixed-name variant goes through the virtual Create, so an override
 * of Create serves both.
 */
#include "properties/PropertyMapFactory.h"

#include "core/strings/GlobalTokens.h"
#include "properties/KRPropertyMap.h"

KRPropertyMap* PropertyMapFactory::Create(const UnicodeStringToken& name, int32_t /*category*/) {
    return new KRPropertyMap(name);
}

KRPropertyMap* PropertyMapFactory::CreateWithPropertyMapName(int32_t category) {
    return Create(kTokenPropertyMapW, category);
}
