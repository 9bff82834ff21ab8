// Typed setters and getters of property containers. Within the stored value's payload family
// the payload is written in place, because callers keep pointers to payloads across frames;
// a value of another family is never reinterpreted: it is replaced (setters) or ignored
// (getters), and the data fault reported.

#include "core/refs/EntityHandle.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/enums/KRPropertyType.h"

#include <new>

namespace {

void ReportReplaced(const StringToken& key) {
    ReportPropertyError("Property \"%s\": stored value has another type and is replaced",
                        key.CStr());
}

// GetOrAddBool also gets here through FindPayload before it replaces the value, so this text does
// not mention a replacement.
void ReportWrongMapType(const StringToken& key) {
    ReportPropertyError("Property \"%s\": stored value has another type", key.CStr());
}

// Writes through write() into the payload of the key's value when it is of V's family;
// otherwise puts a new V made by make() under the key. A value that cannot be made leaves
// the key absent.
template <class V, class Write, class Make>
void SetTyped(IKRPropertyContainer& map, const StringToken& key, Write write, Make make) {
    // Find in KRPropertyMapBase answers an absent key with KRPropertyMap::NullValue(), not with
    // null, so the holder can be asked for a value without a null test.
    KRPropertyValueRef* found = map.Find(key);
    if (found->HasValue()) {
        // Writing into the payload keeps the stored class: SetInt with 7 on a key holding an enum
        // value leaves an enum value whose number is 7. V decides the class only when a new value
        // is made.
        if (auto* payload = PayloadAs<V>(found->GetValue())) {
            write(*payload);
            return;
        }
        // Below, make() runs before Reset deletes the old value, so an argument that refers into
        // the old payload can still be read while the new value is built. If make() gives null,
        // the holder ends up empty and the key reads as absent.
        ReportReplaced(key);
        // The holder stays, so holders handed out for this key remain valid.
        found->Reset(make());
        return;
    }
    // An empty holder is not filled, since it may be the NullValue() one, which belongs to no key.
    // Make owns the new value at once: if the holder cannot be allocated, the value is deleted and
    // Set receives null.
    map.Set(key, KRPropertyValueRef::Make(make()));
}

// Gives SetTyped two ways to store one argument: assigning it to an existing payload or
// constructing a V from it. The lambdas may hold value by reference because SetTyped calls them
// before it returns and keeps neither.
template <class V, class P>
void SetPlain(IKRPropertyContainer& map, const StringToken& key, const P& value) {
    SetTyped<V>(
        map, key, [&value](typename V::PayloadType& payload) { payload = value; },
        [&value] { return new (std::nothrow) V(value); });
}

// Payloads that are counted pointers take the new object before letting the old one go.
template <class V, class T>
void SetCounted(IKRPropertyContainer& map, const StringToken& key, T* object) {
    // Setting a key to the object it already holds needs this order: if the payload had the only
    // reference, releasing first would destroy the object about to be stored.
    SetTyped<V>(
        map, key, [object](typename V::PayloadType& payload) { payload.AssignFrom(object); },
        [object] { return new (std::nothrow) V(object); });
}

// The payload of the key's value (looked up with Find) when it is of V's family; null for
// an absent key, and with a report for a value of another family.
template <class V>
typename V::PayloadType* FindPayload(const IKRPropertyContainer& map, const StringToken& key) {
    KRPropertyValueRef* found = map.Find(key);
    if (!found->HasValue()) {
        return nullptr;
    }
    auto* payload = PayloadAs<V>(found->GetValue());
    // The value is known to exist here, so null from PayloadAs can only mean another family.
    if (payload == nullptr) {
        ReportWrongMapType(key);
    }
    // The pointer leads into the stored value. In-place setters keep it good and show through it;
    // once the value is replaced or deleted it must not be used.
    return payload;
}

// Gives out its own reference, so the object can outlive a later change of the key. True means
// only that the value is of V's family: the pointer it holds may be null, so callers still test
// out. On false, out is untouched.
template <class V, class T>
bool TakeObject(const IKRPropertyContainer& map, const StringToken& key,
                KRIntrusivePointer<T>& out) {
    auto* payload = FindPayload<V>(map, key);
    if (payload == nullptr) {
        return false;
    }
    out.AssignFrom(payload->Get());
    return true;
}

} // namespace

void KRPropertyMap::SetInt(IKRPropertyContainer& map, const StringToken& key, int32_t value) {
    SetPlain<IntPropertyValue>(map, key, value);
}

void KRPropertyMap::SetUnsignedIntValue(IKRPropertyContainer& map, const StringToken& key,
                                        uint32_t value) {
    SetPlain<UnsignedIntPropertyValue>(map, key, value);
}

void KRPropertyMap::SetFloat(IKRPropertyContainer& map, const StringToken& key, float value) {
    SetPlain<FloatPropertyValue>(map, key, value);
}

void KRPropertyMap::SetBool(IKRPropertyContainer& map, const StringToken& key, bool value) {
    SetPlain<BoolPropertyValue>(map, key, value);
}

