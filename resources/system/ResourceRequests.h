#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class IKRPropertyContainer;
class ResourceDatabase;
class ResourceHandle;
class UnicodeStringToken;

// The requests game code makes. Synchronous: the resource is found, read and built before the
// call returns. out is overwritten and holds exactly one reference, or is null when the
// resource cannot be found or loaded.
void RequestResourceRef(ResourceDatabase& database, ResourceHandle& out,
                        const UnicodeStringToken& name, bool cacheFlag, int32_t type);

// A "PMap" request answered as the property map itself; null when the resource is not a map.
KRIntrusivePointer<IKRPropertyContainer>
RequestPropertyMapRef(ResourceDatabase& database, const UnicodeStringToken& name, bool cacheFlag);
