#pragma once

#include "properties/KRPropertyMapBase.h"

#include <cstddef>
#include <cstdint>

class KRString;
class KRUnicodeString;
class KRURefCounted;
class EntityHandle;
class Entity;
struct Vector3;
class Matrix44;

// The universal data carrier: typed values under token keys, kept in one vector sorted by
// key identity, so lookups are binary searches with one integer compare per step. The order
// has no meaning (neither text nor insertion order) and changes from run to run. Maps are
// taken from the map storage (PropertyMapStorage.h) and fall back to the heap.
class KRPropertyMap : public KRPropertyMapBase {
public:
    KRPropertyMap() = default;
    explicit KRPropertyMap(const UnicodeStringToken& name) : KRPropertyMapBase(name) {}
    ~KRPropertyMap() override;

    // Maps live in the map storage; a null answer makes the new-expression yield null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Memory for one map: the installed storage first, the heap (label 13) beyond it.
    static void* AllocateFromPool(size_t size);
    // Gives a block back where it came from.
    static void FreeToPool(void* block);

    // The base's lookups without the virtual step to LookUp: maps are read far more often
    // than written.
    KRPropertyValueRef* Get(const StringToken& key) const override;
    KRPropertyValueRef* Find(const StringToken& key) const override;

    bool IsEmpty() const override { return m_entries.empty(); }
    void Reserve(int32_t count) override;
    int32_t Count() const override { return static_cast<int32_t>(m_entries.size()); }

    // Deletes every holder with its value in entry order, then drops the entries; the
    // capacity stays.
    void Clear();
    // A present key takes the new holder (the one it had is deleted); an absent key is put in
    // its place in the order.
    void Insert(const StringToken& key, KRPropertyValueRef* holder) override;
    KRPropertyValueRef* LookUp(const StringToken& key) const override;
    void Erase(const StringToken& key) override;
    // A present key keeps its holder and value object: a value of the same class is assigned
    // into it and the passed holder deleted; the caller's pointer then designates the stored
    // holder. An absent key takes the passed holder.
    void InsertOrAssign(const StringToken& key, KRPropertyValueRef*& holder) override;

    void VisitEntries(IKRPropertyVisitor& visitor) override;

    const KRPropertyMapEntry* Entries() const { return m_entries.data(); }

    // The holder that stands for "absent": holds no value, lives until exit, never written.
    static KRPropertyValueRef* NullValue();

    // Typed setters. Within the stored value's payload family the payload is written in
    // place, so pointers to it stay valid; a value of another family is replaced by a new one
    // of the setter's class, and the fault reported. An absent key gets a new value.
    static void SetInt(IKRPropertyContainer& map, const StringToken& key, int32_t value);
    static void SetUnsignedIntValue(IKRPropertyContainer& map, const StringToken& key,
                                    uint32_t value);
    static void SetFloat(IKRPropertyContainer& map, const StringToken& key, float value);
    static void SetBool(IKRPropertyContainer& map, const StringToken& key, bool value);
    static void SetUnicodeString(IKRPropertyContainer& map, const StringToken& key,
                                 const KRUnicodeString& value);
    static void SetStringToken(IKRPropertyContainer& map, const StringToken& key,
                               const StringToken& value);
    // A property key naming another key (type 15).
    static void SetStringTokenValue(IKRPropertyContainer& map, const StringToken& key,
                                    const StringToken& value);
    // An identifier (type 40044).
    static void SetStringTokenByValue(IKRPropertyContainer& map, const StringToken& key,
                                      const StringToken& value);
    // A resource name (type 50003).
    static void SetSharedObject(IKRPropertyContainer& map, const StringToken& key,
                                const UnicodeStringToken& value);
    static void SetVector3(IKRPropertyContainer& map, const StringToken& key, const Vector3& value);
    static void SetTransform(IKRPropertyContainer& map, const StringToken& key,
                             const Matrix44& value);
    static void SetEntityHandle(IKRPropertyContainer& map, const StringToken& key,
                                const EntityHandle& value);
    static void SetEntityValue(IKRPropertyContainer& map, const StringToken& key, Entity* value);
    // The "VariableTable" of rule descriptions: a container that is not counted.
    static void SetVariableTable(IKRPropertyContainer& map, const StringToken& key,
                                 IKRPropertyContainer* value);
    static void SetSurfaceType(IKRPropertyContainer& map, const StringToken& key, int32_t value);
    static void SetSoundSurfaceType(IKRPropertyContainer& map, const StringToken& key,
                                    int32_t value);
    static void SetObject(IKRPropertyContainer& map, const StringToken& key,
                          KRPropertyVector* value);
    static void SetMapValue(IKRPropertyContainer& map, const StringToken& key,
                            IKRPropertyContainer* value);
    // "CollisionLayer" (type 40008); any 32-bit integer value is written in place, so that a
    // reader keeping the payload's address sees the change.
    static void SetCollisionLayer(IKRPropertyContainer& map, const StringToken& key, int32_t layer);
    // A physics collision group the value does not keep alive.
    static void SetCollisionGroup(IKRPropertyContainer& map, const StringToken& key, void* group);
    // A shared object ("Thumbnail"): a stored object value takes the new object (nothing
    // changes when it holds it already); the argument's reference goes on return.
    static void SetObjectRef(IKRPropertyContainer& map, const StringToken& key,
                             KRIntrusivePointer<KRURefCounted> object);
    // An 8-bit text; the argument's buffer goes on return.
    static void SetString(IKRPropertyContainer& map, const StringToken& key, KRString text);

    // Typed getters, all through Find. FindValue answers the key's payload when it holds a
    // value of T's family (T as for GetValueOrDefault), otherwise null.
    template <class T, int32_t Pair = kUsualPayloadPair>
    static T* FindValue(const IKRPropertyContainer& map, const StringToken& key);
    // The bool payload; an absent key (or one of another type) first gets a bool value with
    // the default. Null only when memory runs out.
    static bool* GetOrAddBool(IKRPropertyContainer& map, const StringToken& key, bool defaultValue);
    // True and the payload copied when the key holds a value of that family; otherwise false
    // and out untouched.
    static bool GetFloat(const IKRPropertyContainer& map, const StringToken& key, float& out);
    // The address of the float stored under the key, which follows later changes of that
    // value; null when the key is absent or holds a value of another type.
    static float* GetFloatPtr(const IKRPropertyContainer& map, const StringToken& key);
    static bool GetInt(const IKRPropertyContainer& map, const StringToken& key, int32_t& out);
    // An entity's GUID under the key: stored unsigned by entities and the data that copies
    // them, as an int by code that builds a payload; either is read. False and out untouched
    // otherwise.
    static bool GetGuid(const IKRPropertyContainer& map, const StringToken& key, uint32_t& out);
    // True and the token copied when the key holds a string token, identifier or property
    // key; otherwise false and out untouched (a value of another type is never read as one).
    static bool GetStringToken(const IKRPropertyContainer& map, const StringToken& key,
                               StringToken& out);
    // True when the key holds an object of the pointer's kind; the pointer then takes it.
    static bool GetObjectRef(const IKRPropertyContainer& map, const StringToken& key,
                             KRIntrusivePointer<IKRPropertyContainer>& out);
    static bool GetObjectRef(const IKRPropertyContainer& map, const StringToken& key,
                             KRIntrusivePointer<KRPropertyVector>& out);
};

// The counted pointer to a map that callers pass maps around by.
using KRPropertyMapPointer = KRIntrusivePointer<KRPropertyMap>;
