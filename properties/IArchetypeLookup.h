#pragma once

#include "core/refs/KRIntrusivePointer.h"

class IKRPropertyContainer;
class UnicodeStringToken;

// Finds archetype property maps by name, for the layered containers that data files build
// over them. The resource system implements it; tests give doubles. Answers hold one
// reference of their own, or are null when there is no such archetype. Main thread only.
class IArchetypeLookup {
public:
    virtual ~IArchetypeLookup() = default;

    virtual KRIntrusivePointer<IKRPropertyContainer>
    FindArchetype(const UnicodeStringToken& name) = 0;
    // The same lookup by 8-bit (UTF-8) name.
    virtual KRIntrusivePointer<IKRPropertyContainer> FindArchetype(const char* name) = 0;
};
