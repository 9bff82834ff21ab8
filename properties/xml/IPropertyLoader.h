#pragma once

#include <cstdint>

class KRPropertyValueRef;
class KRUXMLNode;

// Turns one property node into a typed value. One object per registered type, shared by
// every load. The context is the caller's opaque value, handed on unchanged to nested loads.
class IPropertyLoader {
public:
    virtual ~IPropertyLoader() = default;

    // A new holder the caller owns, or null when this node yields no value.
    virtual KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) = 0;
};

// The same interface under the name the value loaders know it by.
using IPropertyValueLoader = IPropertyLoader;

// Turns the bytes of a CDATA property (what follows the key and its zero byte) into a value.
class BinaryValueDecoder {
public:
    virtual ~BinaryValueDecoder() = default;

    // A new holder the caller owns, or null when the bytes do not make a value.
    virtual KRPropertyValueRef* Decode(const uint8_t* bytes, uint32_t count, void* context) = 0;
};
