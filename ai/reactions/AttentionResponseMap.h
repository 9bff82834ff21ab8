#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ComparisonActionList;
class KRPropertyVector;

// Attention event types (KRAttentionEventTypes::eAttentionEvents) that the reactions name.
namespace attention_events {
inline constexpr int32_t kWildcard = 1;
inline constexpr int32_t kSetupReaction = 2;
inline constexpr int32_t kPlayerCallingMe = 11;
inline constexpr int32_t kPlayerScaringMeBadly = 15;
inline constexpr int32_t kPlayerPlayingWithMe = 18;
inline constexpr int32_t kPlayerBottleFeedingMe = 25;
inline constexpr int32_t kPlayerNotBottleFeedingMe = 26;
inline constexpr int32_t kPlayerHypnotizingMe = 27;
} // namespace attention_events

// Attention event type to response name, with a wildcard for the types it does not list.
class AttentionResponseMap {
public:
    AttentionResponseMap();
    virtual ~AttentionResponseMap();

    // From the maps of an "AttentionEventToResponseMap" list ("AttentionEventKey",
    // "ResponseKey"); other elements are skipped. A null list gives an empty map.
    void InsertAll(const KRPropertyVector* list);
    // The wildcard type sets the wildcard; another type replaces or adds its entry.
    void Insert(int32_t type, const StringToken& response);
    // The type's entry even when empty; else the wildcard; else the empty response.
    StringToken Lookup(int32_t type) const;

    size_t GetEntryCount() const { return m_entries.size(); }
    const StringToken& GetWildcard() const { return m_wildcard; }

private:
    std::vector<std::pair<int32_t, StringToken>> m_entries;
    StringToken m_wildcard;
};

// Named comparison-action lists, sorted by token; a name added again replaces its list.
class ReactionListMap {
public:
    ReactionListMap();
    ~ReactionListMap();
    ReactionListMap(const ReactionListMap&) = delete;
    ReactionListMap& operator=(const ReactionListMap&) = delete;

    void Insert(const StringToken& name, std::unique_ptr<ComparisonActionList> list);
    ComparisonActionList* Find(const StringToken& name) const;
    size_t GetCount() const { return m_lists.size(); }

private:
    std::vector<std::pair<StringToken, std::unique_ptr<ComparisonActionList>>> m_lists;
};
