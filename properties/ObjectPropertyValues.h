#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "properties/TypedPropertyValue.h"

class IKRPropertyContainer;
class KRPropertyVector;
class PropertyPairValue;
class InteractionResponseList;

// 12 "EntityHandle": equal when the ids match, whatever the handles have cached.
class EntityHandlePropertyValue final
    : public TypedPropertyValue<EntityHandlePropertyValue, EntityHandle, KRValueFamily::Distinct,
                                false> {
public:
    using TypedPropertyValue::TypedPropertyValue;
    static bool PayloadsDiffer(const EntityHandle& a, const EntityHandle& b);
};

// Values that hold a counted reference to a shared object compare by the object's address.
// Their pointees may be incomplete here, so construction and destruction live in the .cpp.

// 16 "propertymap".
class MapPropertyValue final
    : public TypedPropertyValue<MapPropertyValue, KRIntrusivePointer<IKRPropertyContainer>,
                                KRValueFamily::Distinct, true> {
public:
    // Takes a reference of its own; null is allowed.
    explicit MapPropertyValue(IKRPropertyContainer* map);
    MapPropertyValue(const MapPropertyValue& other);
    ~MapPropertyValue() override;
    IKRPropertyContainer* Get() const { return m_payload.Get(); }
};

// 18 "propertyvector".
class VectorPropertyValue final
    : public TypedPropertyValue<VectorPropertyValue, KRIntrusivePointer<KRPropertyVector>,
                                KRValueFamily::Distinct, true> {
public:
    explicit VectorPropertyValue(KRPropertyVector* vector);
    VectorPropertyValue(const VectorPropertyValue& other);
    ~VectorPropertyValue() override;
    KRPropertyVector* Get() const { return m_payload.Get(); }
};

// 19 "propertypair".
class PairPropertyValue final
    : public TypedPropertyValue<PairPropertyValue, KRIntrusivePointer<PropertyPairValue>,
                                KRValueFamily::Distinct, true> {
public:
    explicit PairPropertyValue(PropertyPairValue* pair);
    PairPropertyValue(const PairPropertyValue& other);
    ~PairPropertyValue() override;
    PropertyPairValue* Get() const { return m_payload.Get(); }
};

// 30003 "Interactable".
class InteractablePropertyValue final
    : public TypedPropertyValue<InteractablePropertyValue,
                                KRIntrusivePointer<InteractionResponseList>,
                                KRValueFamily::Distinct, true> {
public:
    explicit InteractablePropertyValue(InteractionResponseList* list);
    InteractablePropertyValue(const InteractablePropertyValue& other);
    ~InteractablePropertyValue() override;
    InteractionResponseList* Get() const { return m_payload.Get(); }
};

// Messages, textures and property copiers belong to later subsystems; all of them are
// KRURefCounted, which is what these values hold. Get<T> hands the object back as the type
// the caller knows it to be.

// 20004 "Message": a KRMessage.
class MessagePropertyValue final
    : public TypedPropertyValue<MessagePropertyValue, KRIntrusivePointer<KRURefCounted>,
                                KRValueFamily::Distinct, true> {
public:
    explicit MessagePropertyValue(KRURefCounted* message)
        : TypedPropertyValue(PayloadType(message)) {}
    template <class T>
    T* Get() const {
        return static_cast<T*>(m_payload.Get());
    }
};

// 50002 "Texture": a texture resource.
class TexturePropertyValue final
    : public TypedPropertyValue<TexturePropertyValue, KRIntrusivePointer<KRURefCounted>,
                                KRValueFamily::Distinct, true> {
public:
    explicit TexturePropertyValue(KRURefCounted* texture)
        : TypedPropertyValue(PayloadType(texture)) {}
    template <class T>
    T* Get() const {
        return static_cast<T*>(m_payload.Get());
    }
};

// "Thumbnail" and other shared objects of later subsystems (a rendered image): no type code of
// its own, made only by MakeObjectRefValue and KRPropertyMap::SetObjectRef.
class ObjectRefPropertyValue final
    : public TypedPropertyValue<ObjectRefPropertyValue, KRIntrusivePointer<KRURefCounted>,
                                KRValueFamily::Distinct, true> {
public:
    explicit ObjectRefPropertyValue(KRURefCounted* object)
        : TypedPropertyValue(PayloadType(object)) {}
    template <class T>
    T* Get() const {
        return static_cast<T*>(m_payload.Get());
    }
};

// 13 "PropCopier": a property copier.
class PropCopierPropertyValue final
    : public TypedPropertyValue<PropCopierPropertyValue, KRIntrusivePointer<KRURefCounted>,
                                KRValueFamily::Distinct, true> {
public:
    explicit PropCopierPropertyValue(KRURefCounted* copier)
        : TypedPropertyValue(PayloadType(copier)) {}
    template <class T>
    T* Get() const {
        return static_cast<T*>(m_payload.Get());
    }
};
