#include "properties/ListPropertyValues.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueMakers.h"

// The makers take their lists by value and move them into the new value, so the caller's
// storage is released with the argument and nothing is copied twice.

KRPropertyValueRef* NewListPropertyValue(std::vector<int32_t> list) {
    return KRPropertyValueRef::Make(new (std::nothrow) IntListPropertyValue(std::move(list)));
}

KRPropertyValueRef* MakeEnumListValue(std::vector<int32_t> list) {
    return KRPropertyValueRef::Make(new (std::nothrow) EnumListPropertyValue(std::move(list)));
}

KRPropertyValueRef* FloatListPropertyValue::Create(std::vector<float> list) {
    return KRPropertyValueRef::Make(new (std::nothrow) FloatListPropertyValue(std::move(list)));
}

KRPropertyValueRef* ListOfFloatListsPropertyValue::Create(std::vector<std::vector<float>> lists) {
    return KRPropertyValueRef::Make(new (std::nothrow)
                                        ListOfFloatListsPropertyValue(std::move(lists)));
}
