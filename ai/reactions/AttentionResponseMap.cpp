/*
 * Maps an attention event's type to a response name, and a reaction name to its comparison-action
 * list. Both maps are vectors kept sorted by key, so Insert and the matching lookup share one
 * binary search and callers may add in any order. The wildcard lives outside the sorted entries,
 * and Lookup turns to it after a miss.
 */
#include "ai/reactions/AttentionResponseMap.h"

#include "ai/rules/ComparisonActionList.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/RuleDescription.h"

#include <algorithm>

namespace {

const StringToken kResponseKeyType("AttentionEventKey");
const StringToken kResponseKeyName("ResponseKey");

} // namespace

AttentionResponseMap::AttentionResponseMap() = default;
AttentionResponseMap::~AttentionResponseMap() = default;

void AttentionResponseMap::InsertAll(const KRPropertyVector* list) {
    if (list == nullptr) {
        return;
    }
    // Elements go in list order, so of two with the same type the later one wins.
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = rule_description::HeldMap(list->HolderAt(i));
        if (entry != nullptr) {
            Insert(rule_description::ReadInt(*entry, kResponseKeyType, 0),
                   rule_description::ReadToken(*entry, kResponseKeyName, StringToken()));
        }
    }
}

void AttentionResponseMap::Insert(int32_t type, const StringToken& response) {
    // Kept out of the entries, so looking up type 1 itself also misses them and ends at the
    // wildcard.
    if (type == attention_events::kWildcard) {
        m_wildcard = response;
        return;
    }
    // With entries 2, 11 and 25, type 15 lands on 25 and goes in before it; type 11 lands on its
    // own entry and replaces the response.
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), type,
                                     [](const auto& entry, int32_t t) { return entry.first < t; });
    if (at != m_entries.end() && at->first == type) {
        at->second = response;
    } else {
        m_entries.emplace(at, type, response);
    }
}

StringToken AttentionResponseMap::Lookup(int32_t type) const {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), type,
                                     [](const auto& entry, int32_t t) { return entry.first < t; });
    if (at != m_entries.end() && at->first == type) {
        return at->second;
    }
    return m_wildcard.IsEmpty() ? StringToken() : m_wildcard;
}

ReactionListMap::ReactionListMap() = default;
ReactionListMap::~ReactionListMap() = default;

// Replacing a name destroys its old list, so a pointer Find gave for it earlier must not be used
// afterwards.
void ReactionListMap::Insert(const StringToken& name, std::unique_ptr<ComparisonActionList> list) {
    const auto at =
        std::lower_bound(m_lists.begin(), m_lists.end(), name,
                         [](const auto& entry, const StringToken& n) { return entry.first < n; });
    if (at != m_lists.end() && at->first == name) {
        at->second = std::move(list);
    } else {
        m_lists.emplace(at, name, std::move(list));
    }
}

ComparisonActionList* ReactionListMap::Find(const StringToken& name) const {
    const auto at =
        std::lower_bound(m_lists.begin(), m_lists.end(), name,
                         [](const auto& entry, const StringToken& n) { return entry.first < n; });
    return at != m_lists.end() && at->first == name ? at->second.get() : nullptr;
}
