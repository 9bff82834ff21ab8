#pragma once

#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <cstdint>

// Identity of a resource, as the resource system and its users see it.
class IKRUResource {
public:
    virtual ~IKRUResource() = default;

    virtual const UnicodeStringToken& GetName() const = 0;
    // A KRUResourceType code.
    virtual int32_t GetType() const = 0;
    // Bytes the resource accounts for.
    virtual uint32_t GetSize() const = 0;
};

// Counted, named object of a resource type: the base of resources and of other named
// objects the resource system hands out. Starts with no reference, like any KRURefCounted.
class KRUResource : public IKRUResource, public KRURefCounted {
public:
    KRUResource(const UnicodeStringToken& name, int32_t type);
    ~KRUResource() override;

    const UnicodeStringToken& GetName() const override { return m_name; }
    int32_t GetType() const override { return m_type; }
    // Nothing is accounted unless a resource class says otherwise.
    uint32_t GetSize() const override { return 0; }

private:
    UnicodeStringToken m_name;
    int32_t m_type;
};
