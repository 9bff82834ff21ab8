#pragma once

#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"

#include <cstdint>

// Writes value into the argument at index when that argument holds a V; anything else, or an
// index beyond the list, is left alone so a movie's arguments keep their shape.
template <class V, class P>
void OverwriteArgument(KRPropertyVector& args, int32_t index, const P& value) {
    const KRPropertyValueRef* holder = args.HolderAt(index);
    if (holder == nullptr) {
        return;
    }
    if (auto* payload = PayloadAs<V>(holder->GetValue())) {
        *payload = value;
    }
}
