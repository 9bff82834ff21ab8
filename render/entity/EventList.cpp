/*
 * Turns two lists of event descriptions into messages and sends them on demand. The constructor
 * fetches both lists, and Activate and Deactivate each hand one to Run, which builds the messages
 * afresh from their descriptions. Nothing records which side ran last, so a repeated call sends
 * its messages again.
 */
#include "render/entity/EventList.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"

EventList::EventList(KRMessageManager* messages, KRMessageFactory* factory, const StringToken& name,
                     const IKRPropertyContainer& description, const EntityHandle& owner)
    : m_messages(messages), m_factory(factory), m_owner(owner), m_name(name) {
    description.GetVectorOr(m_activateEvents, StringToken("ActivateEvents"), nullptr);
    description.GetVectorOr(m_deactivateEvents, StringToken("DeactivateEvents"), nullptr);
}

EventList::~EventList() = default;

int32_t EventList::Activate() {
    return Run(m_activateEvents.Get());
}

int32_t EventList::Deactivate() {
    return Run(m_deactivateEvents.Get());
}

int32_t EventList::Run(const KRPropertyVector* events) {
    // With no list, manager or factory there is nothing to send, and the answer is 0.
    if (events == nullptr || m_messages == nullptr || m_factory == nullptr) {
        return 0;
    }
    int32_t sent = 0;
    for (int32_t i = 0; i < events->Count(); ++i) {
        const KRPropertyValueRef* holder = events->HolderAt(i);
        const auto* value =
            holder != nullptr ? dynamic_cast<const MapPropertyValue*>(holder->GetValue()) : nullptr;
        const IKRPropertyContainer* event = value != nullptr ? value->Get() : nullptr;
        // An unusable element is skipped on its own and the later ones still go out: of three
        // elements with the second malformed, two are sent and the answer is 2.
        if (event == nullptr) {
            continue;
        }
        KRIntrusivePointer<IKRPropertyContainer> description;
        event->GetMapOr(description, StringToken("MessageDescription"), nullptr);
        const auto* map = dynamic_cast<const KRPropertyMap*>(description.Get());
        if (map == nullptr) {
            continue;
        }
        KRIntrusivePointer<KRMessage> message;
        message.AssignFrom(m_factory->CreateFromPropertyMap(*map));
        // A description naming no message the factory knows sends nothing.
        if (message == nullptr) {
            continue;
        }
        const bool no = false;
        const bool targeted = *event->GetValueOrDefault<bool>(StringToken("Targeted"), &no);
        // An owner id of 0 gives no target to address, so even a targeted message then goes to
        // every listener.
        if (targeted && m_owner.GetId() != 0) {
            m_messages->SendToTarget(static_cast<int32_t>(m_owner.GetId()), message.Get());
        } else {
            m_messages->Send(message.Get());
        }
        ++sent;
    }
    return sent;
}
