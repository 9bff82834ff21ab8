#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/PropertyVisitors.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class EntityHandle;
class KRPropertyMap;
class LayeredPropertyMap;

// An animal's "VariableTable": its own "EntityVariables" in front of its setting personality,
// setting, personality, family and animal variables, searched in that order. Every operation
// goes to the layered map inside; writes reach only the own map. The AI reads its tables many
// times a frame: while every layer is a plain map, reads search them directly in order.
class AnimalVariableTable final : public IKRPropertyContainer,
                                  public IKRPropertyVisitable,
                                  public IKRPropertySettable {
public:
    // Takes a reference to the layered map, which must not be null.
    explicit AnimalVariableTable(LayeredPropertyMap* layers);
    ~AnimalVariableTable() override;

    AnimalVariableTable(const AnimalVariableTable&) = delete;
    AnimalVariableTable& operator=(const AnimalVariableTable&) = delete;

    LayeredPropertyMap& GetLayers() const { return *m_layers; }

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
    bool IsEmpty() const override;
    void Reserve(int32_t count) override;
    int32_t Count() const override;
    void CollectIfPresent(const StringToken& key,
                          std::vector<KRPropertyValueRef*>& holders) const override;
    void VisitEntries(IKRPropertyVisitor& visitor) override;
    void Set(const StringToken& key, int32_t typeCode, KRPropertyValueRef*& holder) override;

private:
    // The layers in search order when all are plain maps; empty otherwise. Made again when the
    // layered map gains a parent.
    void GatherPlainLayers() const;

    int32_t m_refCount = 0;
    KRIntrusivePointer<LayeredPropertyMap> m_layers;
    UnicodeStringToken m_name;
    mutable std::vector<const KRPropertyMap*> m_plainLayers;
    mutable int32_t m_gatheredParents = -1;
};

// Makes each animal's variable table when the entity builder builds it.
class AnimalVariableTableFactory {
public:
    AnimalVariableTableFactory() = default;
    virtual ~AnimalVariableTableFactory() = default;

    AnimalVariableTableFactory(const AnimalVariableTableFactory&) = delete;
    AnimalVariableTableFactory& operator=(const AnimalVariableTableFactory&) = delete;

    // A new table over the entity's maps; null when the handle names no entity. The entity
    // gets an "EntityVariables" of its own first: one its description holds is copied, as
    // every animal of the description would otherwise write into the one map. A missing
    // personality entry, family or animal map leaves that layer out and is reported.
    virtual KRIntrusivePointer<IKRPropertyContainer> Create(const EntityHandle& entity);

private:
    // Descriptions whose missing family or animal map was reported already.
    std::set<std::u16string> m_reported;
};
