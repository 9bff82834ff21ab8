#pragma once

#include "properties/InteractableList.h"

#include <cstdint>

class IKRPropertyContainer;
class StringToken;

// What the player's tools ask of an entity's responses ("Interactable", a list of response
// maps each naming its "interactionType").
namespace interaction_responses {

// The first response of the type (by token), or null.
const InteractableList::Entry* Find(const InteractableList& list, const StringToken& type);
bool Has(const InteractableList& list, const StringToken& type);
// The response Find gives, when its map holds a value under the key; else null.
const InteractableList::Entry* FindWithKey(const InteractableList& list, const StringToken& type,
                                           const StringToken& key);

// Runs the response's operator under operatorKey on the target map, after writing the
// interaction's parameters into it: "PlayerID", and with interaction data, that map itself
// ("InteractionAdditionalProperties") and its click and swipe entries with their types.
// Nothing is written when the response holds no operator under the key. Always true.
bool Execute(const InteractableList::Entry& response, IKRPropertyContainer& target,
             const StringToken& operatorKey, int32_t playerId,
             IKRPropertyContainer* interactionData);

} // namespace interaction_responses
