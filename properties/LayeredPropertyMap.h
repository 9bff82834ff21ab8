#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/PropertyVisitors.h"

#include <cstdint>
#include <vector>

class KRPropertyMap;

// One writable map in front of read-only parents (archetypes): Get finds the own value
// first, then the first parent that has the key (depth-first through layered parents); Find
// and every write use the own map only, so shared archetypes never change through a layered
// container and a typed setter makes an own entry that shadows the parent's. Lookups and
// teardown walk the layers without recursion, so a chain of any length is safe, and a lookup
// searches each layer once however many paths lead to it (parents shared by several layers).
class LayeredPropertyMap : public IKRPropertyContainer,
                           public IKRPropertyVisitable,
                           public IKRPropertySettable {
public:
    // A new empty own map from the map factory. Without memory for it the container has no
    // own map: it reads through its parents and writes nothing.
    explicit LayeredPropertyMap(const UnicodeStringToken& name);
    // The given map becomes the own map (one reference added).
    LayeredPropertyMap(const UnicodeStringToken& name, KRPropertyMap* ownMap);
    ~LayeredPropertyMap() override;

    LayeredPropertyMap(const LayeredPropertyMap&) = delete;
    LayeredPropertyMap& operator=(const LayeredPropertyMap&) = delete;

    // Appends a parent (one reference added), searched after those added before it. A null
    // parent is ignored.
    void AddParent(IKRPropertyContainer* parent);
    void ReserveParents(int32_t count);
    int32_t GetParentCount() const { return static_cast<int32_t>(m_parents.size()); }
    IKRPropertyContainer* GetParent(int32_t index) const;
    KRPropertyMap* GetOwnMap() const { return m_ownMap.Get(); }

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
    // True only when the own map and every parent are empty.
    bool IsEmpty() const override;
    void Reserve(int32_t count) override;
    // The own map's entries only.
    int32_t Count() const override;
    // The key's holder from every layer that has it, own map first.
    void CollectIfPresent(const StringToken& key,
                          std::vector<KRPropertyValueRef*>& holders) const override;

    // The own map's entries only.
    void VisitEntries(IKRPropertyVisitor& visitor) override;
    // Stores into the own map.
    void Set(const StringToken& key, int32_t typeCode, KRPropertyValueRef*& holder) override;

private:
    int32_t m_refCount = 0;
    KRIntrusivePointer<KRPropertyMap> m_ownMap;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> m_parents;
    UnicodeStringToken m_name;
};
