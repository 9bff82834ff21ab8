#pragma once

// Typed access to the payloads of values held by containers: which value class serves each
// payload type, and how a payload is reached through any class of its family.

#include "core/refs/EntityHandle.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValue.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The value class that a typed pair reads and that a setter makes, with its payload family.
template <class T, int32_t Pair>
struct PropertyPayloadTraits;

#define AMV_PAYLOAD_TRAITS(PayloadT, PairCode, ValueClass)                                         \
    template <>                                                                                    \
    struct PropertyPayloadTraits<PayloadT, PairCode> {                                             \
        using Value = ValueClass;                                                                  \
    }

AMV_PAYLOAD_TRAITS(int32_t, kUsualPayloadPair, IntPropertyValue);
AMV_PAYLOAD_TRAITS(uint32_t, kUsualPayloadPair, UnsignedIntPropertyValue);
AMV_PAYLOAD_TRAITS(float, kUsualPayloadPair, FloatPropertyValue);
AMV_PAYLOAD_TRAITS(bool, kUsualPayloadPair, BoolPropertyValue);
AMV_PAYLOAD_TRAITS(KRString, kUsualPayloadPair, StringPropertyValue);
AMV_PAYLOAD_TRAITS(StringToken, kUsualPayloadPair, StringTokenValue);
AMV_PAYLOAD_TRAITS(KRUnicodeString, kUsualPayloadPair, UnicodeStringValue);
AMV_PAYLOAD_TRAITS(UnicodeStringToken, kUsualPayloadPair, UnicodeStringTokenPropertyValue);
AMV_PAYLOAD_TRAITS(Vector2, kUsualPayloadPair, Vector2PropertyValue);
AMV_PAYLOAD_TRAITS(Vector3, kUsualPayloadPair, Vector3PropertyValue);
AMV_PAYLOAD_TRAITS(Vector3, kUnitVector3PayloadPair, UnitVector3Value);
AMV_PAYLOAD_TRAITS(StringToken, kPropertyKeyPayloadPair, PropertyKeyPropertyValue);
AMV_PAYLOAD_TRAITS(Matrix44, kUsualPayloadPair, TransformPropertyValue);
AMV_PAYLOAD_TRAITS(EntityHandle, kUsualPayloadPair, EntityHandlePropertyValue);

#undef AMV_PAYLOAD_TRAITS

namespace property_payload {

// The family of a value class, read once from a default-made value.
template <class V>
KRValueFamily FamilyOf() {
    static const KRValueFamily family = V().GetFamily();
    return family;
}

// Where the payload lies in a value of class V. Every class of a shared family is a
// TypedPropertyValue over the same payload type, right behind the interface pointer, so the
// place found in V holds for all of them.
template <class V>
ptrdiff_t PayloadOffset() {
    static const ptrdiff_t offset = [] {
        V probe;
        const KRPropertyValue* base = &probe;
        return reinterpret_cast<const char*>(&probe.Payload()) -
               reinterpret_cast<const char*>(base);
    }();
    return offset;
}

} // namespace property_payload

// The payload of value as V's payload type: V itself, or another class of V's family (an
// enum read as an int, an identifier as a token). Null for a null value, for a value of
// another family, and for any other class when V's family is Distinct.
template <class V>
typename V::PayloadType* PayloadAs(KRPropertyValue* value) {
    if (value == nullptr) {
        return nullptr;
    }
    if (auto* exact = dynamic_cast<V*>(value)) {
        return &exact->Payload();
    }
    if constexpr (std::is_default_constructible_v<V>) {
        const KRValueFamily family = property_payload::FamilyOf<V>();
        if (family == KRValueFamily::Distinct || value->GetFamily() != family) {
            return nullptr;
        }
        return reinterpret_cast<typename V::PayloadType*>(reinterpret_cast<char*>(value) +
                                                          property_payload::PayloadOffset<V>());
    } else {
        return nullptr;
    }
}

// The same, for readers of a value they may not change.
template <class V>
const typename V::PayloadType* PayloadAs(const KRPropertyValue* value) {
    return PayloadAs<V>(const_cast<KRPropertyValue*>(value));
}
