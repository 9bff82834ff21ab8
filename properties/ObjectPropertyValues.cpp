/*
 * Builds property values around shared objects, matrices and entity handles, and wraps each in a
 * holder. Every maker follows one path: the argument goes into a newly allocated value, and
 * KRPropertyValueRef::Make turns that into the holder returned to the caller.
 */
#include "properties/ObjectPropertyValues.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"

// True means unequal: two handles with id 7 give false.
bool EntityHandlePropertyValue::PayloadsDiffer(const EntityHandle& a, const EntityHandle& b) {
    return a.GetId() != b.GetId();
}

MapPropertyValue::MapPropertyValue(IKRPropertyContainer* map)
    : TypedPropertyValue(PayloadType(map)) {}
// Copies the counted pointer, not the map, so both values refer to one map and a change made
// through either shows in both.
MapPropertyValue::MapPropertyValue(const MapPropertyValue& other) = default;
MapPropertyValue::~MapPropertyValue() = default;

PairPropertyValue::PairPropertyValue(PropertyPairValue* pair)
    : TypedPropertyValue(PayloadType(pair)) {}
PairPropertyValue::PairPropertyValue(const PairPropertyValue& other) = default;
PairPropertyValue::~PairPropertyValue() = default;

InteractablePropertyValue::InteractablePropertyValue(InteractionResponseList* list)
    : TypedPropertyValue(PayloadType(list)) {}
InteractablePropertyValue::InteractablePropertyValue(const InteractablePropertyValue& other) =
    default;
InteractablePropertyValue::~InteractablePropertyValue() = default;

KRPropertyValueRef* MakeRefObjectValue(IKRPropertyContainer* map) {
    // If the allocation fails, nothrow hands Make a null pointer instead of throwing, and no
    // reference to the map is taken because the constructor never runs.
    return KRPropertyValueRef::Make(new (std::nothrow) MapPropertyValue(map));
}

KRPropertyValueRef* MakeTextureRefValue(KRURefCounted* texture) {
    return KRPropertyValueRef::Make(new (std::nothrow) TexturePropertyValue(texture));
}

KRPropertyValueRef* MakeObjectRefValue(KRIntrusivePointer<KRURefCounted> object) {
    // The parameter keeps the object alive during the call while the new value takes its own
    // reference from the raw pointer; the parameter's reference goes on return.
    return KRPropertyValueRef::Make(new (std::nothrow) ObjectRefPropertyValue(object.Get()));
}

KRPropertyValueRef* MakeEntityRefValue(Entity* entity) {
    return KRPropertyValueRef::Make(new (std::nothrow) EntityPointerPropertyValue(entity));
}

KRPropertyValueRef* MakeMessageValue(KRURefCounted* message) {
    return KRPropertyValueRef::Make(new (std::nothrow) MessagePropertyValue(message));
}

KRPropertyValueRef* MakePropCopierValue(KRURefCounted* copier) {
    return KRPropertyValueRef::Make(new (std::nothrow) PropCopierPropertyValue(copier));
}

KRPropertyValueRef* MakeInteractableValue(InteractionResponseList* list) {
    return KRPropertyValueRef::Make(new (std::nothrow) InteractablePropertyValue(list));
}

KRPropertyValueRef* MakeTransformValue(const Matrix44& matrix) {
    return KRPropertyValueRef::Make(new (std::nothrow) TransformPropertyValue(matrix));
}

KRPropertyValueRef* MakeEntityHandleValue(const EntityHandle& handle) {
    return KRPropertyValueRef::Make(new (std::nothrow) EntityHandlePropertyValue(handle));
}
