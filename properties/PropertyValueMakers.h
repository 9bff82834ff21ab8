#pragma once

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <vector>

class Entity;
class EntityHandle;
class IKRPropertyContainer;
class InteractionResponseList;
class KRPropertyValueRef;
class KRPropertyVector;
class KRURefCounted;
class StringToken;
class UnicodeStringToken;
class Matrix44;

// Each maker returns a new holder owning a new value, which the caller owns: a holder holding
// nothing when the value cannot be made, null when the holder cannot. Tokens and counted
// objects gain exactly one reference, held by the value.

// UnicodeStringValue; the argument's buffer goes with it.
KRPropertyValueRef* NewUnicodeStringPropertyValue(KRUnicodeString text);
// 8-bit string value ("string"); the argument's buffer goes with it.
KRPropertyValueRef* NewStringPropertyValue(KRString text);

// StringTokenValue (also StringTokenValue::Create and TokenValue::Create).
KRPropertyValueRef* MakeTokenValue(const StringToken& token);
// IdentifierPropertyValue (also StringTokenValueSlot::Create).
KRPropertyValueRef* MakeStringTokenValue(const StringToken& token);
// PropertyKeyPropertyValue.
KRPropertyValueRef* MakePropertyKeyValue(const StringToken& token);
// ResourcePropertyValue; the token is taken as it is (the resource converter lower-cases).
KRPropertyValueRef* MakeSharedObjectValue(const UnicodeStringToken& token);
// UnicodeStringTokenPropertyValue.
KRPropertyValueRef* MakeHeldObjectValue(const UnicodeStringToken& token);

// MapPropertyValue.
KRPropertyValueRef* MakeRefObjectValue(IKRPropertyContainer* map);
// VectorPropertyValue.
KRPropertyValueRef* MakeRefCountedValue(KRPropertyVector* vector);
// TexturePropertyValue (texture resource).
KRPropertyValueRef* MakeTextureRefValue(KRURefCounted* texture);
// ObjectRefPropertyValue; the argument's reference is let go on return, so the object ends
// with one more reference than before the call (the value's). Null gives a value of null.
KRPropertyValueRef* MakeObjectRefValue(KRIntrusivePointer<KRURefCounted> object);
// MessagePropertyValue (KRMessage).
KRPropertyValueRef* MakeMessageValue(KRURefCounted* message);
// PropCopierPropertyValue (property copier).
KRPropertyValueRef* MakePropCopierValue(KRURefCounted* copier);
// InteractablePropertyValue.
KRPropertyValueRef* MakeInteractableValue(InteractionResponseList* list);

// TransformPropertyValue.
KRPropertyValueRef* MakeTransformValue(const Matrix44& matrix);
// EntityPointerPropertyValue: the entity is not kept alive.
KRPropertyValueRef* MakeEntityRefValue(Entity* entity);
// EntityHandlePropertyValue.
KRPropertyValueRef* MakeEntityHandleValue(const EntityHandle& handle);
// IntListPropertyValue; the argument's storage goes with it.
KRPropertyValueRef* NewListPropertyValue(std::vector<int32_t> list);
// EnumListPropertyValue ("eBlendSpaceIDList"); the argument's storage goes with it.
KRPropertyValueRef* MakeEnumListValue(std::vector<int32_t> list);
