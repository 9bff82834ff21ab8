/*
 * Keeps morph weights in a vector sorted by target token; look-up and change share one binary
 * search, whose order SetWeight must preserve.
 */
#include "render/morph/MorphWeightSet.h"

#include <algorithm>

namespace {

bool TargetBefore(const MorphWeightSet::Entry& entry, const StringToken& target) {
    return entry.target < target;
}

} // namespace

void MorphWeightSet::GetEntry(int32_t index, StringToken& target, float& weight,
                              StringToken& group) const {
    if (index < 0 || index >= Count()) {
        return;
    }
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    target = entry.target;
    weight = entry.weight;
    group = entry.group;
}

bool MorphWeightSet::FindWeight(const StringToken& target, float& weight) const {
    // The bound is the first entry not before the target, which may be a different target or the
    // end, so equality is checked too.
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), target, TargetBefore);
    if (at == m_entries.end() || at->target != target) {
        return false;
    }
    weight = at->weight;
    return true;
}

void MorphWeightSet::SetWeight(const StringToken& target, float weight, const StringToken& group) {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), target, TargetBefore);
    // A known target is overwritten in place, group included, so no target appears twice.
    if (at != m_entries.end() && at->target == target) {
        at->weight = weight;
        at->group = group;
        return;
    }
    // Inserting at the bound keeps the order a sort after appending would give.
    m_entries.insert(at, Entry{target, weight, group});
}
