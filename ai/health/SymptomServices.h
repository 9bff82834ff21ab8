#pragma once

#include "ai/health/ScannerDisplay.h"
#include "ai/health/SymptomManagerController.h"
#include "ai/health/SymptomState.h"
#include "world/controllers/EffectControllerServices.h"

#include <memory>

class EntityHandle;
class FrameClock;
class IEntityLog;
class KRMessageManager;
class KRPropertyVector;

// A setting's symptoms as the touch reactions use them: each animal's state in the registry,
// its symptom manager on the setting's interval timers and its scanner display.
class SymptomServices {
public:
    // timers may be null (no timed symptoms); clock, timers and log must outlive this.
    SymptomServices(KRMessageManager* messages, IRandomIntervalTimerMaker* timers,
                    const FrameClock* clock, IEntityLog* log);

    SymptomState* CreateSymptomState(const EntityHandle& animal,
                                     const KRPropertyVector* touchTargets);
    void UnregisterSymptomState(const EntityHandle& animal);
    // Null when the animal has no state.
    std::unique_ptr<SymptomManagerController> CreateManager(KRMessageManager* messages,
                                                            const EntityHandle& animal);
    std::unique_ptr<ScannerDisplay> CreateScanner(const EntityHandle& animal);

    SymptomRegistry& GetRegistry() { return m_registry; }

private:
    KRMessageManager* m_messages;
    IRandomIntervalTimerMaker* m_timers;
    NullRandomIntervalTimerMaker m_noTimers;
    const FrameClock* m_clock;
    SymptomRegistry m_registry;
};
