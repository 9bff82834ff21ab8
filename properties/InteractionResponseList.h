#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class IKRPropertyContainer;
class KRPropertyVector;

// One response an object offers: the kind of interaction and the map that describes it.
struct InteractionResponse {
    InteractionResponse();
    InteractionResponse(const StringToken& type, IKRPropertyContainer* map);
    InteractionResponse(const InteractionResponse& other);
    InteractionResponse& operator=(const InteractionResponse& other);
    ~InteractionResponse();

    // Runs the response's operator under operatorKey on the target map, after writing the
    // interaction's parameters into it: "PlayerID", and with interaction data, that map itself
    // ("InteractionAdditionalProperties") and its click and swipe entries with their types.
    // Nothing is written when the response holds no operator under the key. Always true.
    bool Execute(IKRPropertyContainer& target, const StringToken& operatorKey, int32_t playerId,
                 IKRPropertyContainer* interactionData) const;

    // The element map's "interactionType"; empty when the map has none.
    StringToken interactionType;
    KRIntrusivePointer<IKRPropertyContainer> description;
};

// What an object offers to interact with ("Interactable", a list of response maps each naming
// its "interactionType"), as the player's tools ask it. Shared by counted reference.
class InteractionResponseList : public KRURefCounted {
public:
    InteractionResponseList();
    ~InteractionResponseList() override;

    InteractionResponseList(const InteractionResponseList&) = delete;
    InteractionResponseList& operator=(const InteractionResponseList&) = delete;

    // One entry per element of the vector, in order. Elements that hold no map are skipped
    // (a data file may put anything into a vector).
    static InteractionResponseList* CreateFromVector(const KRPropertyVector& vector);

    void Add(const StringToken& type, IKRPropertyContainer* map);
    const std::vector<InteractionResponse>& GetEntries() const { return m_entries; }
    size_t GetCount() const { return m_entries.size(); }

    // The first response of the type (by token), or null.
    const InteractionResponse* Find(const StringToken& type) const;
    bool Has(const StringToken& type) const;
    // The response Find gives, when its map holds a value under the key; else null.
    const InteractionResponse* FindWithKey(const StringToken& type, const StringToken& key) const;

private:
    std::vector<InteractionResponse> m_entries;
};
