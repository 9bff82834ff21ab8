/*
 * Puts a key test in front of a deep copier: an entry that holds a value and passes the test goes
 * on to m_copier, which clones or rebuilds it into the destination. One visitor passes keys the
 * destination has no value for, the other passes keys on a caller's list. Exclusions live in the
 * inner copier, so they are checked last. The factory functions allocate without throwing and
 * answer null when that allocation fails.
 */
#include "properties/util/PropertyCopyFilters.h"

#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/LayeredPropertyMap.h"

#include <algorithm>
#include <new>

namespace {

bool HoldsValue(const KRPropertyValueRef* holder) {
    return holder != nullptr && holder->HasValue();
}

} // namespace

MissingKeyCopyVisitor::MissingKeyCopyVisitor(const PropertyKeySchema& typeTable,
                                             IKRPropertySettable& destination,
                                             const IKRPropertyContainer& destinationMap,
                                             MissingKeyLookup lookup)
    : m_copier(destination, typeTable), m_destinationMap(destinationMap), m_lookup(lookup) {}

void MissingKeyCopyVisitor::Visit(const StringToken& key, int32_t typeCode,
                                  KRPropertyValueRef* holder) {
    if (!HoldsValue(holder)) {
        return;
    }
    // The choice matters for a layered destination: if only a parent layer holds the key, Find
    // misses it and the source's value is copied over the inherited one, while Get sees it and the
    // entry is skipped.
    const KRPropertyValueRef* present =
        m_lookup == MissingKeyLookup::Find ? m_destinationMap.Find(key) : m_destinationMap.Get(key);
    if (HoldsValue(present)) {
        return;
    }
    m_copier.Visit(key, typeCode, holder);
}

ListedKeyCopyVisitor::ListedKeyCopyVisitor(const PropertyKeySchema& typeTable,
                                           IKRPropertySettable& destination,
                                           const std::vector<StringToken>* keys)
    : m_copier(destination, typeTable), m_keys(keys) {}

void ListedKeyCopyVisitor::Visit(const StringToken& key, int32_t typeCode,
                                 KRPropertyValueRef* holder) {
    if (!HoldsValue(holder) || m_keys == nullptr) {
        return;
    }
    // The list is read through the pointer at each visit, so changes made to it between visits
    // take effect. The search is linear, once per entry with a value.
    if (std::find(m_keys->begin(), m_keys->end(), key) != m_keys->end()) {
        m_copier.Visit(key, typeCode, holder);
    }
}

std::unique_ptr<MissingKeyCopyVisitor>
CreateMissingKeyCopyVisitor(const PropertyKeySchema& typeTable, KRPropertyMapBase& destination,
                            MissingKeyLookup lookup) {
    // The map is passed twice on purpose: once as the side that receives copies, once as the side
    // asked for present keys. Both must name the same object, or the test would say nothing about
    // the target.
    return std::unique_ptr<MissingKeyCopyVisitor>(
        new (std::nothrow) MissingKeyCopyVisitor(typeTable, destination, destination, lookup));
}

std::unique_ptr<MissingKeyCopyVisitor>
CreateMissingKeyCopyVisitor(const PropertyKeySchema& typeTable, LayeredPropertyMap& destination,
                            MissingKeyLookup lookup) {
    return std::unique_ptr<MissingKeyCopyVisitor>(
        new (std::nothrow) MissingKeyCopyVisitor(typeTable, destination, destination, lookup));
}

std::unique_ptr<ListedKeyCopyVisitor>
CreateListedKeyCopyVisitor(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                           const std::vector<StringToken>* keys) {
    return std::unique_ptr<ListedKeyCopyVisitor>(
        new (std::nothrow) ListedKeyCopyVisitor(typeTable, destination, keys));
}
