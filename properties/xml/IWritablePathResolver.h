#pragma once

#include <cstdint>

class KRUnicodeString;
class UnicodeStringToken;

// Turns the name of a file the property-map writer wants to write (a referenced file of a
// saved map) into the path it is written to. The resource database answers it in the game.
class IWritablePathResolver {
public:
    // Paths the resolver hands out stay within this many UTF-16 units.
    static constexpr uint32_t kMaxPathLength = 256;

    virtual ~IWritablePathResolver() = default;

    // True and the path in path when the name has somewhere to go; false leaves the file
    // unwritten.
    virtual bool ResolveWritablePath(const UnicodeStringToken& name, KRUnicodeString& path) = 0;
};
