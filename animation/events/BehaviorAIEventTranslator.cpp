/*
 * Looks an event word up in a fixed table and sends the message that its row describes. Each row
 * pairs a word with a message type and a delivery kind, and the kind decides both the message
 * class and whether the animal alone or every subscriber gets it. TranslateEvent does this in one
 * pass and keeps nothing between calls.
 */
#include "animation/events/BehaviorAIEventTranslator.h"

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"

#include <cstdint>
#include <iterator>

namespace {

enum class AIDelivery {
    Entity,        // a plain message to the animal
    All,           // a plain message to every subscriber
    DirtLevelZero, // the animal's dirt level set to 0
    AttentionOff,  // attention tracking off for the animal
    AttentionOn,   // and on
    FirstEntity,   // to all, naming the animal as "FirstEntity"
    FeederUp,      // to all: the variable "FeederIsUp" becomes true
    FeederDown,    // and false
};

struct AIWord {
    StringToken word;
    // The address of the id and not its value: the table can be built before the ids have their
    // values, because TranslateEvent reads through the pointer only when it sends.
    const int32_t* type;
    AIDelivery delivery;
};

// Each row of the included list expands through the macro, which turns the bare word into text and
// puts the scopes before the message and delivery names. The search stops at the first match, so
// of two rows with the same word the later one is never reached.
const AIWord kAIWords[] = {
#define AMV_AI_EVENT(word, message, delivery)                                                      \
    {StringToken(#word), &MsgType::message, AIDelivery::delivery},
#include "animation/events/AIEventWords.inc"
#undef AMV_AI_EVENT
};

const StringToken kAIKeyFirstEntity("FirstEntity");
const StringToken kAIKeyVarToSet("VarToSet");
const StringToken kAIKeyVarValueBool("VarValueBool");
const StringToken kAIValueFeederIsUp("FeederIsUp");

} // namespace

int KRBehaviorAIEventTranslator::WordCount() {
    return static_cast<int>(std::size(kAIWords));
}

void KRBehaviorAIEventTranslator::TranslateEvent(const StringToken& word,
                                                 const EntityHandle& entity) {
    if (m_messages == nullptr || word.IsEmpty()) {
        return;
    }
    const AIWord* found = nullptr;
    for (const AIWord& entry : kAIWords) {
        if (entry.word == word) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr) {
        return;
    }
    const int32_t type = *found->type;
    // Used by the targeted deliveries only. The broadcast kinds either leave the animal out or
    // carry the whole handle in the payload.
    const auto target = static_cast<int32_t>(entity.GetId());
    switch (found->delivery) {
    case AIDelivery::Entity: {
        KRMessage message(type);
        m_messages->SendToTarget(target, &message);
        break;
    }
    case AIDelivery::All: {
        KRMessage message(type);
        m_messages->Send(&message);
        break;
    }
    case AIDelivery::DirtLevelZero: {
        // The dirt controller reads the level as the message's integer.
        IntMessage message(type, 0);
        m_messages->SendToTarget(target, &message);
        break;
    }
    case AIDelivery::AttentionOff:
    // Both kinds share this block; the comparison below yields true for AttentionOn and false for
    // AttentionOff.
    case AIDelivery::AttentionOn: {
        // The same class the data's prototype of this message has.
        BoolMessage message(type, found->delivery == AIDelivery::AttentionOn);
        m_messages->SendToTarget(target, &message);
        break;
    }
    case AIDelivery::FirstEntity:
    case AIDelivery::FeederUp:
    case AIDelivery::FeederDown: {
        // This pointer must outlive the send below, since the message is given only the bare
        // pointer.
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (payload == nullptr) {
            return;
        }
        if (found->delivery == AIDelivery::FirstEntity) {
            KRPropertyMap::SetEntityHandle(*payload, kAIKeyFirstEntity, entity);
        } else {
            // The payload is a variable name and its new value: FeederUp gives VarToSet
            // "FeederIsUp" with VarValueBool true, FeederDown the same name with false.
            KRPropertyMap::SetStringTokenValue(*payload, kAIKeyVarToSet, kAIValueFeederIsUp);
            KRPropertyMap::SetBool(*payload, kAIKeyVarValueBool,
                                   found->delivery == AIDelivery::FeederUp);
        }
        KRPropertyMapMessage message(type, payload.Get());
        m_messages->Send(&message);
        break;
    }
    }
}
