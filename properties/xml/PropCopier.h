#pragma once

#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

class IKRPropertyContainer;
class KRPropertyValueRef;

// Copies named properties from one map into another: an ordered list of (destination key,
// source key) pairs with unique destinations. Shared by counted reference.
class PropCopier final : public KRURefCounted {
public:
    struct Pair {
        StringToken destination;
        StringToken source;
    };

    // False, and the pair kept as it was, when the destination is already listed: two entries
    // for one key would leave the result to the order of the copy.
    bool AddPair(const StringToken& destination, const StringToken& source);
    // Clones each present source value into the destination under its pair's key (replacing
    // what it held); a missing source leaves the destination key alone.
    void Apply(const IKRPropertyContainer& source, IKRPropertyContainer& destination) const;

    int32_t Count() const { return static_cast<int32_t>(m_pairs.size()); }
    const Pair& PairAt(int32_t index) const { return m_pairs[static_cast<size_t>(index)]; }

private:
    std::vector<Pair> m_pairs;
};

// 13 "PropCopier" of the registry of value factories: a property vector value of maps made
// into a copier with one pair per element, in order: ("destKey", "sourceKey"). An element that
// is not a map or lacks either key is skipped and reported. Null when the source is not a
// vector value.
KRPropertyValueRef* ConvertToPropCopier(int32_t sourceKind, const KRPropertyValueRef* source);
