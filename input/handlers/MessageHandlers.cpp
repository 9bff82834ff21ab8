/*
 * Small handlers that mostly turn a handler call or a button press into a message. Some send one
 * message on activation and another on deactivation, and one overrides a property and puts the
 * earlier value back. The relay listens only between its activation and deactivation, passing one
 * player's messages on under another type. The last two poll their button on every update.
 */
#include "input/handlers/MessageHandlers.h"

#include "input/ControllerButtonMap.h"
#include "input/IPlayerInputDevice.h"
#include "input/handlers/ReusedMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "world/build/BuildFeedbackServices.h"

namespace {

// Without a manager, or with a type of zero, nothing is sent, so callers can pass either
// unchecked. The local pointer holds the new message for the length of the send.
void SendPlain(KRMessageManager* manager, int32_t type) {
    if (manager == nullptr || type == 0) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new KRMessage(type));
    manager->Send(message.Get());
}

// The slot belongs to the caller, and the pair handler has one for each of its two types, so a
// message kept for one is not sent as the other.
void SendPlain(KRMessageManager* manager, int32_t type, KRIntrusivePointer<KRMessage>& reused) {
    if (manager == nullptr || type == 0) {
        return;
    }
    manager->Send(ReuseMessage(reused, [type] { return new KRMessage(type); }));
}

} // namespace

MessagePairHandler::MessagePairHandler(KRMessageManager* manager, int32_t onActivate,
                                       int32_t onDeactivate)
    : m_manager(manager), m_a(onActivate), m_b(onDeactivate) {}

MessagePairHandler::~MessagePairHandler() = default;

void MessagePairHandler::Activate() {
    SendPlain(m_manager, m_a, m_sentA);
}

void MessagePairHandler::Deactivate() {
    SendPlain(m_manager, m_b, m_sentB);
}

void BottleHandler::Activate() {
    SendPlain(m_manager, MsgType::BottleActivated);
}

void BottleHandler::Deactivate() {
    SendPlain(m_manager, MsgType::BottleDeactivated);
}

InteractionModePairHandler::InteractionModePairHandler(KRMessageManager* manager, int32_t player,
                                                       const StringToken& onActivate,
                                                       const StringToken& onDeactivate)
    : m_manager(manager), m_message(new KRPropertyMap()), m_a(onActivate), m_b(onDeactivate) {
    // The player stays in the map for the handler's lifetime; each send rewrites only the mode.
    KRPropertyMap::SetInt(*m_message, StringToken("PlayerID"), player);
}

InteractionModePairHandler::~InteractionModePairHandler() = default;

void InteractionModePairHandler::SendInteractionMode(const StringToken& mode) {
    if (m_manager == nullptr || MsgType::SetInteractionMode == 0) {
        return;
    }
    KRPropertyMap::SetStringToken(*m_message, StringToken("InteractionMode"), mode);
    KRPropertyMap* payload = m_message.Get();
    m_manager->Send(ReuseMessage(m_sent, [payload] {
        return new KRPropertyMapMessage(MsgType::SetInteractionMode, payload);
    }));
}

// The earlier value is taken here, not on activation. If the key holds 5 now and the override is
// 9, Activate writes 9 and Deactivate puts 5 back, whatever was written to the container in
// between.
PropertyOverrideHandler::PropertyOverrideHandler(IKRPropertyContainer* container,
                                                 const StringToken& key, int32_t value)
    : m_container(container), m_key(key), m_a(value) {
    if (m_container != nullptr) {
        const KRPropertyValueRef* built = m_container->Find(m_key);
        if (built != nullptr && built->HasValue()) {
            // A copy of its own, independent of the container's value and deleted in the
            // destructor.
            m_b = KRPropertyValueRef::Clone(built);
        }
    }
}

PropertyOverrideHandler::~PropertyOverrideHandler() {
    delete m_b;
}

void PropertyOverrideHandler::Activate() {
    if (m_container != nullptr) {
        KRPropertyMap::SetInt(*m_container, m_key, m_a);
    }
}

void PropertyOverrideHandler::Deactivate() {
    if (m_container == nullptr) {
        return;
    }
    if (m_b == nullptr) {
        // The key had no value at construction, so it is removed rather than left with the
        // override.
        m_container->Remove(m_key);
        return;
    }
    // A fresh clone goes into the container, so m_b remains for later deactivations and for the
    // destructor to delete.
    m_container->Set(m_key, KRPropertyValueRef::Clone(m_b));
}

void PlayerMessageRelay::Activate() {
    // The flag keeps repeated activations down to one subscription, and lets Deactivate undo only
    // a subscription made here.
    if (!m_subscribed && GetManager() != nullptr && m_from != 0) {
        GetManager()->Subscribe(m_from, this);
        m_subscribed = true;
    }
}

void PlayerMessageRelay::Deactivate() {
    if (m_subscribed) {
        GetManager()->Unsubscribe(m_from, this);
        m_subscribed = false;
    }
}

void PlayerMessageRelay::OnMessage(KRMessage* message) {
    auto* mapMessage = dynamic_cast<KRPropertyMapMessage*>(message);
    if (mapMessage == nullptr || message->GetTypeId() != m_from || m_to == 0) {
        return;
    }
    KRPropertyMap* payload = mapMessage->GetPayload();
    const int32_t* player =
        payload != nullptr ? payload->GetValueOrDefault<int32_t>(StringToken("PlayerID"), nullptr)
                           : nullptr;
    // A message that names no player is dropped, not taken as meant for everyone.
    if (player == nullptr || *player != m_player) {
        return;
    }
    // The new message carries the same payload, so whatever else the sender put in it goes along
    // under the new type.
    KRIntrusivePointer<KRMessage> relayed(new KRPropertyMapMessage(m_to, payload));
    GetManager()->Send(relayed.Get());
}

ButtonMessageHandler::ButtonMessageHandler(IPlayerInputDevice* device, KRMessageManager* manager,
                                           int32_t message, ISoundSystem* sound,
                                           const StringToken& soundEvent)
    : m_device(device), m_manager(manager), m_message(message), m_sound(sound),
      m_soundEvent(soundEvent), m_buttons(new ControllerButtonMap()) {
    // Both keys are bound to the same logical button 0, so either of them triggers the message.
    m_buttons->AddKey(0, kInputKeyWiiA);
    m_buttons->AddKey(0, kInputKeyLeftMouse);
}

ButtonMessageHandler::~ButtonMessageHandler() {
    delete m_buttons;
}

void ButtonMessageHandler::Update() {
    if (m_device == nullptr || !m_device->GetFlag0() || !m_buttons->WasPressed(0, *m_device)) {
        return;
    }
    SendPlain(m_manager, m_message);
    // The sound does not depend on the message: it plays even when SendPlain had no manager or
    // type to send with.
    if (m_sound != nullptr && !m_soundEvent.IsEmpty()) {
        m_sound->PostGlobalEvent(m_soundEvent);
    }
}

void TakePhotoHandler::Update() {
    // A frame whose input the GUI took takes no photograph.
    if (m_device == nullptr || m_buttons == nullptr || m_manager == nullptr ||
        MsgType::TakePhoto == 0 || m_device->IsConsumed() ||
        !m_buttons->WasPressed(m_button, *m_device)) {
        return;
    }
    // The player number travels as the message's value, so a receiver can tell whose photograph it
    // is.
    KRIntrusivePointer<KRMessage> message(new IntMessage(MsgType::TakePhoto, m_player));
    m_manager->Send(message.Get());
}
