#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"

#include <cstdint>

class KRPropertyMap;

// The screens' immediate sends; each does nothing without a message manager.
namespace screen_messages {

inline void SendGui(KRMessageManager* messages, int32_t type, const StringToken& guiName) {
    if (messages != nullptr) {
        KRIntrusivePointer<KRGUIMessage> message(new KRGUIMessage(type, guiName));
        messages->Send(message.Get());
    }
}

inline void SendPlain(KRMessageManager* messages, int32_t type) {
    if (messages != nullptr) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        messages->Send(message.Get());
    }
}

inline void SendBool(KRMessageManager* messages, int32_t type, bool value) {
    if (messages != nullptr) {
        KRIntrusivePointer<BoolMessage> message(new BoolMessage(type, value));
        messages->Send(message.Get());
    }
}

inline void SendInt(KRMessageManager* messages, int32_t type, int32_t value) {
    if (messages != nullptr) {
        KRIntrusivePointer<IntMessage> message(new IntMessage(type));
        message->SetValue(value);
        messages->Send(message.Get());
    }
}

// The map travels as the message's payload, shared, not copied.
inline void SendMap(KRMessageManager* messages, int32_t type, KRPropertyMap* payload) {
    if (messages != nullptr) {
        KRIntrusivePointer<KRPropertyMapMessage> message(new KRPropertyMapMessage(type, payload));
        messages->Send(message.Get());
    }
}

// "SetAnimalInSlot"'s slot value. An animal picked in the gallery is for the exhibit hub's
// selected slot; a new animal from the editor takes a free slot or none, never an animal's
// place.
inline constexpr int32_t kSlotSelected = 0;
inline constexpr int32_t kSlotFreeOnly = -1;

// The payload of a property-map message; null for any other message.
inline KRPropertyMap* PayloadOf(KRMessage* message) {
    return message != nullptr && message->IsPropertyMapMessage()
               ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
               : nullptr;
}

} // namespace screen_messages
