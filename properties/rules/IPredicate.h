#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"

class IKRPropertyContainer;

// A yes-or-no test of a property container (a map, a layered map or an entity's properties),
// built from data and shared by counted reference.
class IPredicate : public KRURefCounted {
public:
    ~IPredicate() override = default;
    // Non-const: a few kinds keep their per-map state in the tested map.
    virtual bool Evaluate(IKRPropertyContainer& map) = 0;
};

// Makes one kind of predicate from its description map. Owned by the registry.
class IPredicateFactory {
public:
    virtual ~IPredicateFactory() = default;
    // out gets the new predicate (one reference), or none when the description cannot make one.
    virtual void Create(KRIntrusivePointer<IPredicate>& out, IKRPropertyContainer& description) = 0;
};
