#pragma once

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/PropertyVisitors.h"

#include <cstdint>
#include <vector>

// One entry of a map: the key (one token reference) and the holder the map owns, which may
// be null when its allocation failed.
struct KRPropertyMapEntry {
    StringToken key;
    KRPropertyValueRef* holder = nullptr;
};

// What every property map shares: the count, the name, the entries, and Get/Find/Set/Remove
// built on the storage operations that KRPropertyMap supplies.
class KRPropertyMapBase : public IKRPropertyContainer,
                          public IKRPropertyVisitable,
                          public IKRPropertySettable {
public:
    // An empty map named "propertyMap".
    KRPropertyMapBase();
    explicit KRPropertyMapBase(const UnicodeStringToken& name);
    ~KRPropertyMapBase() override;

    KRPropertyMapBase(const KRPropertyMapBase&) = delete;
    KRPropertyMapBase& operator=(const KRPropertyMapBase&) = delete;

    void AddRef() override { ++m_refCount; }
    int32_t Release() override;
    int32_t GetRefCount() const override { return m_refCount; }

    const UnicodeStringToken& GetName() const override { return m_name; }
    int32_t GetType() const override { return kPropertyMapResourceType; }
    uint32_t GetSize() const override { return 0; }

    KRPropertyValueRef* Get(const StringToken& key) const override;
    KRPropertyValueRef* Find(const StringToken& key) const override;
    void Set(const StringToken& key, KRPropertyValueRef* holder) override;
    void Remove(const StringToken& key) override;
    void CollectIfPresent(const StringToken& key,
                          std::vector<KRPropertyValueRef*>& holders) const override;

    // Settable side: the holder is merged in through InsertOrAssign; the type code is unused.
    void Set(const StringToken& key, int32_t typeCode, KRPropertyValueRef*& holder) override;

    // Storage operations.
    virtual void Insert(const StringToken& key, KRPropertyValueRef* holder) = 0;
    // The key's holder, or null when absent (or stored null).
    virtual KRPropertyValueRef* LookUp(const StringToken& key) const = 0;
    virtual void Erase(const StringToken& key) = 0;
    virtual void InsertOrAssign(const StringToken& key, KRPropertyValueRef*& holder) = 0;

private:
    int32_t m_refCount = 0;
    UnicodeStringToken m_name;

protected:
    // Sorted by key identity (entry address as an unsigned number); keys are unique.
    std::vector<KRPropertyMapEntry> m_entries;
};