void KRPropertyMap::SetUnicodeString(IKRPropertyContainer& map, const StringToken& key,
                                     const KRUnicodeString& value) {
    SetPlain<UnicodeStringValue>(map, key, value);
}

// This setter and the two after it differ only in the class they make for an absent key or a value
// of another family. All three classes are in the Token family, so SetStringToken on an
// IdentifierPropertyValue changes the token and leaves the class.
void KRPropertyMap::SetStringToken(IKRPropertyContainer& map, const StringToken& key,
                                   const StringToken& value) {
    SetPlain<StringTokenValue>(map, key, value);
}

void KRPropertyMap::SetStringTokenValue(IKRPropertyContainer& map, const StringToken& key,
                                        const StringToken& value) {
    SetPlain<PropertyKeyPropertyValue>(map, key, value);
}

void KRPropertyMap::SetStringTokenByValue(IKRPropertyContainer& map, const StringToken& key,
                                          const StringToken& value) {
    SetPlain<IdentifierPropertyValue>(map, key, value);
}

// Stores just the token; no object is looked up or referenced here.
void KRPropertyMap::SetSharedObject(IKRPropertyContainer& map, const StringToken& key,
                                    const UnicodeStringToken& value) {
    SetPlain<ResourcePropertyValue>(map, key, value);
}

// The family includes unit vectors, so this may write into a unit vector value; the components are
// copied as given, without normalising.
void KRPropertyMap::SetVector3(IKRPropertyContainer& map, const StringToken& key,
                               const Vector3& value) {
    SetPlain<Vector3PropertyValue>(map, key, value);
}

void KRPropertyMap::SetTransform(IKRPropertyContainer& map, const StringToken& key,
                                 const Matrix44& value) {
    SetPlain<TransformPropertyValue>(map, key, value);
}

void KRPropertyMap::SetEntityHandle(IKRPropertyContainer& map, const StringToken& key,
                                    const EntityHandle& value) {
    SetPlain<EntityHandlePropertyValue>(map, key, value);
}

void KRPropertyMap::SetEntityValue(IKRPropertyContainer& map, const StringToken& key,
                                   Entity* value) {
    SetPlain<EntityPointerPropertyValue>(map, key, value);
}

// Takes the same pointer type as SetMapValue but makes another class, which is a family of its
// own. GetObjectRef therefore reports such a value as another type instead of returning the table.
void KRPropertyMap::SetVariableTable(IKRPropertyContainer& map, const StringToken& key,
                                     IKRPropertyContainer* value) {
    SetPlain<VariableTablePropertyValue>(map, key, value);
}

// The enum type is a template argument, so surface and sound surface values are different classes,
// yet both are Word32. The number is stored without a range check.
void KRPropertyMap::SetSurfaceType(IKRPropertyContainer& map, const StringToken& key,
                                   int32_t value) {
    SetPlain<EnumPropertyValue<KRPropertyType::SurfaceTypeEnum>>(map, key, value);
}

void KRPropertyMap::SetSoundSurfaceType(IKRPropertyContainer& map, const StringToken& key,
                                        int32_t value) {
    SetPlain<EnumPropertyValue<KRPropertyType::SoundSurfaceTypeEnum>>(map, key, value);
}

void KRPropertyMap::SetObject(IKRPropertyContainer& map, const StringToken& key,
                              KRPropertyVector* value) {
    SetCounted<VectorPropertyValue>(map, key, value);
}

void KRPropertyMap::SetMapValue(IKRPropertyContainer& map, const StringToken& key,
                                IKRPropertyContainer* value) {
    SetCounted<MapPropertyValue>(map, key, value);
}

void KRPropertyMap::SetCollisionLayer(IKRPropertyContainer& map, const StringToken& key,
                                      int32_t layer) {
    SetPlain<CollisionLayerPropertyValue>(map, key, layer);
}

void KRPropertyMap::SetCollisionGroup(IKRPropertyContainer& map, const StringToken& key,
                                      void* group) {
    SetPlain<CollisionGroupPropertyValue>(map, key, group);
}

// The by-value parameter keeps its reference until the call returns, while the payload takes its
// own. GetObjectRef reads map and vector values, not the ObjectRefPropertyValue made here.
void KRPropertyMap::SetObjectRef(IKRPropertyContainer& map, const StringToken& key,
                                 KRIntrusivePointer<KRURefCounted> object) {
    SetCounted<ObjectRefPropertyValue>(map, key, object.Get());
}

void KRPropertyMap::SetString(IKRPropertyContainer& map, const StringToken& key, KRString text) {
    SetPlain<StringPropertyValue>(map, key, text);
}

// T alone does not settle the value class: Vector3 and StringToken each appear with two pair
// codes, so the traits choose from both. The lookup then accepts the whole family of the chosen
// class.
template <class T, int32_t Pair>
T* KRPropertyMap::FindValue(const IKRPropertyContainer& map, const StringToken& key) {
    return FindPayload<typename PropertyPayloadTraits<T, Pair>::Value>(map, key);
}

