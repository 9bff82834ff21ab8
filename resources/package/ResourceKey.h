#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

// The key of a resource in the cache and in a package's resource table: the normalised path
// split into base name and extension, and the resource type.
struct ResourceKey {
    UnicodeStringToken baseName;
    // From the first "." after the last "/" to the end, dot included; empty without one.
    UnicodeStringToken extension;
    int32_t type = 0;

    ResourceKey() = default;
    ResourceKey(const UnicodeStringToken& base, const UnicodeStringToken& ext, int32_t typeId)
        : baseName(base), extension(ext), type(typeId) {}

    // By type, then by extension, then by base name, an empty base name like any other. Tokens
    // order by identity.
    bool operator<(const ResourceKey& other) const;
    bool operator==(const ResourceKey& other) const {
        return type == other.type && extension == other.extension && baseName == other.baseName;
    }
};

// Splits a normalised resource name at the first "." after its last "/" (from the start when
// there is no "/"). Without a "." the whole name is the base and the extension is empty.
void SplitResourceName(const char16_t* name, UnicodeStringToken& baseName,
                       UnicodeStringToken& extension);
ResourceKey MakeResourceKey(const char16_t* name, int32_t type);
