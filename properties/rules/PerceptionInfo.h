#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "properties/TypedPropertyValue.h"

#include <cstdint>

class IKRPropertyContainer;
class KRPropertyValueRef;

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
    // The perceiving animal's variable table, whose "Trust" is read at each use (through
    // every layer), so that whichever layer the trust controller writes is seen; null when
    // the AI gave none.
    KRIntrusivePointer<IKRPropertyContainer> ownerTable;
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

    // What only the animal AI keeps. A record the AI makes starts from its own initial
    // values (see PerceptionSet::InitRecord).
    EntityHandle ParentEntity;
    Matrix44 Transform;
    Matrix44 PreviousTransform;
    int32_t NeedSatisfied = 0;
    float HungerAdjustment = 0.0f;
    float PlayAdjustment = 0.0f;
    int32_t HeartReward = 0;
    float RestAdjustment = 0.0f;
    float TrustAdjustment = 0.0f;
    float EnergyAdjustment = 0.0f;
    float Age = 0.0f;
    float AttentionSpan = 0.0f;
    float AttentionTime = -1.0f;
    float SlotTime = -1.0f;
    float MotionStateTime = -1.0f;
    float SpareTime = -1.0f;
    float PreferenceWeight = 1.0f;
    int32_t ReachResult = 0;
    float VisibilityDelay = -1.0f;
    float TouchStrength = 0.0f;
    bool IsAttentionTarget = false;
    bool HeldByPlayer = false;
    bool LastHeldByPlayer = false;
    bool CursorOver = false;
    bool BigObject = false;
    bool PaceFearful = true;
    bool PaceCurious = true;
    bool PacePlayful = true;
    bool PositionChanged = true;
    bool InHandOnly = false;
    bool AssociateWithParent = false;
    bool UsesToy = false;
    bool HeadlookAtParent = false;
    // Bit n: the entity counts for attention category n (0 to 8).
    uint16_t InterestBits = 0;

    // A change of state also records when it happened.
    void SetEngaged(bool value, float now) {
        if (value == engaged) {
            return;
        }
        engaged = value;
        (value ? engagedTime : disengagedTime) = now;
    }
    // Seconds since the stamp, or -1 when it was never stamped.
    float TimeSinceEngaged(float now) const {
        return engagedTime > 0.0f ? now - engagedTime : -1.0f;
    }
    float TimeSinceDisengaged(float now) const {
        return disengagedTime > 0.0f ? now - disengagedTime : -1.0f;
    }
    bool HasInterest(int32_t category) const {
        return category >= 0 && category < 9 && (InterestBits & (1u << category)) != 0;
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
