#pragma once

#include "ai/health/ScannerDisplay.h"
#include "ai/health/SymptomManagerController.h"
#include "ai/health/SymptomState.h"
#include "ai/touch/TouchSymptoms.h"
#include "world/controllers/EffectControllerServices.h"

#include <memory>

class EntityHandle;
class FrameClock;
class IEntityLog;
class KRMessageManager;
class KRPropertyVector;

class SymptomServices;

// The symptom registry as the touch reactions hold it. An animal's controllers go after the
// setting's members that own the services, so they share this link instead, which the services
// cut as they go: from then on there is no state to drop and nothing new is made.
class SymptomRegistryLink final : public ISymptomRegistry {
public:
    explicit SymptomRegistryLink(SymptomServices* services) : m_services(services) {}
    void Cut() { m_services = nullptr; }

    void CreateSymptomState(const EntityHandle& animal, KRPropertyVector* touchTargets) override;
    void UnregisterSymptomState(const EntityHandle& animal) override;
    // Null without the services or without the animal's state.
    std::unique_ptr<ISymptomManagerController>
    CreateManager(KRMessageManager* messages, const EntityHandle& animal,
                  IKRPropertyContainer& description) override;
    std::unique_ptr<IScannerDisplay> CreateScanner(const EntityHandle& animal) override;

private:
    SymptomServices* m_services;
};

// A setting's symptoms as the touch reactions use them: each animal's state in the registry,
// its symptom manager on the setting's interval timers and its scanner display.
class SymptomServices {
public:
    // timers may be null (no timed symptoms); clock, timers and log must outlive this.
    SymptomServices(KRMessageManager* messages, IRandomIntervalTimerMaker* timers,
                    const FrameClock* clock, IEntityLog* log);
    ~SymptomServices();
    SymptomServices(const SymptomServices&) = delete;
    SymptomServices& operator=(const SymptomServices&) = delete;

    // What the touch reactions are given; it outlives the services harmlessly.
    std::shared_ptr<ISymptomRegistry> GetLink() const { return m_link; }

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
    std::shared_ptr<SymptomRegistryLink> m_link;
};
