#pragma once

#include <cstdint>
#include <span>

// One resource type that gets a loader: the allocation label its files are read under, the
// extensions tried for a name without one (in order, without the dot), the content kind its
// files are opened with, and who registers it.
struct LoadableResourceType {
    int32_t type;
    const char* name;
    int32_t allocationLabel;
    const char* extensions[6];
    uint32_t extensionCount;
    int32_t openKind;
    const char* registeredBy;
};

// Every loadable type, by type id. Types 2 to 4, 11 and 20 have no row: requests for them are
// answered null.
std::span<const LoadableResourceType> GetLoadableResourceTypes();
// The row of type, or null when the type gets no loader.
const LoadableResourceType* FindLoadableResourceType(int32_t type);
