#pragma once

#include "core/refs/KRIntrusivePointer.h"

class KRPropertyMap;

// The process-wide map for code that needs a property map while its own source is not loaded.
// Made on the first call and never again: once released (by the bootstrap at shutdown),
// every later call answers null. Main thread only.
//
// Stores the kept map, or null, into out with a reference of its own.
void GetDefaultPropertyMap(KRIntrusivePointer<KRPropertyMap>& out);
// Drops the process's reference (the map goes with the last one) and forgets it.
void ReleaseDefaultPropertyMap();
