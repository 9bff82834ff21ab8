#pragma once

#include "core/strings/StringToken.h"
#include "properties/PropertyVisitors.h"

#include <cstdint>
#include <vector>

class KRPropertyMapBase;
class KRPropertyVector;
class PropertyKeySchema;

// A visitor that copies what it visits into a destination and can be told to skip keys.
class IKRPropertyCopyVisitor : public IKRPropertyVisitor {
public:
    // Later visits of the key are skipped.
    virtual void Exclude(const StringToken& key) = 0;
};

// Deep copy: nested maps, vectors and pairs are rebuilt, every other value is cloned, so the
// copy shares nothing with the source beyond what values share by their own clone. The type
// table (the property schema) decides which keys are copied as nested containers; keys it
// does not know go by the value's class. Exclusions hold at the level they were given only:
// the visitors made for nested containers start with none.
class PropertyCopyVisitor final : public IKRPropertyCopyVisitor {
public:
    // Both must outlive the visitor.
    PropertyCopyVisitor(IKRPropertySettable& destination, const PropertyKeySchema& typeTable);

    void Visit(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder) override;
    void Exclude(const StringToken& key) override;

    bool IsExcluded(const StringToken& key) const;

private:
    friend void CopyProperties(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                               IKRPropertyVisitable& source);
    friend void CopyProperties(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                               KRPropertyVector& source);

    // A visitor for the entries of source, made while outer copies the container above it.
    PropertyCopyVisitor(IKRPropertySettable& destination, const PropertyKeySchema& typeTable,
                        const PropertyCopyVisitor* outer, const void* source);
    // Whether this visitor or one above it is copying container (its most derived address).
    bool IsCopying(const void* container) const;

    void CopyMap(const StringToken& key, KRPropertyValueRef* holder);
    void CopyVector(const StringToken& key, KRPropertyValueRef* holder);
    void CopyPair(const StringToken& key, KRPropertyValueRef* holder);
    void CopyClone(const StringToken& key, int32_t typeCode, const KRPropertyValueRef* holder);
    // Hands the holder to the destination; null (no memory) stores nothing.
    void Store(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder);

    IKRPropertySettable& m_destination;
    const PropertyKeySchema& m_typeTable;
    std::vector<StringToken> m_excluded;
    const PropertyCopyVisitor* m_outer = nullptr;
    const void* m_source = nullptr;
};

// Deep-copies every entry of source into destination.
void CopyProperties(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                    IKRPropertyVisitable& source);
// Deep-copies every element of source into destination (a vector appends them).
void CopyProperties(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                    KRPropertyVector& source);

// Which lookup of the destination MissingKeyCopyVisitor asks: Find sees a layered map's own
// entries only, Get its layers too.
enum class MissingKeyLookup : uint8_t { Find, Get };
