#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class IKRPropertyContainer;
class KRPropertyVector;
class StringToken;

// Told each term of a condition list; decides what the terms become.
class IConditionBuilder {
public:
    virtual ~IConditionBuilder() = default;

    // A map term with "ComparisonType". The builder gets a reference of its own.
    virtual void AddComparison(void* contextA, KRIntrusivePointer<IKRPropertyContainer> description,
                               void* contextB) = 0;
    // Any other map term.
    virtual void AddDescription(void* contextA,
                                KRIntrusivePointer<IKRPropertyContainer> description,
                                void* contextB) = 0;
    // Before each group, with the number of groups of the whole list.
    virtual void BeginGroup(int32_t groupCount) = 0;
    // The name of a condition.
    virtual void AddNamedCondition(const StringToken& name) = 0;
    // Once, at the end; its answer is the walk's.
    virtual intptr_t Finish() = 0;
};

// Walks a condition list (groups of terms: description maps, type 16, and condition names,
// type 5; anything else is passed over) and reports each term to the builder. Stateless.
class ConditionListWalker {
public:
    // 0 without calling the builder when there is no list. Elements that are not groups
    // count among the groups but report nothing. The contexts reach the builder unchanged.
    intptr_t Walk(IConditionBuilder& builder, void* contextA,
                  KRIntrusivePointer<KRPropertyVector> list, void* contextB) const;
};
