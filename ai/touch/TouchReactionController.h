#pragma once

#include "ai/touch/TouchReactionInfo.h"
#include "ai/touch/TouchSymptoms.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/rules/BodyPartTranslationTable.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>
#include <utility>

class FrameClock;
class KRPropertyMap;

// Turns the touch slots the hand tools write into an animal's "TouchVariables" into its
// reactions: behaviour events for the touch, the body region and the body part, the player's
// interaction messages, petting cycles and a first-time event. Gaps of up to a second do not
// end a touch. It also drives the animal's symptom manager and scanner display.
class TouchReactionController final : public KRController {
public:
    struct Parts {
        EntityHandle animal;
        KRIntrusivePointer<IBehaviorComponent> behavior;
        KRIntrusivePointer<TouchReactionInfo> info;
        KRIntrusivePointer<BodyPartTranslationTable> table;
        KRIntrusivePointer<IKRPropertyContainer> touchVariables;
        // May be null: the petting cycle is then one second.
        KRIntrusivePointer<IKRPropertyContainer> variableTable;
        const FrameClock* clock = nullptr;
        // Shared, as the registry's owner may go first; null gives no symptom state to drop.
        std::shared_ptr<ISymptomRegistry> symptoms;
        std::unique_ptr<ISymptomManagerController> manager;
        std::unique_ptr<IScannerDisplay> scanner;
    };

    TouchReactionController(KRMessageManager* messages, uint32_t owner, Parts parts);
    ~TouchReactionController() override;

    void Update() override;
    void HandleMessage(KRMessage* message) override;

    bool AreReactionsEnabled() const { return m_enabled; }
    int32_t GetZone() const { return m_zone; }
    int32_t GetTouchType() const { return m_touchType; }

private:
    void TouchStart();
    void TouchStop();
    // Ends a touch as a lifted hand does.
    void EndTouch();
    void BodyPartStart(int32_t zone);
    void BodyPartStop(int32_t zone);
    void SendEvent(const StringToken& event);
    void SendInteracting(bool withAnimal);
    void SendRegionEvent(int32_t region);

    Parts m_parts;
    int32_t m_guid = 0;
    bool m_enabled = true;
    int32_t m_zone = 0;
    int32_t m_touchType = -1;
    float m_zoneTime = 0.0f;
    float m_untouchedTime = 0.0f;
    float m_pettingTime = 0.0f;
    int32_t m_previousZone = 0;
    int32_t m_lastRegion = 0;
    bool m_bodyPartSent = false;
    bool m_longStopSent = false;
    bool m_firstTimeSent = false;
    bool m_graceRunning = false;
    bool m_released = false;
    float m_graceTime = 0.0f;
    float m_firstTimeTime = 0.0f;
    float m_regionEventTime = 0.0f;
    KRIntrusivePointer<KRPropertyMap> m_zonePayload;
};

// Type 7. Makes no controller, with a report naming the animal and the key, when the animal
// lacks "TouchReactionInfo", "BodyPartTranslationTable", "TouchVariables" or one of its twelve
// slot entries.
class TouchReactionControllerFactory final : public KRControllerFactory {
public:
    // Every controller made shares the symptom registry (null: none).
    TouchReactionControllerFactory(uint32_t owner, const FrameClock* clock,
                                   std::shared_ptr<ISymptomRegistry> symptoms)
        : m_owner(owner), m_clock(clock), m_symptoms(std::move(symptoms)) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& animal,
                         IKRPropertyContainer& description) override;

private:
    uint32_t m_owner;
    const FrameClock* m_clock;
    std::shared_ptr<ISymptomRegistry> m_symptoms;
};
