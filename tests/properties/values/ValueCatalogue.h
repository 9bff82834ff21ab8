#pragma once

// Every value class with three samples each (0 and 1 equal, 2 different), over shared
// objects whose reference counts the tests check when they are done.

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPairValue.h"

#include <functional>
#include <string>
#include <vector>

class KRPropertyValue;

struct CountedThing : KRURefCounted {
    ~CountedThing() override { ++destroyed; }
    static inline int destroyed = 0;
};

// The shared objects the samples point at, with their reference counts at rest.
struct ValueWorld {
    ValueWorld();
    ~ValueWorld();

    StringToken alpha{"alpha"};
    StringToken beta{"beta"};
    UnicodeStringToken wideAlpha{u"alpha"};
    UnicodeStringToken wideBeta{u"beta"};
    KRIntrusivePointer<IKRPropertyContainer> mapA;
    KRIntrusivePointer<IKRPropertyContainer> mapB;
    KRIntrusivePointer<KRPropertyVector> vectorA;
    KRIntrusivePointer<KRPropertyVector> vectorB;
    KRIntrusivePointer<PropertyPairValue> pairA;
    KRIntrusivePointer<PropertyPairValue> pairB;
    KRIntrusivePointer<InteractionResponseList> listA;
    KRIntrusivePointer<InteractionResponseList> listB;
    KRIntrusivePointer<KRURefCounted> thingA;
    KRIntrusivePointer<KRURefCounted> thingB;

    // Counts of everything above, to compare before and after.
    std::vector<int32_t> Counts() const;
};

struct ValueKind {
    std::string name;
    // variant 0 and 1 make equal values, 2 a different one. The caller owns the value.
    std::function<KRPropertyValue*(const ValueWorld&, int variant)> make;
    bool pooled;
};

const std::vector<ValueKind>& AllValueKinds();
