#pragma once

#include <cstdint>

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

class KRPropertyMap;

// What the entity manager asks of the persistent instance store: its saves, its deletions and
// the build slots an entity leaves behind. The store implements it.
class IEntityInstanceStore {
public:
    virtual ~IEntityInstanceStore() = default;
    // Adds the entity's record to the instance, replacing one of the same "GUID".
    virtual void StoreInstance(const StringToken& instanceName,
                               KRIntrusivePointer<KRPropertyMap> record) = 0;
    // Drops the entity's record from the instance, and its thumbnail.
    virtual void RemoveInstance(const StringToken& instanceName, uint32_t guid) = 0;
    // Offers the GUID to the current instance's build records; true once one takes it.
    virtual bool ForgetEntity(uint32_t slotGuid) = 0;
};
