/*
 * Connects the touch reactions to the symptom registry by way of a link that can outlive the
 * services. Calls on the link are forwarded until the services cut it, after which they do nothing
 * or return null. An animal's state has to be created before its manager or scanner, since both
 * look it up in the registry.
 */
#include "ai/health/SymptomServices.h"

#include "core/refs/EntityHandle.h"

SymptomServices::SymptomServices(KRMessageManager* messages, IRandomIntervalTimerMaker* timers,
                                 const FrameClock* clock, IEntityLog* log)
    : m_messages(messages), m_timers(timers != nullptr ? timers : &m_noTimers), m_clock(clock),
      m_registry(log), m_link(std::make_shared<SymptomRegistryLink>(this)) {}

SymptomServices::~SymptomServices() {
    // Holders of the shared link may still call it later, so its pointer back here must be cleared
    // before the members go.
    m_link->Cut();
}

SymptomState* SymptomServices::CreateSymptomState(const EntityHandle& animal,
                                                  const KRPropertyVector* touchTargets) {
    return m_registry.Create(m_messages, animal, touchTargets);
}

void SymptomServices::UnregisterSymptomState(const EntityHandle& animal) {
    m_registry.Remove(animal.Get());
}

std::unique_ptr<SymptomManagerController>
SymptomServices::CreateManager(KRMessageManager* messages, const EntityHandle& animal) {
    // The owner is 0, and the messages come from the caller, whereas CreateScanner uses
    // m_messages.
    return SymptomManagerController::Create(messages, 0, animal, m_registry.Find(animal.Get()),
                                            *m_timers, m_clock);
}

std::unique_ptr<ScannerDisplay> SymptomServices::CreateScanner(const EntityHandle& animal) {
    // Unlike the manager, a scanner is made even when the lookup finds no state; it then has no
    // symptom to show.
    return std::make_unique<ScannerDisplay>(m_messages, animal, m_registry.Find(animal.Get()));
}

void SymptomRegistryLink::CreateSymptomState(const EntityHandle& animal,
                                             KRPropertyVector* touchTargets) {
    if (m_services != nullptr) {
        m_services->CreateSymptomState(animal, touchTargets);
    }
}

void SymptomRegistryLink::UnregisterSymptomState(const EntityHandle& animal) {
    if (m_services != nullptr) {
        m_services->UnregisterSymptomState(animal);
    }
}

std::unique_ptr<ISymptomManagerController>
SymptomRegistryLink::CreateManager(KRMessageManager* messages, const EntityHandle& animal,
                                   IKRPropertyContainer&) {
    if (m_services == nullptr) {
        return nullptr;
    }
    return m_services->CreateManager(messages, animal);
}

std::unique_ptr<IScannerDisplay> SymptomRegistryLink::CreateScanner(const EntityHandle& animal) {
    if (m_services == nullptr) {
        return nullptr;
    }
    return m_services->CreateScanner(animal);
}
