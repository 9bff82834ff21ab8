#include "ai/health/SymptomServices.h"

#include "core/refs/EntityHandle.h"

SymptomServices::SymptomServices(KRMessageManager* messages, IRandomIntervalTimerMaker* timers,
                                 const FrameClock* clock, IEntityLog* log)
    : m_messages(messages), m_timers(timers != nullptr ? timers : &m_noTimers), m_clock(clock),
      m_registry(log) {}

SymptomState* SymptomServices::CreateSymptomState(const EntityHandle& animal,
                                                  const KRPropertyVector* touchTargets) {
    return m_registry.Create(m_messages, animal, touchTargets);
}

void SymptomServices::UnregisterSymptomState(const EntityHandle& animal) {
    m_registry.Remove(animal.Get());
}

std::unique_ptr<SymptomManagerController>
SymptomServices::CreateManager(KRMessageManager* messages, const EntityHandle& animal) {
    return SymptomManagerController::Create(messages, 0, animal, m_registry.Find(animal.Get()),
                                            *m_timers, m_clock);
}

std::unique_ptr<ScannerDisplay> SymptomServices::CreateScanner(const EntityHandle& animal) {
    return std::make_unique<ScannerDisplay>(m_messages, animal, m_registry.Find(animal.Get()));
}
