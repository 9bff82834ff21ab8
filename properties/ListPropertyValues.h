#pragma once

#include "properties/TypedPropertyValue.h"

#include <cstdint>
#include <vector>

class KRPropertyValueRef;

// List payloads compare by length, then element by element as their element type compares
// (so a NaN in a float list never equals itself).

// 21 "IntList".
class IntListPropertyValue final
    : public TypedPropertyValue<IntListPropertyValue, std::vector<int32_t>, KRValueFamily::Distinct,
                                true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// 30004 "eBlendSpaceIDList": blend-space enum values.
class EnumListPropertyValue final
    : public TypedPropertyValue<EnumListPropertyValue, std::vector<int32_t>,
                                KRValueFamily::Distinct, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// 20 "FloatList".
class FloatListPropertyValue final
    : public TypedPropertyValue<FloatListPropertyValue, std::vector<float>, KRValueFamily::Distinct,
                                true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
    // A new holder of a new value holding list (the argument's storage goes with it).
    static KRPropertyValueRef* Create(std::vector<float> list);
};

// 23 "ListOfFloatLists".
class ListOfFloatListsPropertyValue final
    : public TypedPropertyValue<ListOfFloatListsPropertyValue, std::vector<std::vector<float>>,
                                KRValueFamily::Distinct, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
    static KRPropertyValueRef* Create(std::vector<std::vector<float>> lists);
};
