#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"

#include <cstdint>
#include <vector>

class KRPropertyValueRef;
class KRPropertyVector;
class StringToken;

// Resource type of property maps ("PMap").
inline constexpr int32_t kPropertyMapResourceType = 21;
// Selects the usual typed pair of a payload type.
inline constexpr int32_t kUsualPayloadPair = -1;
// Selects the unit 3-vector pair: a Vector3 payload, type code 9.
inline constexpr int32_t kUnitVector3PayloadPair = 9;
// Selects the property-key pair: a StringToken payload naming another key, type code 15.
inline constexpr int32_t kPropertyKeyPayloadPair = 15;

// The one container interface that maps, layered maps and entities share. Lookups never
// answer null: an absent key gives KRPropertyMap::NullValue(), which holds no value. Keys
// are tokens, compared by identity. Main thread only.
class IKRPropertyContainer : public IKRUResource {
public:
    ~IKRPropertyContainer() override = default;

    // Intrusive count; a new container starts at 0 and is deleted when the last reference goes.
    virtual void AddRef() = 0;
    // Answers the references that remain (0 when the container is gone).
    virtual int32_t Release() = 0;
    virtual int32_t GetRefCount() const = 0;

    // Identity as a resource: the name, type 21, and no size of its own.
    int32_t GetResourceType() const { return GetType(); }

    virtual KRPropertyValueRef* Get(const StringToken& key) const = 0;
    // As Get, except that a layered container looks only at its own entries.
    virtual KRPropertyValueRef* Find(const StringToken& key) const = 0;
    // Replaces the key's entry; the container takes the holder (null is stored as absent).
    virtual void Set(const StringToken& key, KRPropertyValueRef* holder) = 0;
    virtual void Remove(const StringToken& key) = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Reserve(int32_t count) = 0;
    virtual int32_t Count() const = 0;
    // Appends the key's holder when the key is present with a value.
    virtual void CollectIfPresent(const StringToken& key,
                                  std::vector<KRPropertyValueRef*>& holders) const = 0;

    // Typed reads of payloads, one pair per payload type: int32_t, uint32_t, float, bool,
    // KRString, StringToken, KRUnicodeString, UnicodeStringToken, Vector2, Vector3, the unit
    // 3-vector (<Vector3, kUnitVector3PayloadPair>), the property key (<StringToken,
    // kPropertyKeyPayloadPair>), Matrix44 and EntityHandle. Enums are read as int32_t.
    // GetValueOrDefault answers the stored payload when the key holds a value of that type,
    // otherwise the fallback (null makes it a query). GetValueRef is for keys that must be present:
    // a missing key or one of another type is reported and answers null.
    template <class T, int32_t Pair = kUsualPayloadPair>
    const T* GetValueOrDefault(const StringToken& key, const T* fallback) const;
    template <class T, int32_t Pair = kUsualPayloadPair>
    T* GetValueRef(const StringToken& key) const;

    // Counted objects held by map- and vector-valued entries. The Or forms give out the held
    // object, or the fallback when the key holds none, and answer whether the key held one;
    // the plain forms are for keys that must be present (a missing one is reported and gives
    // null). GetMap and GetContainer are the same lookup through Get; FindMap uses Find.
    bool GetMapOr(KRIntrusivePointer<IKRPropertyContainer>& out, const StringToken& key,
                  KRIntrusivePointer<IKRPropertyContainer> fallback) const;
    void GetMap(KRIntrusivePointer<IKRPropertyContainer>& out, const StringToken& key) const;
    bool GetVectorOr(KRIntrusivePointer<KRPropertyVector>& out, const StringToken& key,
                     KRIntrusivePointer<KRPropertyVector> fallback) const;
    void GetVector(KRIntrusivePointer<KRPropertyVector>& out, const StringToken& key) const;
    bool FindMapOr(KRIntrusivePointer<IKRPropertyContainer>& out, const StringToken& key,
                   KRIntrusivePointer<IKRPropertyContainer> fallback) const;
    void FindMap(KRIntrusivePointer<IKRPropertyContainer>& out, const StringToken& key) const;
    bool GetContainerOr(KRIntrusivePointer<IKRPropertyContainer>& out, const StringToken& key,
                        KRIntrusivePointer<IKRPropertyContainer> fallback) const;
    void GetContainer(KRIntrusivePointer<IKRPropertyContainer>& out, const StringToken& key) const;
};
