#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "world/controllers/ControllerBuildingBlocks.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/SettingControllerServices.h"

#include <cstdint>

// Fires its operator when a tagged entity passes the first trigger body and then the second
// within the window.
class GoalController final : public KRController {
public:
    GoalController(KRMessageManager* messages, uint32_t context, uint32_t ownerGuid,
                   const FrameClock* clock, IPropertyMapOperator* op, int32_t firstBody,
                   int32_t secondBody, float window, const StringToken& goalTag);
    void Update() override {}
    void HandleMessage(KRMessage* message) override;
    float GetFirstHitTime() const { return m_firstHit; }

private:
    void TestGoal(Entity* entity);

    KRIntrusivePointer<IPropertyMapOperator> m_operator;
    int32_t m_firstBody;
    int32_t m_secondBody;
    uint32_t m_guid;
    KRIntrusivePointer<KRPropertyMap> m_result;
    const FrameClock* m_clock;
    StringToken m_goalTag;
    float m_firstHit = 0.0f;
    float m_window;
};

// Applies its operators to what hits the trigger body at least as fast as the minimum.
class CollisionTrigger final : public KRController {
public:
    CollisionTrigger(KRMessageManager* messages, uint32_t context, uint32_t ownerGuid,
                     IPropertyMapOperator* operators, int32_t triggerBody, float minSpeed);
    ~CollisionTrigger() override;
    void Update() override {}
    void HandleMessage(KRMessage* message) override;

private:
    KRIntrusivePointer<IPropertyMapOperator> m_operators;
    int32_t m_triggerBody;
    uint32_t m_guid;
    KRIntrusivePointer<KRPropertyMap> m_result;
    float m_minSpeedSquared;
};

// Plays an impact sound wherever the cursor swipes across the owner.
class HarpController final : public KRController {
public:
    static constexpr float kMinimumMagnitude = 0.0055f;

    HarpController(KRMessageManager* messages, uint32_t context, uint32_t ownerGuid,
                   const CursorContacts* cursor);
    void Update() override;

private:
    KRIntrusivePointer<KRPropertyMap> m_result;
    uint32_t m_guid;
    const CursorContacts* m_cursor;
};

// Tells the owner's sound, every frame, how deep below the top of its shape the cursor
// touches it, in percent (0 when untouched).
class HeightSpecificMouseoverController final : public KRController {
public:
    static constexpr float kMinimumHeight = 0.0055f;

    HeightSpecificMouseoverController(KRMessageManager* messages, uint32_t context,
                                      uint32_t ownerGuid, const CursorContacts* cursor,
                                      const StringToken& soundProperty);
    void Update() override;
    float GetLastValue() const { return m_message.GetValue(); }

private:
    const CursorContacts* m_cursor;
    uint32_t m_guid;
    SetSoundPropertyMessage m_message;
};

class GoalControllerFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

class CollisionTriggerFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

class HarpControllerFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

class HeightSpecificMouseoverFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

// The owner's GUID (0 for a missing owner).
uint32_t ControllerOwnerGuid(const EntityHandle& owner);
// Reports a description without a key its controller requires ("<type>: required key
// <key> missing; no controller"), once per call.
void ReportMissingControllerKey(IEntityLog* log, const char* type, const char* key);
