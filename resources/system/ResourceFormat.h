#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class IKRPropertyContainer;
class IKRStream;
class UnicodeStringToken;

// One encoding of property-map files: turns a stream of it into a property map.
class ResourceFormat {
public:
    ResourceFormat() = default;
    ResourceFormat(const ResourceFormat&) = delete;
    ResourceFormat& operator=(const ResourceFormat&) = delete;
    virtual ~ResourceFormat() = default;

    // The next size bytes of stream, from where it stands. Null when they make no map.
    virtual KRIntrusivePointer<IKRPropertyContainer> LoadFromReader(IKRStream& stream,
                                                                    uint32_t size,
                                                                    const UnicodeStringToken& name,
                                                                    int32_t allocationLabel) = 0;
    // The whole stream.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    Load(IKRStream& stream, const UnicodeStringToken& name, int32_t allocationLabel) = 0;
    // Whether the stream's content is of this encoding; leaves the stream where it stood.
    virtual bool Accepts(IKRStream& stream) = 0;
};
