#pragma once

#include "core/strings/StringToken.h"
#include "properties/util/PropertyCopyVisitor.h"

#include <cstdint>
#include <memory>
#include <vector>

class IKRPropertyContainer;
class KRPropertyMapBase;
class LayeredPropertyMap;
class PropertyKeySchema;

// Deep-copies only the keys the destination map lacks (or holds without a value), so that
// what the destination already says wins.
class MissingKeyCopyVisitor final : public IKRPropertyCopyVisitor {
public:
    // destination and destinationMap are two sides of one container: where copies go, and
    // what is asked whether a key is there already.
    MissingKeyCopyVisitor(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                          const IKRPropertyContainer& destinationMap, MissingKeyLookup lookup);

    void Visit(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder) override;
    void Exclude(const StringToken& key) override { m_copier.Exclude(key); }

private:
    PropertyCopyVisitor m_copier;
    const IKRPropertyContainer& m_destinationMap;
    MissingKeyLookup m_lookup;
};

// Deep-copies only the keys on a list. An empty list copies nothing.
class ListedKeyCopyVisitor final : public IKRPropertyCopyVisitor {
public:
    // The list is not owned; null copies nothing.
    ListedKeyCopyVisitor(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                         const std::vector<StringToken>* keys);

    void Visit(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder) override;
    void Exclude(const StringToken& key) override { m_copier.Exclude(key); }

private:
    PropertyCopyVisitor m_copier;
    const std::vector<StringToken>* m_keys;
};

// Copiers for the caller to keep and delete; null when memory runs out. The table and the
// destination (and the key list) must outlive the visitor.
std::unique_ptr<MissingKeyCopyVisitor>
CreateMissingKeyCopyVisitor(const PropertyKeySchema& typeTable, KRPropertyMapBase& destination,
                            MissingKeyLookup lookup);
std::unique_ptr<MissingKeyCopyVisitor>
CreateMissingKeyCopyVisitor(const PropertyKeySchema& typeTable, LayeredPropertyMap& destination,
                            MissingKeyLookup lookup);
std::unique_ptr<ListedKeyCopyVisitor>
CreateListedKeyCopyVisitor(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                           const std::vector<StringToken>* keys);
