#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "properties/TypedPropertyValue.h"

#include <cstdint>

class IKRPropertyContainer;
class KRPropertyValueRef;
class Matrix44;

// Perception types the rules name; the others are the animal AI's.
inline constexpr int32_t kPerceptionInfoPerformancePoint = 18;
inline constexpr int32_t kPerceptionInfoSelf = 28;
inline constexpr int32_t kPerceptionInfoCamera = 29;
inline constexpr int32_t kPerceptionInfoNone = 31;
inline constexpr int32_t kPerceptionInfoSlotCount = 32;

// What an animal perceives under one perception type. The animal AI fills the records; the
// rules read them and write the few fields their actions set.
class PerceptionInfo {
public:
    EntityHandle entity;
    float distance = 0.0f;
    float playerProxyDistance = 0.0f;
    float headDistance = 0.0f;
    float headDistanceIgnoreY = 0.0f;
    float projectedHeadDistance = 0.0f;
    float verticalHeadDistance = 0.0f;
    float verticalDistance = 0.0f;
    float speed = 0.0f;
    float transformValue = 0.0f;
    float timeHeldByPlayer = 0.0f;
    float timeSinceMouseOver = 0.0f;
    float randomNumber = 0.0f;
    float activationCount = 0.0f;
    float inFrontValue = 0.0f;
    float hidePointEvalTime = 0.0f;
    float engagedTime = 0.0f;
    float disengagedTime = 0.0f;
    // The animal's trust, kept elsewhere; null when the AI gave none.
    const float* trust = nullptr;
    bool engaged = false;
    bool lookingAtMe = false;
    bool incoming = false;
    bool attachable = false;
    bool reachable = false;
    bool attached = false;
    bool attachedToAnotherAnimal = false;
    bool partOfMyInteraction = false;
    int32_t type = kPerceptionInfoNone;
    int32_t peekDirection = 0;
    StringToken performanceEventName;
    // The perceived object's tags and values; null when it has none.
    KRIntrusivePointer<IKRPropertyContainer> objectParameters;

    // A change of state also records when it happened.
    void SetEngaged(bool value, float now) {
        if (value == engaged) {
            return;
        }
        engaged = value;
        (value ? engagedTime : disengagedTime) = now;
    }
};

// An animal's perception records, one slot per perception type 0 to 31, held under its
// "PerceptionInfoContainer" property.
class IPerceptionInfoContainer : public KRURefCounted {
public:
    ~IPerceptionInfoContainer() override = default;
    // The record of the slot, or null when the slot is empty or the type is out of range.
    virtual PerceptionInfo* Find(int32_t type) = 0;
};

// An animated entity's behaviour graph, held under its "BehaviorComponent" property.
class IBehaviorComponent : public KRURefCounted {
public:
    ~IBehaviorComponent() override = default;
    // False when the graph has no such variable.
    virtual bool GetFloat(const StringToken& name, float& out) = 0;
    virtual void SetFloat(const StringToken& name, float value) = 0;
    virtual bool GetInt(const StringToken& name, int32_t& out) = 0;
    virtual void SetInt(const StringToken& name, int32_t value) = 0;
    virtual void SetBool(const StringToken& name, bool value) = 0;
    virtual void SendEvent(const StringToken& name) = 0;
    // Where the line-of-sight ray starts.
    virtual void GetReferenceTransform(Matrix44& out) = 0;
};

// The animal AI's performance notifier: tells that a performance with the perceived object
// starts or ends.
class IPerformanceNotifier {
public:
    virtual ~IPerformanceNotifier() = default;
    virtual void NotifyPerformance(bool start, const PerceptionInfo& info) = 0;
};

class NullPerformanceNotifier final : public IPerformanceNotifier {
public:
    void NotifyPerformance(bool, const PerceptionInfo&) override {}
};

// The values that hold the two objects in an entity's properties.
class PerceptionContainerValue final
    : public TypedPropertyValue<PerceptionContainerValue,
                                KRIntrusivePointer<IPerceptionInfoContainer>,
                                KRValueFamily::Distinct, true> {
public:
    explicit PerceptionContainerValue(IPerceptionInfoContainer* container = nullptr)
        : TypedPropertyValue(PayloadType(container)) {}
    IPerceptionInfoContainer* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(IPerceptionInfoContainer* container);
};

class BehaviorComponentValue final
    : public TypedPropertyValue<BehaviorComponentValue, KRIntrusivePointer<IBehaviorComponent>,
                                KRValueFamily::Distinct, true> {
public:
    explicit BehaviorComponentValue(IBehaviorComponent* component = nullptr)
        : TypedPropertyValue(PayloadType(component)) {}
    IBehaviorComponent* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(IBehaviorComponent* component);
};

// The objects under an entity's properties; null when the entry is missing or holds
// something else.
IPerceptionInfoContainer* FindPerceptionContainer(const IKRPropertyContainer* properties);
IBehaviorComponent* FindBehaviorComponent(const IKRPropertyContainer* properties);