// The body of FindValue is visible only in this source file, so other files can link only to the
// combinations instantiated below; a further payload type needs its own line here.
#define AMV_FIND_VALUE(PayloadT, PairCode)                                                         \
    template PayloadT* KRPropertyMap::FindValue<PayloadT, PairCode>(const IKRPropertyContainer&,   \
                                                                    const StringToken&)

AMV_FIND_VALUE(int32_t, kUsualPayloadPair);
AMV_FIND_VALUE(uint32_t, kUsualPayloadPair);
AMV_FIND_VALUE(float, kUsualPayloadPair);
AMV_FIND_VALUE(bool, kUsualPayloadPair);
AMV_FIND_VALUE(KRString, kUsualPayloadPair);
AMV_FIND_VALUE(StringToken, kUsualPayloadPair);
AMV_FIND_VALUE(KRUnicodeString, kUsualPayloadPair);
AMV_FIND_VALUE(UnicodeStringToken, kUsualPayloadPair);
AMV_FIND_VALUE(Vector2, kUsualPayloadPair);
AMV_FIND_VALUE(Vector3, kUsualPayloadPair);
AMV_FIND_VALUE(Vector3, kUnitVector3PayloadPair);
AMV_FIND_VALUE(StringToken, kPropertyKeyPayloadPair);
AMV_FIND_VALUE(Matrix44, kUsualPayloadPair);
AMV_FIND_VALUE(EntityHandle, kUsualPayloadPair);

#undef AMV_FIND_VALUE

// Returns the stored flag itself, so the caller can keep reading or writing it. An existing bool
// wins over the default: with false stored and defaultValue true, the result points to false. Null
// is returned only when an allocation fails.
bool* KRPropertyMap::GetOrAddBool(IKRPropertyContainer& map, const StringToken& key,
                                  bool defaultValue) {
    if (bool* payload = FindPayload<BoolPropertyValue>(map, key)) {
        return payload;
    }
    // Absent, or of another type (already reported): a bool with the default takes its place.
    auto* value = new (std::nothrow) BoolPropertyValue(defaultValue);
    // Nothing in the map has changed yet, so a failure here leaves the old entry as it was.
    if (value == nullptr) {
        return nullptr;
    }
    KRPropertyValueRef* found = map.Find(key);
    if (found->HasValue()) {
        found->Reset(value);
    } else {
        KRPropertyValueRef* holder = KRPropertyValueRef::Make(value);
        // Make has already deleted value in this case, so it must be neither used nor freed here.
        if (holder == nullptr) {
            return nullptr;
        }
        map.Set(key, holder);
    }
    return &value->Payload();
}

// On failure out is not written, so a caller may preload it with a default.
bool KRPropertyMap::GetFloat(const IKRPropertyContainer& map, const StringToken& key, float& out) {
    if (const float* payload = FindPayload<FloatPropertyValue>(map, key)) {
        out = *payload;
        return true;
    }
    return false;
}

// Unlike GetFloat, this hands out the payload, so the stored float can be changed through it
// although the map is passed as const.
float* KRPropertyMap::GetFloatPtr(const IKRPropertyContainer& map, const StringToken& key) {
    return FindPayload<FloatPropertyValue>(map, key);
}

bool KRPropertyMap::GetInt(const IKRPropertyContainer& map, const StringToken& key, int32_t& out) {
    if (const int32_t* payload = FindPayload<IntPropertyValue>(map, key)) {
        out = *payload;
        return true;
    }
    return false;
}

// Does its own lookup instead of calling FindPayload, so that the report comes only after both
// integer forms have been tried.
bool KRPropertyMap::GetGuid(const IKRPropertyContainer& map, const StringToken& key,
                            uint32_t& out) {
    KRPropertyValueRef* found = map.Find(key);
    if (!found->HasValue()) {
        return false;
    }
    // Either form is right; only a value of another family is reported.
    if (const uint32_t* payload = PayloadAs<UnsignedIntPropertyValue>(found->GetValue())) {
        out = *payload;
        return true;
    }
    if (const int32_t* payload = PayloadAs<IntPropertyValue>(found->GetValue())) {
        // The conversion is modulo 2^32, so a stored -1 comes out as 4294967295.
        out = static_cast<uint32_t>(*payload);
        return true;
    }
    ReportWrongMapType(key);
    return false;
}

bool KRPropertyMap::GetStringToken(const IKRPropertyContainer& map, const StringToken& key,
                                   StringToken& out) {
    if (const StringToken* payload = FindPayload<StringTokenValue>(map, key)) {
        out = *payload;
        return true;
    }
    return false;
}

// The type of out selects the overload: this one reads what SetMapValue stores, the next what
// SetObject stores.
bool KRPropertyMap::GetObjectRef(const IKRPropertyContainer& map, const StringToken& key,
                                 KRIntrusivePointer<IKRPropertyContainer>& out) {
    return TakeObject<MapPropertyValue>(map, key, out);
}

bool KRPropertyMap::GetObjectRef(const IKRPropertyContainer& map, const StringToken& key,
                                 KRIntrusivePointer<KRPropertyVector>& out) {
    return TakeObject<VectorPropertyValue>(map, key, out);
}
