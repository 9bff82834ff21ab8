#pragma once

#include <cstdint>

class KRPropertyValueRef;
class StringToken;

// Receives a container's entries one by one. The holder is only borrowed for the call.
class IKRPropertyVisitor {
public:
    virtual ~IKRPropertyVisitor() = default;

    virtual void Visit(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder) = 0;
};

// A container whose entries can be walked by a visitor.
class IKRPropertyVisitable {
public:
    virtual ~IKRPropertyVisitable() = default;

    virtual void VisitEntries(IKRPropertyVisitor& visitor) = 0;
};

// Destination of copied values: takes the holder over. Afterwards the reference designates
// the holder the destination keeps, which may be another one than the caller passed.
class IKRPropertySettable {
public:
    virtual ~IKRPropertySettable() = default;

    virtual void Set(const StringToken& key, int32_t typeCode, KRPropertyValueRef*& holder) = 0;
};
