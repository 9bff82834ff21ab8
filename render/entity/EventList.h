#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

class IKRPropertyContainer;
class KRMessageFactory;
class KRMessageManager;
class KRPropertyVector;

// The messages an entity sends when something of it switches on ("ActivateEvents") and off
// ("DeactivateEvents"): each element's "MessageDescription" is built into a message, delivered
// to the owner alone when the element is "Targeted", to every listener otherwise.
class EventList {
public:
    // The manager and factory are borrowed; the lists are read from the description now.
    EventList(KRMessageManager* messages, KRMessageFactory* factory, const StringToken& name,
              const IKRPropertyContainer& description, const EntityHandle& owner);
    ~EventList();
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Both answer how many messages went out.
    int32_t Activate();
    int32_t Deactivate();

    const StringToken& GetName() const { return m_name; }

private:
    int32_t Run(const KRPropertyVector* events);

    KRMessageManager* m_messages;
    KRMessageFactory* m_factory;
    EntityHandle m_owner;
    KRIntrusivePointer<KRPropertyVector> m_activateEvents;
    KRIntrusivePointer<KRPropertyVector> m_deactivateEvents;
    StringToken m_name;
};
