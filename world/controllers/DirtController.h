#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "properties/TypedPropertyValue.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/EffectControllerServices.h"

#include <memory>

// The value under "DirtCleaner": shares the dirt map, compares by pointer.
class DirtCleanerValue final
    : public TypedPropertyValue<DirtCleanerValue, KRIntrusivePointer<IDirtCleaner>,
                                KRValueFamily::Distinct, true> {
public:
    explicit DirtCleanerValue(IDirtCleaner* cleaner = nullptr)
        : TypedPropertyValue(PayloadType(cleaner)) {}
    IDirtCleaner* Get() const { return m_payload.Get(); }
};

// The initial-dirt spread from "Environments/DirtController.xml".
struct DirtSpread {
    float base = 1.5f;
    float exponentUpperLimit = 100.0f;
    float add = 0.0f;
};

// Keeps an animal's dirt level: answers the dirt messages sent to it, and gives it a random
// dirtiness when a setting becomes active.
class DirtController final : public KRController {
public:
    static constexpr const char16_t* kSpreadFile = u"Environments/DirtController.xml";

    // The cleaner is stored on the owner as "DirtCleaner"; the intersector may be null.
    DirtController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                   KRIntrusivePointer<IDirtCleaner> cleaner,
                   std::unique_ptr<IMeshIntersector> intersector, RandomSource* random,
                   const DirtSpread& spread);
    void Update() override {}
    void HandleMessage(KRMessage* message) override;

    // The level a "SettingActivated" sets from a draw r of the exponent.
    static int32_t InitialLevel(const DirtSpread& spread, float draw, float currentFraction);
    IDirtCleaner* GetCleaner() const { return m_cleaner.Get(); }

private:
    void PaintAt(const IKRPropertyContainer& payload);
    void SettleInitialDirt();

    EntityHandle m_owner;
    KRIntrusivePointer<IDirtCleaner> m_cleaner;
    std::unique_ptr<IMeshIntersector> m_intersector;
    RandomSource* m_random;
    DirtSpread m_spread;
};

class DirtControllerFactory final : public EffectControllerFactory {
public:
    using EffectControllerFactory::EffectControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

    // Defaults for every key the file lacks, or for no file.
    static DirtSpread ReadSpread(const IKRPropertyContainer* file);

private:
    NullDirtCleanerMaker m_noDirt;
    NullMeshIntersectionService m_noMeshes;
};
